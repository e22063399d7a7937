/*
 * Drives the writing of an MP4 file. Create opens a new output, writes 'ftyp' and a reserved
 * header area, and builds 'moov' in memory. Tracks are added as 'trak' subtrees, each paired with
 * an MP4Track that writes samples as they arrive. Close patches the 'mdat' size, lets each track
 * finish and extend the movie duration, then streams 'moov' to the end of the file. Write
 * operations need writing_, which only Create sets and which Close or a failed create clears.
 * lastWriter_ records which track wrote the previous sample.
 */
#include "mp4_file.h"

#include <cstring>

#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_held_files.h"

namespace {

// The root of the box tree: a container that is never written itself.
class MP4RootAtom : public MP4Atom {
public:
    MP4RootAtom() : MP4Atom("root") { }
};

}  // namespace

// The root is never written. Its children are the top-level boxes, and this file is set on it.
MP4File::MP4File(uint32_t verbosity) : verbosity_(verbosity), root_(new MP4RootAtom())
{
    root_->SetFile(this);
}

MP4File::~MP4File() = default;

MP4Atom* MP4File::Moov() const
{
    // Throws rather than returning null, so callers can go straight on to a property path.
    MP4Atom* moov = root_->FindChild("moov");
    if (!moov)
        MP4Throw("MP4File::Moov", "the file has no 'moov' box");
    return moov;
}

void MP4File::CheckWriteMode(const char* where) const
{
    if (!writing_)
        MP4Throw(where, "operation not permitted in read mode");
}

void MP4File::Create(const char* fileName, bool addFtyp, bool addIods, const char* majorBrand,
                     uint32_t minorVersion, char** supportedBrands, uint32_t supportedBrandsCount)
{
    if (!fileName)
        MP4Throw("MP4File::Create", "no file name");
    name_ = fileName;
    // The file is this run's alone from here until it is removed: a killed run's leftover
    // (or a link) goes first, a file another writer holds refuses the create, and where
    // the file system keeps no locks a leftover is replaced all the same.
    MP4OutputFile::RemoveAbandoned(name_, mp4native::UntoldOwner::Remove);
    if (!output_.OpenNew(name_))
        MP4Throw("MP4File::Create", "%s is being written by another run", name_.c_str());
    writing_ = true;
    // A create that fails once the file exists leaves no file behind.
    struct RemoveUnlessCreated {
        MP4File& file;
        bool created;
        ~RemoveUnlessCreated()
        {
            if (created)
                return;
            // The file of OpenNew goes with the abandoned output, while still held.
            file.writing_ = false;
            file.output_.Abandon();
        }
    } removeUnlessCreated{*this, false};

    if (addFtyp) {
        MP4Atom* ftyp = root_->CreateChild("ftyp");
        // With no major brand, 'mp42' is used. Only the first four characters of any brand are
        // written, and a shorter brand throws.
        const char* major = majorBrand ? majorBrand : "mp42";
        if (std::strlen(major) < 4)
            MP4Throw("MP4File::Create", "brand shorter than four characters");
        ftyp->BytesProperty("majorBrand")->SetValue(reinterpret_cast<const uint8_t*>(major), 4);
        ftyp->IntegerProperty("minorVersion")->SetValue(minorVersion);
        std::vector<uint8_t> brands;
        if (supportedBrands && supportedBrandsCount) {
            for (uint32_t i = 0; i < supportedBrandsCount; ++i) {
                if (!supportedBrands[i] || std::strlen(supportedBrands[i]) < 4)
                    MP4Throw("MP4File::Create", "brand shorter than four characters");
                brands.insert(brands.end(), supportedBrands[i], supportedBrands[i] + 4);
            }
        } else {
            // With no list given, the compatible brands are the major brand followed by 'isom'.
            brands.insert(brands.end(), major, major + 4);
            brands.insert(brands.end(), {'i', 's', 'o', 'm'});
        }
        ftyp->BytesProperty("compatibleBrands")->SetValue(std::move(brands));
        // 'ftyp' is rendered into memory and written at once, ahead of the media data. Close
        // writes only 'moov'.
        MP4ByteWriter writer;
        ftyp->Write(writer);
        output_.Write(writer.Buffer().data(), writer.Position());
    }
    // 'free' reserves the room for a 64-bit 'mdat' header should the media pass 4 GiB.
    static const uint8_t reserve[16] = {0, 0, 0, 8, 'f', 'r', 'e', 'e',
                                        0, 0, 0, 0, 'm', 'd', 'a', 't'};
    // mdatHeader_ points at the second 8 bytes, an 'mdat' header whose size is 0 until
    // FinishMediaData. For example, after a 24-byte 'ftyp', 'free' starts at 24, the 'mdat' header
    // at 32, and media at 40.
    mdatHeader_ = output_.Position() + 8;
    output_.Write(reserve, sizeof reserve);

    MP4Atom* moov = root_->CreateChild("moov");
    if (addIods)
        moov->CreateChild("iods");
    removeUnlessCreated.created = true;
}

