// MP4File: one open MPEG-4 file, either created for writing (samples stream
// into 'mdat', the box tree stays in memory until MP4Close writes 'moov') or
// read (the box tree without the media data).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4.h"
#include "mp4_atom.h"
#include "mp4_file_io.h"
#include "mp4_track.h"

class MP4File {
public:
    explicit MP4File(uint32_t verbosity = 0);
    ~MP4File();
    MP4File(const MP4File&) = delete;
    MP4File& operator=(const MP4File&) = delete;

    uint32_t Verbosity() const { return verbosity_; }
    const std::string& Name() const { return name_; }

    void Create(const char* fileName, bool addFtyp, bool addIods, const char* majorBrand,
                uint32_t minorVersion, char** supportedBrands, uint32_t supportedBrandsCount);
    void Read(const char* fileName);
    // Writes what is pending ('moov' after 'mdat') and closes the file. A file marked by
    // MarkLostToMemory is abandoned instead (removed), and Close throws.
    void Close();
    // Memory ran out while the file was given something to store: it lacks what its
    // writer handed over, so it must never be closed as a good file. A file that was read
    // is left unmarked.
    void MarkLostToMemory()
    {
        if (writing_)
            lostToMemory_ = true;
    }

    MP4Atom* Root() const { return root_.get(); }
    MP4Atom* Moov() const;
    MP4InputFile& Input() { return input_; }

    // Throws "operation not permitted in read mode" on a file that was read.
    void CheckWriteMode(const char* where) const;

    void SetTimeScale(uint32_t value);
    void SetAudioProfileLevel(uint8_t value);
    // A new 'trak' with header, media header, handler, data reference and an
    // empty sample description.
    MP4TrackId AddTrack(const char* handlerType, uint32_t timeScale);
    // A track of AddTrack made a sound track: volume 1.0 and a sound media
    // header ahead of 'dinf'; its 'stsd' still empty.
    MP4TrackId AddSoundTrack(uint32_t timeScale);
    // A sound track whose 'stsd' holds one 'mp4a' entry with its 'esds'.
    MP4TrackId AddAudioTrack(uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType);
    MP4Track* Track(MP4TrackId trackId) const;
    MP4Atom* TrackAtom(MP4TrackId trackId) const;
    void WriteSample(MP4TrackId trackId, const uint8_t* bytes, uint32_t numBytes,
                     MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample);
    void SetTrackESConfiguration(MP4TrackId trackId, const uint8_t* config, uint32_t size);
    void SetTrackIntegerProperty(MP4TrackId trackId, const char* path, int64_t value);
    void SetTrackBytesProperty(MP4TrackId trackId, const char* path, const uint8_t* value,
                               uint32_t size);
    // For tests: leaves `bytes` of media data unwritten (a hole in a sparse file)
    // so that later samples lie past 4 GiB without writing 4 GiB.
    void SkipMediaData(uint64_t bytes);
    // Appends a 'uuid' box to moov.udta.
    bool AddUdtaUuid(const uint8_t* extendedType, const uint8_t* payload, uint32_t payloadLength);

    // Makes every missing box of "a.b.c" below `from`; existing boxes (the first
    // of their type) are reused, missing ones appended. Returns the last.
    MP4Atom* CreatePath(MP4Atom* from, const std::string& path);

private:
    void FinishMediaData();
    // Reads the boxes between `begin` and `end` of the file into `parent`.
    void ReadBoxes(MP4Atom* parent, uint64_t begin, uint64_t end);
    bool ReadLargeSizeTable(MP4Atom* parent, const MP4AtomHeader& header, uint64_t position);

    uint32_t verbosity_;
    bool writing_ = false;
    bool lostToMemory_ = false;
    std::string name_;
    std::unique_ptr<MP4Atom> root_;
    std::vector<std::unique_ptr<MP4Track>> tracks_;
    MP4Track* lastWriter_ = nullptr;
    MP4OutputFile output_;
    uint64_t mdatHeader_ = 0;
    MP4InputFile input_;
};
