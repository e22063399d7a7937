// MP4Optimize: rewrites a closed file as 'ftyp', 'moov', 'mdat', copying the
// media chunk by chunk with the chunk offsets moved. The result is written
// under a short temporary sibling name and renamed over the final name only
// once it is complete.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "mp4.h"
#include "mp4_api_guard.h"
#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_native_file.h"
#include "mp4_optimize.h"

namespace {

struct Chunk {
    uint64_t offset;
    uint64_t size;
    MP4TableProperty* table;  // the 'stco' or 'co64' entries holding the offset
    size_t row;
};

MP4TableProperty* Entries(MP4Atom* atom)
{
    return static_cast<MP4TableProperty*>(atom->FindLocalProperty("entries"));
}

// Every chunk of a track with its size, from 'stsc', 'stsz' and 'stco'/'co64'.
void CollectChunks(MP4Atom* trak, uint64_t fileSize, std::vector<Chunk>* chunks)
{
    MP4Atom* stbl = trak->FindAtom("mdia.minf.stbl");
    if (!stbl)
        MP4Throw("MP4Optimize", "track without sample table");
    MP4Atom* offsets = stbl->FindChild("stco") ? stbl->FindChild("stco") : stbl->FindChild("co64");
    MP4Atom* stsc = stbl->FindChild("stsc");
    MP4Atom* stsz = stbl->FindChild("stsz");
    if (!offsets || !stsc || !stsz) {
        if (!offsets && !stsc && !stsz)
            return;
        MP4Throw("MP4Optimize", "incomplete sample table");
    }
    MP4TableProperty* chunkOffsets = Entries(offsets);
    MP4TableProperty* runs = Entries(stsc);
    MP4TableProperty* sizes = Entries(stsz);
    uint64_t fixedSize = stsz->IntegerProperty("sampleSize")->Value();
    uint64_t sampleCount = stsz->IntegerProperty("sampleCount")->Value();
    if (fixedSize == 0 && sizes->Rows() != sampleCount)
        MP4Throw("MP4Optimize", "sample count does not match the size table");

    size_t chunkCount = chunkOffsets->Rows();
    uint64_t sample = 0;
    for (size_t run = 0; run < runs->Rows(); ++run) {
        uint64_t first = runs->Cell(run, 0);
        uint64_t next = run + 1 < runs->Rows() ? runs->Cell(run + 1, 0) : uint64_t(chunkCount) + 1;
        uint64_t perChunk = runs->Cell(run, 1);
        if (first == 0 || next <= first || next > uint64_t(chunkCount) + 1 ||
            (run == 0 && first != 1))
            MP4Throw("MP4Optimize", "chunk runs out of order");
        for (uint64_t chunk = first; chunk < next; ++chunk) {
            if (perChunk > sampleCount - sample)
                MP4Throw("MP4Optimize", "chunks hold more samples than the track");
            uint64_t size = 0;
            if (fixedSize) {
                size = fixedSize * perChunk;
                if (fixedSize > fileSize || size / fixedSize != perChunk)
                    MP4Throw("MP4Optimize", "chunk larger than the file");
            } else {
                for (uint64_t i = 0; i < perChunk; ++i)
                    size += sizes->Cell(static_cast<size_t>(sample + i), 0);
            }
            sample += perChunk;
            size_t row = static_cast<size_t>(chunk - 1);
            uint64_t offset = chunkOffsets->Cell(row, 0);
            if (offset > fileSize || size > fileSize - offset)
                MP4Throw("MP4Optimize", "chunk outside the file");
            chunks->push_back({offset, size, chunkOffsets, row});
        }
    }
    if (runs->Rows() == 0 && chunkCount != 0)
        MP4Throw("MP4Optimize", "chunks without sample runs");
}

// A track whose new offsets pass 32 bits gets a 'co64' in place of its 'stco'.
bool WidenOffsets(std::vector<Chunk>& chunks, MP4Atom* moov)
{
    bool widened = false;
    for (auto& child : moov->Children()) {
        if (!child->IsType("trak"))
            continue;
        MP4Atom* stbl = child->FindAtom("mdia.minf.stbl");
        MP4Atom* stco = stbl ? stbl->FindChild("stco") : nullptr;
        if (!stco)
            continue;
        MP4TableProperty* table = Entries(stco);
        bool large = false;
        for (size_t r = 0; r < table->Rows(); ++r)
            large = large || table->Cell(r, 0) > UINT32_MAX;
        if (!large)
            continue;
        size_t index = 0;
        while (stbl->Children()[index].get() != stco)
            ++index;
        MP4Atom* co64 = stbl->InsertChild(index, MP4CreateAtom(stbl, "co64"));
        co64->Generate();
        std::vector<uint64_t> cells(table->Rows());
        for (size_t r = 0; r < table->Rows(); ++r)
            cells[r] = table->Cell(r, 0);
        MP4TableProperty* wide = Entries(co64);
        wide->SetCells(std::move(cells));
        for (Chunk& chunk : chunks) {
            if (chunk.table == table)
                chunk.table = wide;
        }
        stbl->RemoveChild(stco);
        widened = true;
    }
    return widened;
}

void Optimize(MP4File& source, MP4OutputFile& output)
{
    MP4Atom* root = source.Root();
    MP4Atom* moov = source.Moov();
    uint64_t fileSize = source.Input().Size();
    // A fragmented file keeps its media in movie fragments that this pass does
    // not carry: rewriting it would drop them all.
    if (moov->FindChild("mvex") || root->FindChild("moof"))
        MP4Throw("MP4Optimize", "fragmented files cannot be optimised");

    std::vector<Chunk> chunks;
    for (auto& child : moov->Children()) {
        if (child->IsType("trak"))
            CollectChunks(child.get(), fileSize, &chunks);
    }
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    uint64_t mediaBytes = 0;
    for (const Chunk& chunk : chunks) {
        mediaBytes += chunk.size;
        if (mediaBytes > fileSize)
            MP4Throw("MP4Optimize", "chunks claim more media than the file holds");
    }

    // Everything but 'moov' (and the media left on disk) goes first or after 'moov'
    // as it stood.
    MP4ByteWriter head, tail;
    for (auto& child : root->Children()) {
        if (child->IsType("ftyp"))
            child->Write(head);
    }
    for (auto& child : root->Children()) {
        if (!child->IsType("ftyp") && !child->IsType("moov"))
            child->Write(tail);
    }
    unsigned mdatHeader = mediaBytes + 8 > UINT32_MAX ? 16 : 8;

    // Offsets depend on the size of 'moov', which changes only when a track
    // needs 'co64' in place of 'stco'; each pass widens at least one track or ends.
    while (true) {
        MP4ByteWriter counter = MP4ByteWriter::Counting();
        moov->Write(counter);
        uint64_t position = head.Position() + counter.Position() + tail.Position() + mdatHeader;
        for (Chunk& chunk : chunks) {
            chunk.table->SetCell(chunk.row, 0, position);
            position += chunk.size;
        }
        if (!WidenOffsets(chunks, moov))
            break;
    }

    output.Write(head.Buffer().data(), head.Position());
    MP4ByteWriter movie(&output);
    moov->Write(movie);
    movie.Flush();
    output.Write(tail.Buffer().data(), tail.Position());
    uint8_t header[16];
    if (mdatHeader == 8) {
        MP4WriteBE32(header, static_cast<uint32_t>(mediaBytes + 8));
        std::memcpy(header + 4, "mdat", 4);
    } else {
        MP4WriteBE32(header, 1);
        std::memcpy(header + 4, "mdat", 4);
        MP4WriteBE64(header + 8, mediaBytes + 16);
    }
    output.Write(header, mdatHeader);
    // Chunks that follow each other on disk are copied as one range.
    for (size_t i = 0; i < chunks.size();) {
        uint64_t offset = chunks[i].offset, size = chunks[i].size;
        for (++i; i < chunks.size() && chunks[i].offset == offset + size; ++i)
            size += chunks[i].size;
        output.CopyFrom(source.Input(), offset, size);
    }
}

// The folder, then ".mp4-<hash of the final file's own name>-": every temporary name of a
// final name starts so.
std::string TempNameStem(const std::string& finalName)
{
    std::string folder = finalName.substr(0, mp4native::FolderPartLength(finalName));
    // FNV-1a of the file's own name: the same final name always gives the same
    // names, so the next run for it finds what a killed run left.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = folder.size(); i < finalName.size(); ++i) {
        hash ^= static_cast<uint8_t>(finalName[i]);
        hash *= 0x100000001b3ull;
    }
    char stem[24];
    std::snprintf(stem, sizeof stem, ".mp4-%016llx-", static_cast<unsigned long long>(hash));
    return folder + stem;
}

