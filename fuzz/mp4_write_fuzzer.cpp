// Drives the writing interface from the input: tracks, samples of any size and
// duration from several tracks in turn (so files of many chunks), items and
// 'uuid' boxes up to past 64 KiB, then MP4Close and MP4Optimize. Every sample
// must read back with its bytes and duration, from the closed file and from
// the optimised one.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "mp4.h"
#include "mp4_alac.h"
#include "mp4_atom.h"
#include "mp4_file.h"

namespace {

std::string ScratchName(const char* suffix)
{
    // The process id in the name keeps parallel fuzzing processes off each other's files; /dev/shm
    // is used only when it is writable, otherwise /tmp.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/mp4wfuzz-" + std::to_string(getpid()) + suffix;
}

// Sample bytes are made from a seed rather than taken from the input, so a
// short input still writes large samples.
std::vector<uint8_t> Pattern(uint32_t seed, size_t size)
{
    std::vector<uint8_t> bytes(size);
    // Each byte is the low byte of a state that goes through three shift-and-xor steps. The same
    // seed and size always give the same bytes, so CheckSamples can compare without keeping them,
    // and a shorter size gives a prefix.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return bytes;
}

// One written sample: its size, the seed that regenerates its bytes, and the duration the stts
// table must show for it.
struct Sample {
    uint32_t size;
    uint32_t seed;
    uint32_t duration;
};

struct Track {
    MP4TrackId id;
    // MP4_INVALID_DURATION when the track was added without one duration for all its samples.
    MP4Duration fixedDuration;
    std::vector<Sample> samples;
};

[[noreturn]] void Fail(const char* what)
{
    // The message goes to stderr before the trap, which the fuzzer records as a crash.
    std::fprintf(stderr, "write fuzzer: %s\n", what);
    __builtin_trap();
}

MP4TableProperty* Entries(MP4Atom* box)
{
    // A null box, such as a missing 'stsc' or offset box, also ends in Fail, so callers never
    // dereference a null table.
    auto* table =
        box ? dynamic_cast<MP4TableProperty*>(box->FindLocalProperty("entries")) : nullptr;
    if (!table)
        Fail("sample table box without its entries");
    return table;
}

// Reads every sample of every track back through the sample tables (sizes,
// chunk runs, chunk offsets, durations) and compares it with what was written.
void CheckSamples(const std::string& path, const std::vector<Track>& tracks)
{
    try {
        MP4File file;
        file.Read(path.c_str());
        MP4Atom* moov = file.Moov();
        for (const Track& track : tracks) {
            MP4Atom* trak = nullptr;
            // FindChild returns null past the last 'trak'; with duplicate ids the last matching
            // track wins.
            for (size_t i = 0; MP4Atom* t = moov->FindChild("trak", i); ++i) {
                if (t->IntegerProperty("tkhd.trackId")->Value() == track.id)
                    trak = t;
            }
            if (!trak)
                Fail("track missing");
            MP4Atom* stbl = trak->FindAtom("mdia.minf.stbl");
            MP4Atom* stsz = stbl->FindChild("stsz");
            // A nonzero sampleSize means every sample has that size, and the entries table is not
            // read.
            uint64_t fixedSize = stsz->IntegerProperty("sampleSize")->Value();
            if (stsz->IntegerProperty("sampleCount")->Value() != track.samples.size())
                Fail("sample count differs");
            MP4TableProperty* sizes = Entries(stsz);
            MP4TableProperty* runs = Entries(stbl->FindChild("stsc"));
            MP4Atom* offsetBox =
                stbl->FindChild("stco") ? stbl->FindChild("stco") : stbl->FindChild("co64");
            MP4TableProperty* offsets = Entries(offsetBox);
            MP4TableProperty* times = Entries(stbl->FindChild("stts"));

            size_t sample = 0, timeRow = 0;
            // timeLeft counts the samples still covered by the current stts row, whose cell 0 is a
            // sample count and cell 1 a duration.
            uint64_t timeLeft = times->Rows() ? times->Cell(0, 0) : 0;
            for (size_t chunk = 0; chunk < offsets->Rows(); ++chunk) {
                size_t run = 0;
                // stsc rows hold a 1-based first chunk and a count of samples per chunk; run
                // advances to the last row starting at or before this chunk. With rows (1,5) and
                // (3,2), chunk indexes 0 and 1 take 5 samples each, and index 2 onward take 2.
                while (run + 1 < runs->Rows() && runs->Cell(run + 1, 0) <= chunk + 1)
                    ++run;
                // Checked after the search but before any cell of the row is read, since an empty
                // table leaves run at 0 without touching it.
                if (runs->Rows() == 0)
                    Fail("chunks without runs");
                uint64_t position = offsets->Cell(chunk, 0);
                for (uint64_t n = runs->Cell(run, 1); n > 0; --n, ++sample) {
                    if (sample >= track.samples.size())
                        Fail("chunks hold more samples than were written");
                    const Sample& expected = track.samples[sample];
                    uint64_t size = fixedSize ? fixedSize : sizes->Cell(sample, 0);
                    if (size != expected.size)
                        Fail("sample size differs");
                    std::vector<uint8_t> bytes(size);
                    // Samples of a chunk lie back to back from its offset, so position moves on by
                    // each sample's size.
                    file.Input().ReadAt(position, bytes.data(), bytes.size());
                    if (bytes != Pattern(expected.seed, expected.size))
                        Fail("sample bytes differ");
                    position += size;
                    // Rows with a zero count are skipped; when the rows run out with timeLeft
                    // still zero, the next check fails.
                    while (timeLeft == 0 && timeRow + 1 < times->Rows())
                        timeLeft = times->Cell(++timeRow, 0);
                    if (timeLeft == 0 || times->Cell(timeRow, 1) != expected.duration)
                        Fail("sample duration differs");
                    --timeLeft;
                }
            }
            // Also catches samples that were written but never reached through the chunk table.
            if (sample != track.samples.size())
                Fail("samples missing from the chunks");
        }
    } catch (...) {
        // Any exception while reading counts as the file not reading back.
        Fail("a file the library wrote does not read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process and reused by every input, which overwrites the same two files.
    static const std::string closed = ScratchName(".tmp");
    static const std::string optimised = ScratchName(".m4a");
    FuzzedDataProvider input(data, size);

    MP4FileHandle file = MP4CreateEx(closed.c_str());
    if (!file)
        return 0;
    if (input.ConsumeBool())
        MP4SetTimeScale(file, input.ConsumeIntegralInRange<uint32_t>(1, 192000));
    std::vector<Track> tracks;
    uint32_t seed = 0;
    // One budget covers samples and item or box values together; any request that exceeds what
    // remains is skipped.
    size_t budget = 1 << 20;  // bytes of samples and boxes per input
    // A value for an item or a box: small, or large enough for a box past 64 KiB.
    auto BoxValue = [&](std::vector<uint8_t>* value) {
        // Lengths are 0 to 300 or 65000 to 100000. A length above the remaining budget returns
        // false without spending any of it, and each success takes a fresh seed.
        uint32_t length = input.ConsumeBool()
                              ? input.ConsumeIntegralInRange<uint32_t>(0, 300)
                              : input.ConsumeIntegralInRange<uint32_t>(65000, 100000);
        if (length > budget)
            return false;
        budget -= length;
        *value = Pattern(++seed, length);
        return true;
    };
    // Each round consumes at least the selector byte, so the loop ends once the input is spent.
    while (input.remaining_bytes() > 0) {
        // Selector 0 adds a track, 1 to 4 write samples (four tenths of the choices), 5 to 8 set
        // items or boxes, and 9 sets the decoder configuration.
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0: {  // a track, with one duration for all its samples or none
            // At most four tracks; a further request consumes nothing more.
            if (tracks.size() >= 4)
                break;
            uint32_t timeScale = input.ConsumeIntegralInRange<uint32_t>(1, 200000);
            MP4Duration fixed = input.ConsumeBool()
                                    ? input.ConsumeIntegralInRange<uint32_t>(0, 4096)
                                    : MP4_INVALID_DURATION;
            MP4TrackId id = input.ConsumeBool() ? MP4AddAudioTrack(file, timeScale, fixed)
                                                : AddAlacAudioTrack(file, timeScale, fixed);
            // A track the library refused is not recorded, so the checks expect nothing of it.
            if (id != MP4_INVALID_TRACK_ID)
                tracks.push_back({id, fixed, {}});
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {  // a run of samples on one track: small, mid-sized or past 64 KiB
            if (tracks.empty())
                break;
            Track& track = tracks[input.ConsumeIntegralInRange<size_t>(0, tracks.size() - 1)];
            unsigned count = input.ConsumeIntegralInRange(1, 40);
            unsigned sizeClass = input.ConsumeIntegralInRange(0, 7);
            // Size classes 0 to 4 give bases up to 400, 5 and 6 up to 5000, and 7 from 65000 to
            // 140000. Without sameSize, each sample adds 0 to 300 to the base.
            uint32_t sizeBase = sizeClass < 5 ? input.ConsumeIntegralInRange<uint32_t>(0, 400)
                                : sizeClass < 7
                                    ? input.ConsumeIntegralInRange<uint32_t>(0, 5000)
                                    : input.ConsumeIntegralInRange<uint32_t>(65000, 140000);
            bool sameSize = input.ConsumeBool();
            bool ownDuration = input.ConsumeBool();
            uint32_t duration = input.ConsumeIntegralInRange<uint32_t>(0, 100000);
            for (unsigned i = 0; i < count; ++i) {
                uint32_t sampleSize =
                    sameSize ? sizeBase : sizeBase + input.ConsumeIntegralInRange<uint32_t>(0, 300);
                // The run stops at the first sample that exceeds the remaining budget; the earlier
                // ones stay written.
                if (sampleSize > budget)
                    break;
                budget -= sampleSize;
                std::vector<uint8_t> bytes = Pattern(++seed, sampleSize);
                MP4Duration given = ownDuration ? duration : MP4_INVALID_DURATION;
                // Seven in eight samples are sync samples; one in four gets an offset up to 65535,
                // the others 0.
                bool sync = input.ConsumeIntegralInRange(0, 7) != 0;
                MP4Duration offset =
                    input.ConsumeIntegralInRange(0, 3) == 0 ? input.ConsumeIntegral<uint16_t>() : 0;
                bool written =
                    MP4WriteSample(file, track.id, bytes.data(), sampleSize, given, offset, sync);
                // A write must succeed exactly when a duration is known, either given or the
                // track's fixed one. For example, on a track without a fixed duration, a run
                // without ownDuration must see every write refused and records nothing.
                bool expected =
                    given != MP4_INVALID_DURATION || track.fixedDuration != MP4_INVALID_DURATION;
                if (written != expected)
                    Fail("MP4WriteSample answered against its arguments");
                // The recorded duration is the one given, otherwise the track's fixed duration.
                if (written)
                    track.samples.push_back(
                        {sampleSize, seed,
                         static_cast<uint32_t>(ownDuration ? duration : track.fixedDuration)});
            }
            break;
        }
        case 5: {  // a text item
            std::string text = input.ConsumeRandomLengthString(200);
            switch (input.ConsumeIntegralInRange(0, 5)) {
            case 0:
                MP4SetMetadataName(file, text.c_str());
                break;
            case 1:
                MP4SetMetadataGenre(file, text.c_str());
                break;
            case 2:
                MP4SetLyricsText(file, text.c_str());
                break;
            case 3:
                MP4SetCopyrightText(file, text.c_str());
                break;
            case 4:
                MP4SetMetadataComment(file, text.c_str());
                break;
            default:
                MP4SetEncodedByText(file, text.c_str());
                break;
            }
            break;
        }
        case 6: {  // numbers and flags
            MP4SetMetadataTrack(file, input.ConsumeIntegral<uint16_t>(),
                                input.ConsumeIntegral<uint16_t>());
            MP4SetMetadataDisk(file, input.ConsumeIntegral<uint16_t>(),
                               input.ConsumeIntegral<uint16_t>());
            MP4SetMetadataCompilation(file, input.ConsumeIntegral<uint8_t>());
            MP4SetRatingByte(file, input.ConsumeIntegral<uint8_t>());
            break;
        }
        case 7: {  // cover art or a freeform item, up to past 64 KiB
            std::vector<uint8_t> value;
            if (!BoxValue(&value))
                break;
            uint32_t length = static_cast<uint32_t>(value.size());
            if (input.ConsumeBool()) {
                MP4SetMetadataCoverArt(file, value.data(), length);
            } else {
                std::string name = input.ConsumeRandomLengthString(40);
                std::string owner = input.ConsumeRandomLengthString(40);
                // An empty owner is passed as null rather than as an empty string.
                MP4SetMetadataFreeForm(file, name.c_str(), value.data(), length,
                                       owner.empty() ? nullptr : owner.c_str());
            }
            break;
        }
        case 8: {  // a 'uuid' box in 'moov'/'udta'
            uint8_t type[16] = {};
            for (uint8_t& b : type)
                b = input.ConsumeIntegral<uint8_t>();
            std::vector<uint8_t> payload;
            if (!BoxValue(&payload))
                break;
            MP4SetMetadataName(file, "u");  // creates 'udta'
            MP4AddUdtaUuid(file, type, payload.data(), static_cast<uint32_t>(payload.size()));
            break;
        }
        default: {  // the decoder configuration
            if (tracks.empty())
                break;
            // Zero to 64 bytes, set on the most recently added track only.
            std::vector<uint8_t> config =
                input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
            MP4SetTrackESConfiguration(file, tracks.back().id, config.data(),
                                       static_cast<uint32_t>(config.size()));
            break;
        }
        }
    }
    MP4Close(file);

    CheckSamples(closed, tracks);
    // The closed file is checked before it is optimised; the optimised output must then pass the
    // same sample checks.
    if (!MP4Optimize(closed.c_str(), optimised.c_str()))
        Fail("MP4Optimize refused a file the library wrote");
    CheckSamples(optimised, tracks);
    // Removal is reached only when every check has passed; a trap leaves both files in place.
    std::remove(closed.c_str());
    std::remove(optimised.c_str());
    return 0;
}
