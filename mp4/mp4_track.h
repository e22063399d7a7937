// MP4Track: one track being written. Samples go to the file as they come; the
// track keeps only compact sample tables (run-length durations, sizes, chunk
// offsets) and fills its 'stbl' when the file is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4.h"

class MP4Atom;
class MP4OutputFile;

class MP4Track {
public:
    MP4Track(MP4TrackId id, MP4Atom* trak, uint32_t timeScale);

    MP4TrackId Id() const { return id_; }
    MP4Atom* Trak() const { return trak_; }
    void SetFixedSampleDuration(MP4Duration duration) { fixedDuration_ = duration; }
    uint64_t Samples() const { return samples_; }

    // Appends one sample at the file's current position. `newChunk` forces a
    // chunk boundary (another track wrote in between).
    void WriteSample(MP4OutputFile& out, bool newChunk, const uint8_t* bytes, uint32_t numBytes,
                     MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample);
    // Fills the sample tables, durations and bit rates of the track's boxes.
    // Returns the media duration.
    uint64_t FinishWrite(uint32_t movieTimeScale, uint64_t* movieDuration);

private:
    void EndChunk();
    void FillTables();
    void FillBitRates();

    struct Run {
        uint32_t count;
        uint32_t value;
    };
    struct ChunkRun {
        uint32_t firstChunk;
        uint32_t samplesPerChunk;
    };

    MP4TrackId id_;
    MP4Atom* trak_;
    uint32_t timeScale_;
    MP4Duration fixedDuration_ = MP4_INVALID_DURATION;

    std::vector<Run> durations_;  // 'stts'
    std::vector<Run> offsets_;    // 'ctts'
    bool anyOffset_ = false;
    // 'stsz': 16 bits a sample while every size fits (AAC frames always do).
    std::vector<uint16_t> shortSizes_;
    std::vector<uint32_t> sizes_;
    uint64_t samples_ = 0;
    uint32_t firstSize_ = 0;
    bool sameSizes_ = true;
    bool wideSizes_ = false;
    bool allSync_ = true;
    std::vector<uint32_t> syncSamples_;  // 'stss', once a sample is not sync
    std::vector<uint64_t> chunkOffsets_;
    std::vector<ChunkRun> chunkRuns_;  // 'stsc'
    uint32_t chunkSamples_ = 0;
    uint64_t chunkDuration_ = 0;

    uint64_t duration_ = 0;
    uint64_t totalBytes_ = 0;
    uint32_t maxSampleSize_ = 0;
    uint64_t secondIndex_ = 0;
    uint64_t secondBytes_ = 0;
    uint64_t maxSecondBytes_ = 0;
};