void MP4File::SetTimeScale(uint32_t value)
{
    CheckWriteMode("SetTimeScale");
    Moov()->IntegerProperty("mvhd.timeScale")->SetValue(value);
}

void MP4File::SetAudioProfileLevel(uint8_t value)
{
    CheckWriteMode("SetAudioProfileLevel");
    Moov()->IntegerProperty("iods.audioProfileLevelId")->SetValue(value);
}

MP4TrackId MP4File::AddTrack(const char* handlerType, uint32_t timeScale)
{
    CheckWriteMode("AddTrack");
    if (timeScale == 0)
        MP4Throw("AddTrack", "time scale 0");
    MP4Atom* moov = Moov();
    // New tracks go after the existing tracks, ahead of 'udta'.
    size_t index = 0;
    // index ends up one past the last 'mvhd', 'iods' or 'trak'. For example, children mvhd, iods,
    // trak, udta give index 3, so the new 'trak' goes in before 'udta'.
    for (size_t i = 0; i < moov->Children().size(); ++i) {
        const MP4Atom* child = moov->Children()[i].get();
        if (child->IsType("mvhd") || child->IsType("iods") || child->IsType("trak"))
            index = i + 1;
    }
    MP4Atom* trak = moov->InsertChild(index, MP4CreateAtom(moov, "trak"));
    trak->Generate();

    auto* nextId = moov->IntegerProperty("mvhd.nextTrackId");
    // Ids come from mvhd.nextTrackId, with 0 treated as 1, and the counter is moved one past the
    // id taken.
    MP4TrackId id = static_cast<MP4TrackId>(nextId->Value());
    if (id == 0)
        id = 1;
    nextId->SetValue(id + 1);
    trak->IntegerProperty("tkhd.trackId")->SetValue(id);
    trak->IntegerProperty("mdia.mdhd.timeScale")->SetValue(timeScale);
    trak->BytesProperty("mdia.hdlr.handlerType")
        ->SetValue(reinterpret_cast<const uint8_t*>(handlerType), 4);
    MP4Atom* dref = trak->FindAtom("mdia.minf.dinf.dref");
    MP4Atom* url = dref->CreateChild("url ");
    url->IntegerProperty("flags")->SetValue(1);  // media in this file
    dref->IntegerProperty("entryCount")->SetValue(1);

    tracks_.push_back(std::make_unique<MP4Track>(id, trak, timeScale));
    return id;
}

MP4TrackId MP4File::AddSoundTrack(uint32_t timeScale)
{
    MP4TrackId id = AddTrack("soun", timeScale);
    MP4Atom* trak = TrackAtom(id);
    trak->IntegerProperty("tkhd.volume")->SetValue(0x0100);
    MP4Atom* minf = trak->FindAtom("mdia.minf");
    minf->InsertChild(0, MP4CreateAtom(minf, "smhd"))->Generate();
    return id;
}

MP4TrackId MP4File::AddAudioTrack(uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType)
{
    MP4TrackId id = AddSoundTrack(timeScale);
    MP4Atom* trak = TrackAtom(id);
    MP4Atom* stsd = trak->FindAtom("mdia.minf.stbl.stsd");
    MP4Atom* entry = stsd->CreateChild("mp4a");
    // The entry count is set after the entry is added, so it includes the new 'mp4a'.
    stsd->IntegerProperty("entryCount")->SetValue(stsd->Children().size());
    entry->IntegerProperty("timeScale")->SetValue(timeScale);
    entry->IntegerProperty("esds.objectTypeId")->SetValue(audioType);
    Track(id)->SetFixedSampleDuration(sampleDuration);
    return id;
}

