/*
 * Collects what each written sample needs for the track's sample tables while the sample bytes go
 * straight to the output file. This covers runs of durations and rendering offsets, sync sample
 * numbers, sizes, chunk offsets and chunk runs. FinishWrite is called after the last sample. It
 * closes the open chunk, turns the collected lists into the 'stbl' tables (adding 'ctts', 'stss'
 * or the chunk offset box when needed), fills the bit rates of an 'mp4a' entry's 'esds', and sets
 * the media and track durations.
 */
#include "mp4_track.h"

#include <algorithm>

#include "mp4_atom.h"
#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_file_io.h"

MP4Track::MP4Track(MP4TrackId id, MP4Atom* trak, uint32_t timeScale)
    : id_(id), trak_(trak), timeScale_(timeScale)
{
}

void MP4Track::WriteSample(MP4OutputFile& out, bool newChunk, const uint8_t* bytes,
                           uint32_t numBytes, MP4Duration duration, MP4Duration renderingOffset,
                           bool isSyncSample)
{
    // An invalid duration falls back to the track's fixed duration. If that is also invalid, the
    // sample is refused.
    if (duration == MP4_INVALID_DURATION)
        duration = fixedDuration_;
    if (duration == MP4_INVALID_DURATION)
        MP4Throw("MP4Track::WriteSample", "sample of track %u without a duration", id_);
    // Durations and offsets must fit the 32-bit cells of 'stts' and 'ctts'.
    if (duration > UINT32_MAX || renderingOffset > UINT32_MAX)
        MP4Throw("MP4Track::WriteSample", "sample duration too large");
    if (samples_ >= UINT32_MAX)
        MP4Throw("MP4Track::WriteSample", "too many samples");
    if (numBytes && !bytes)
        MP4Throw("MP4Track::WriteSample", "no sample bytes");

    // A new chunk starts when the caller asks for one, at the first sample, or once the chunk
    // spans a second of media time. Example: at time scale 44100 with durations of 1024, 44
    // samples reach 45056, so the 45th sample opens a new chunk.
    if (newChunk || chunkSamples_ == 0 || chunkDuration_ >= timeScale_) {
        // EndChunk runs before the new offset is pushed, so chunkOffsets_.size() is still the
        // 1-based number of the chunk being closed.
        EndChunk();
        chunkOffsets_.push_back(out.Position());
    }
    out.Write(bytes, numBytes);

    uint32_t delta = static_cast<uint32_t>(duration);
    // Durations are stored as runs of equal values. A full run starts a new one instead of
    // overflowing its count.
    if (!durations_.empty() && durations_.back().value == delta &&
        durations_.back().count < UINT32_MAX)
        ++durations_.back().count;
    else
        durations_.push_back({1, delta});
    uint32_t offset = static_cast<uint32_t>(renderingOffset);
    // 'ctts' is written only if some sample has a nonzero offset.
    anyOffset_ = anyOffset_ || offset != 0;
    if (!offsets_.empty() && offsets_.back().value == offset && offsets_.back().count < UINT32_MAX)
        ++offsets_.back().count;
    else
        offsets_.push_back({1, offset});
    // While every sample is a sync sample, no list is kept. The first non-sync sample fills in all
    // earlier sample numbers. Example: if samples 1 to 3 were sync and the 4th is not, the list
    // becomes 1, 2, 3.
    if (!isSyncSample && allSync_) {
        allSync_ = false;
        for (uint32_t i = 1; i <= samples_; ++i)
            syncSamples_.push_back(i);
    }
    if (samples_ == 0)
        firstSize_ = numBytes;
    sameSizes_ = sameSizes_ && numBytes == firstSize_;
    // Sizes are kept in 16 bits until one exceeds 65535. Then all of them move to 32 bits for
    // good.
    if (!wideSizes_ && numBytes > UINT16_MAX) {
        sizes_.assign(shortSizes_.begin(), shortSizes_.end());
        std::vector<uint16_t>().swap(shortSizes_);
        wideSizes_ = true;
    }
    if (wideSizes_)
        sizes_.push_back(numBytes);
    else
        shortSizes_.push_back(static_cast<uint16_t>(numBytes));
    ++samples_;
    // samples_ has already been incremented here, so it is the 1-based number of this sample.
    if (!allSync_ && isSyncSample)
        syncSamples_.push_back(static_cast<uint32_t>(samples_));

    // Bit rates: bytes per whole second of media time.
    uint64_t second = duration_ / timeScale_;
    if (second != secondIndex_) {
        secondIndex_ = second;
        secondBytes_ = 0;
    }
    secondBytes_ += numBytes;
    maxSecondBytes_ = std::max(maxSecondBytes_, secondBytes_);
    maxSampleSize_ = std::max(maxSampleSize_, numBytes);
    totalBytes_ += numBytes;
    duration_ += duration;
    ++chunkSamples_;
    chunkDuration_ += duration;
}