// Tries for a name of this run's own, before the attempts give up.
constexpr unsigned RunTempNameAttempts = 1000;

// A name of this run's own: this process's number and a count that starts where the clock
// happens to stand, so that neither another run nor an earlier process of the same number
// takes the same names in the same order.
std::string RunTempName(const std::string& finalName)
{
    static std::atomic<uint32_t> count{
        static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count())};
    char tail[32];
    std::snprintf(tail, sizeof tail, "%lu-%08lx.tmp",
                  static_cast<unsigned long>(mp4native::ProcessNumber()),
                  static_cast<unsigned long>(count.fetch_add(1)));
    return TempNameStem(finalName) + tail;
}

}  // namespace

std::string MP4OptimizeTempName(const std::string& finalName, unsigned attempt)
{
    char tail[8];
    std::snprintf(tail, sizeof tail, "%u.tmp", attempt % 10);
    return TempNameStem(finalName) + tail;
}

bool MP4Optimize(const char* existingFileName, const char* newFileName, uint32_t verbosity)
{
    if (!existingFileName)
        return false;
    return MP4Guard(verbosity, false, [&] {
        const std::string finalName = newFileName ? newFileName : existingFileName;
        MP4File source(verbosity);
        source.Read(existingFileName);
        MP4OutputFile output;
        // Every name of this final name is swept: what killed runs left goes,
        // names that a running pass holds stay, and the first free one is taken.
        bool created = false, untold = false;
        for (unsigned attempt = 0; attempt < MP4OptimizeTempNames; ++attempt) {
            const std::string candidate = MP4OptimizeTempName(finalName, attempt);
            const mp4native::Leftover found = MP4OutputFile::RemoveAbandoned(candidate);
            untold = untold || found == mp4native::Leftover::Untold;
            if (found == mp4native::Leftover::None && !created)
                created = output.OpenNew(candidate);
        }
        // Where the file system keeps no locks, a killed pass's leftover cannot be told from
        // a running pass's file and stays; once such files fill the eight names, this run
        // takes a name of its own, created exclusively as they are. Nothing sweeps it: a
        // killed run's costs space, never the name.
        for (unsigned attempt = 0; untold && !created && attempt < RunTempNameAttempts; ++attempt)
            created = output.OpenNew(RunTempName(finalName));
        if (!created)
            MP4Throw("MP4Optimize", "no free temporary name beside %s", finalName.c_str());
        Optimize(source, output);
        output.CommitAs(finalName);
        return true;
    });
}
