// The lossless plug-in's additions to the MPEG-4 library: the Apple Lossless
// track and its 'alac' sample entry, whose fields are reachable by the paths
// "mdia.minf.stbl.stsd.alac.channels", ".sampleSize", ".timeScale" and ".alacInfo".
#pragma once

#include "mp4.h"

// Adds a sound track whose sample description is one 'alac' entry (2 channels,
// 16 bits, 36 zero bytes of decoder configuration until set). sampleDuration
// MP4_INVALID_DURATION: every sample names its own duration. Returns the
// track id, or MP4_INVALID_TRACK_ID.
MP4TrackId AddAlacAudioTrack(MP4FileHandle file, uint32_t timeScale, MP4Duration sampleDuration);

// Makes the library read an 'alac' box under 'stsd' as this entry (done by
// AddAlacAudioTrack too); call it before reading a file that was not written
// in this process. False when memory for the entry ran out.
bool MP4RegisterAlacSampleEntry();