void MP4Track::EndChunk()
{
    // Nothing to close when no sample has been written since the last chunk ended.
    if (chunkSamples_ == 0)
        return;
    // A chunk run is recorded only when the samples per chunk change, so equal chunks share one
    // 'stsc' row.
    if (chunkRuns_.empty() || chunkRuns_.back().samplesPerChunk != chunkSamples_)
        chunkRuns_.push_back({static_cast<uint32_t>(chunkOffsets_.size()), chunkSamples_});
    chunkSamples_ = 0;
    chunkDuration_ = 0;
}

static uint64_t ConvertDuration(uint64_t duration, uint32_t from, uint32_t to)
{
    // A zero source scale returns the duration unchanged instead of dividing by zero.
    if (from == to || from == 0)
        return duration;
    // Multiplies in 128 bits and adds half the divisor, rounding to nearest. Example: 1000 ticks
    // from 44100 to 600 gives (600000 + 22050) / 44100 = 14. A result too large for 64 bits
    // saturates.
    unsigned __int128 scaled = static_cast<unsigned __int128>(duration) * to + from / 2;
    scaled /= from;
    return scaled > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(scaled);
}

static void SetTimeField(MP4Atom* atom, uint64_t value)
{
    auto* header = static_cast<MP4HeaderAtom*>(atom);
    // Switches a version-0 header to version 1 only when the value needs 64 bits. It never
    // switches back.
    if (value > UINT32_MAX && header->Version() == 0)
        header->SetVersion(1);
    header->IntegerProperty("duration")->SetValue(value);
}

uint64_t MP4Track::FinishWrite(uint32_t movieTimeScale, uint64_t* movieDuration)
{
    // The open chunk is closed first so that its run is in the 'stsc' table.
    EndChunk();
    FillTables();
    FillBitRates();
    SetTimeField(trak_->FindAtom("mdia.mdhd"), duration_);
    uint64_t converted = ConvertDuration(duration_, timeScale_, movieTimeScale);
    // The media header keeps the track's own time scale, while the track header uses the movie's.
    SetTimeField(trak_->FindAtom("tkhd"), converted);
    *movieDuration = std::max(*movieDuration, converted);
    return duration_;
}