MP4Track* MP4File::Track(MP4TrackId trackId) const
{
    // Only tracks added during this write are in tracks_.
    for (auto& track : tracks_) {
        if (track->Id() == trackId)
            return track.get();
    }
    MP4Throw("FindTrackIndex", "Track id %u doesn't exist", trackId);
}

MP4Atom* MP4File::TrackAtom(MP4TrackId trackId) const
{
    // While writing, the 'trak' comes from the MP4Track list. Otherwise each 'trak' under 'moov'
    // is tried in order until FindChild runs out, and a match needs an integer tkhd.trackId.
    if (writing_)
        return Track(trackId)->Trak();
    for (size_t i = 0; MP4Atom* trak = Moov()->FindChild("trak", i); ++i) {
        MP4Property* id = trak->FindProperty("tkhd.trackId");
        if (id && id->Type() == MP4PropertyType::Integer &&
            static_cast<MP4IntegerProperty*>(id)->Value() == trackId)
            return trak;
    }
    MP4Throw("FindTrackIndex", "Track id %u doesn't exist", trackId);
}

void MP4File::WriteSample(MP4TrackId trackId, const uint8_t* bytes, uint32_t numBytes,
                          MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample)
{
    CheckWriteMode("WriteSample");
    MP4Track* track = Track(trackId);
    // The second argument is true when another track, or SkipMediaData, wrote last. The
    // 'SkipMediaData' comment ties that case to starting a new chunk.
    track->WriteSample(output_, lastWriter_ != track, bytes, numBytes, duration, renderingOffset,
                       isSyncSample);
    lastWriter_ = track;
}

void MP4File::SkipMediaData(uint64_t bytes)
{
    CheckWriteMode("SkipMediaData");
    output_.SkipAhead(bytes);
    lastWriter_ = nullptr;  // the next sample starts a chunk
}

void MP4File::SetTrackESConfiguration(MP4TrackId trackId, const uint8_t* config, uint32_t size)
{
    CheckWriteMode("SetTrackESConfiguration");
    MP4Atom* esds = TrackAtom(trackId)->FindAtom("mdia.minf.stbl.stsd.mp4a.esds");
    if (!esds)
        MP4Throw("SetTrackESConfiguration", "track %u has no elementary stream descriptor",
                 trackId);
    // A null config is accepted only together with a size of 0.
    if (size && !config)
        MP4Throw("SetTrackESConfiguration", "no configuration bytes");
    esds->BytesProperty("decSpecificInfo")->SetValue(config, size);
}

void MP4File::SetTrackIntegerProperty(MP4TrackId trackId, const char* path, int64_t value)
{
    CheckWriteMode("SetIntegerProperty");
    if (!path)
        MP4Throw("SetIntegerProperty", "no property path");
    MP4IntegerProperty* property = TrackAtom(trackId)->IntegerProperty(path);
    if (property->IsReadOnly())
        MP4Throw("SetIntegerProperty", "property %s is read-only", path);
    // A negative value is passed on as its two's-complement bit pattern; for example, -1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    property->SetValue(static_cast<uint64_t>(value));
}

void MP4File::SetTrackBytesProperty(MP4TrackId trackId, const char* path, const uint8_t* value,
                                    uint32_t size)
{
    CheckWriteMode("SetBytesProperty");
    if (!path || (size && !value))
        MP4Throw("SetBytesProperty", "no property path or value");
    MP4BytesProperty* property = TrackAtom(trackId)->BytesProperty(path);
    if (property->IsReadOnly())
        MP4Throw("SetBytesProperty", "property %s is read-only", path);
    property->SetValue(value, size);
}

