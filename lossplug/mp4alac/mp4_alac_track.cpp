#include "mp4_alac.h"

#include <new>

#include "mp4_alac_atom.h"
#include "mp4_api_guard.h"
#include "mp4_atom_factory.h"

bool MP4RegisterAlacSampleEntry()
{
    return MP4RegisterAtomMaker("stsd", "alac", &MP4AlacAtom::Make);
}

namespace {

// Files written or optimised by the lossless plug-in read their entry as this class. A
// registration that finds no memory at load is made again by the first track.
const bool registered = MP4RegisterAlacSampleEntry();

MP4TrackId AddTrack(MP4File* file, uint32_t timeScale, MP4Duration sampleDuration)
{
    // Only memory can be short here: the file lacks the track it was given then.
    if (!MP4RegisterAlacSampleEntry())
        throw std::bad_alloc();
    MP4TrackId id = file->AddSoundTrack(timeScale);
    MP4Atom* stsd = file->TrackAtom(id)->FindAtom("mdia.minf.stbl.stsd");
    stsd->CreateChild("alac");
    MP4IntegerProperty* count = stsd->IntegerProperty("entryCount");
    count->SetValue(count->Value() + 1);
    file->SetTrackIntegerProperty(id, "mdia.minf.stbl.stsd.alac.timeScale", timeScale);
    file->Track(id)->SetFixedSampleDuration(sampleDuration);
    return id;
}

}  // namespace

MP4TrackId AddAlacAudioTrack(MP4FileHandle file, uint32_t timeScale, MP4Duration sampleDuration)
{
    (void)registered;
    return MP4FileGuard(file, MP4_INVALID_TRACK_ID,
                        [&](MP4File* mp4) { return AddTrack(mp4, timeScale, sampleDuration); });
}