void MP4Track::FillTables()
{
    MP4Atom* stbl = trak_->FindAtom("mdia.minf.stbl");
    if (!stbl)
        MP4Throw("MP4Track::FillTables", "track %u has no sample table", id_);
    auto table = [](MP4Atom* atom) {
        return static_cast<MP4TableProperty*>(atom->FindLocalProperty("entries"));
    };
    // Inserts after the last child of type after, or first when there is none. Generate fills in
    // the new box's defaults.
    auto insertAfter = [&](const char* type, const char* after) {
        size_t index = 0;
        for (size_t i = 0; i < stbl->Children().size(); ++i) {
            if (stbl->Children()[i]->IsType(after))
                index = i + 1;
        }
        MP4Atom* atom = stbl->InsertChild(index, MP4CreateAtom(stbl, type));
        atom->Generate();
        return atom;
    };

    std::vector<uint64_t> cells;
    for (const Run& run : durations_) {
        // 'stts' rows are (sample count, delta) pairs, one row per run.
        cells.push_back(run.count);
        cells.push_back(run.value);
    }
    table(stbl->FindChild("stts"))->SetCells(std::move(cells));

    if (anyOffset_) {
        MP4Atom* ctts =
            stbl->FindChild("ctts") ? stbl->FindChild("ctts") : insertAfter("ctts", "stts");
        cells.clear();
        for (const Run& run : offsets_) {
            cells.push_back(run.count);
            cells.push_back(run.value);
        }
        table(ctts)->SetCells(std::move(cells));
    }
    if (!allSync_) {
        MP4Atom* stss = stbl->FindChild("stss");
        if (!stss)
            stss = insertAfter("stss", stbl->FindChild("ctts") ? "ctts" : "stts");
        table(stss)->SetCells(std::vector<uint64_t>(syncSamples_.begin(), syncSamples_.end()));
    }

    MP4Atom* stsz = stbl->FindChild("stsz");
    // A size of 0 would mean "table follows": samples of no bytes keep their table.
    if (sameSizes_ && samples_ && firstSize_) {
        stsz->IntegerProperty("sampleSize")->SetValue(firstSize_);
        // SetCells also sets sampleCount to 0 through the table's count link, so sampleCount is
        // set again below.
        table(stsz)->SetCells(std::vector<uint32_t>());
    } else {
        stsz->IntegerProperty("sampleSize")->SetValue(0);
        if (wideSizes_)
            table(stsz)->SetCells(std::move(sizes_));
        else
            table(stsz)->SetCells(std::move(shortSizes_));
    }
    stsz->IntegerProperty("sampleCount")->SetValue(samples_);
    // The moved-from vectors are reset so both are in a known, empty state.
    sizes_ = {};
    shortSizes_ = {};

    cells.clear();
    for (const ChunkRun& run : chunkRuns_) {
        cells.push_back(run.firstChunk);
        cells.push_back(run.samplesPerChunk);
        // Third column: every chunk uses sample description 1.
        cells.push_back(1);
    }
    table(stbl->FindChild("stsc"))->SetCells(std::move(cells));

    // A 64-bit 'co64' is chosen only when some chunk offset exceeds 32 bits.
    bool large = !chunkOffsets_.empty() &&
                 *std::max_element(chunkOffsets_.begin(), chunkOffsets_.end()) > UINT32_MAX;
    const char* offsetType = large ? "co64" : "stco";
    MP4Atom* offsets = stbl->FindChild(offsetType);
    if (!offsets)
        offsets = insertAfter(offsetType, "stsc");
    table(offsets)->SetCells(std::vector<uint64_t>(chunkOffsets_.begin(), chunkOffsets_.end()));
}

void MP4Track::FillBitRates()
{
    MP4Atom* esds = trak_->FindAtom("mdia.minf.stbl.stsd.mp4a.esds");
    if (!esds)
        return;
    // Average bits per second is total bits times time scale divided by duration. Example:
    // 1,000,000 bytes over 441000 ticks at 44100 gives 800000.
    uint64_t average = duration_
                           ? static_cast<uint64_t>(static_cast<unsigned __int128>(totalBytes_) * 8 *
                                                   timeScale_ / duration_)
                           : 0;
    // The peak rate comes from the busiest whole second, and is never lower than the average.
    uint64_t maximum = std::max(maxSecondBytes_ * 8, average);
    // Each value is clamped to its field: the buffer size to 24 bits, the rates to 32.
    esds->IntegerProperty("bufferSizeDB")->SetValue(std::min<uint64_t>(maxSampleSize_, 0xFFFFFF));
    esds->IntegerProperty("maxBitrate")->SetValue(std::min<uint64_t>(maximum, UINT32_MAX));
    esds->IntegerProperty("avgBitrate")->SetValue(std::min<uint64_t>(average, UINT32_MAX));
}