MP4Atom* MP4File::CreatePath(MP4Atom* from, const std::string& path)
{
    MP4Atom* atom = from;
    size_t start = 0;
    // Each dot-separated step must be exactly four characters, and an existing first child of that
    // type is reused, or else created. For example, "udta.meta" from 'moov' finds or makes 'udta',
    // then 'meta' under it. An empty path, or a trailing dot, gives an empty step and throws.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string step = path.substr(start, dot - start);
        if (step.size() != 4)
            MP4Throw("CreatePath", "bad box type in %s", path.c_str());
        MP4Atom* child = atom->FindChild(step.c_str());
        atom = child ? child : atom->CreateChild(step.c_str());
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return atom;
}

bool MP4File::AddUdtaUuid(const uint8_t* extendedType, const uint8_t* payload,
                          uint32_t payloadLength)
{
    if (!extendedType)
        MP4Throw("AddUdtaUuid", "no extended type");
    MP4Atom* udta = Moov()->FindChild("udta");
    if (!udta)
        MP4Throw("AddUdtaUuid", "the file has no moov.udta");
    // The box comes from CreateAtomForType, so any maker registered for 'uuid' under 'udta' is not
    // used here.
    MP4Atom* box = udta->AddChild(std::unique_ptr<MP4Atom>(CreateAtomForType("uuid")));
    box->Generate();
    box->SetExtendedType(extendedType);
    CheckWriteMode("AddUdtaUuid");
    // A null payload or a zero length leaves "data" at its generated default.
    if (payloadLength && payload)
        box->BytesProperty("data")->SetValue(payload, payloadLength);
    return true;
}

void MP4File::FinishMediaData()
{
    uint64_t end = output_.Position();
    // The size counts from the start of the 'mdat' header, so it includes the header's 8 bytes.
    uint64_t size = end - mdatHeader_;
    uint8_t header[16];
    // If the size fits 32 bits, only the 8-byte header is patched. Above that, for example with 5
    // GiB of media, the 16-byte form is written over the 'free' box: size field 1, 'mdat', then
    // size + 8, because the box now begins 8 bytes earlier.
    if (size <= UINT32_MAX) {
        MP4WriteBE32(header, static_cast<uint32_t>(size));
        std::memcpy(header + 4, "mdat", 4);
        output_.WriteAt(mdatHeader_, header, 8);
    } else {
        // Over 4 GiB: the 64-bit form takes the reserved 'free' box's place.
        MP4WriteBE32(header, 1);
        std::memcpy(header + 4, "mdat", 4);
        MP4WriteBE64(header + 8, size + 8);
        output_.WriteAt(mdatHeader_ - 8, header, 16);
    }
}

void MP4File::Close()
{
    if (!writing_)
        return;
    // writing_ is cleared first, so a second Close, or one after a failure, returns at once.
    writing_ = false;
    try {
        if (lostToMemory_)
            MP4Throw("MP4Close", "%s lacks what memory could not hold; it is removed",
                     name_.c_str());
        FinishMediaData();
        MP4Atom* moov = Moov();
        uint32_t movieTimeScale =
            static_cast<uint32_t>(moov->IntegerProperty("mvhd.timeScale")->Value());
        uint64_t movieDuration = 0;
        for (auto& track : tracks_)
            track->FinishWrite(movieTimeScale, &movieDuration);
        auto* mvhd = static_cast<MP4HeaderAtom*>(moov->FindChild("mvhd"));
        // A duration beyond 32 bits moves 'mvhd' to version 1 with 64-bit time fields, and a
        // version-1 header stays as it is.
        if (movieDuration > UINT32_MAX && mvhd->Version() == 0)
            mvhd->SetVersion(1);
        mvhd->IntegerProperty("duration")->SetValue(movieDuration);
        // 'moov' streams from the output's current position, right after the media data, and its
        // box sizes are patched in place as it is written.
        MP4ByteWriter writer(&output_);
        moov->Write(writer);
        // Flush sends the last window to the file before the output is closed and handed over.
        writer.Flush();
        // Still held after the close, until the caller removes it (MP4RemoveFile).
        mp4held::Keep(output_.CloseAndHandOver());
    } catch (...) {
        // Any failure, including memory that ran out during writing, abandons the output and
        // passes the exception on.
        output_.Abandon();
        throw;
    }
}
