// The system's one mapping from the host's tag object to iTunes-style items. Both
// plug-ins write the same items from the same keys in the same order.
#pragma once

#include "mp4.h"

struct ID3Helper;

// The lossless plug-in also takes the track's ReplayGain values from the tag object
// ("TrackGain", "TrackPeak") and writes them between the composer and the rating.
enum class TagReplayGain { Omit, Include };

// Writes the items when "Meta_Enable" is non-zero; nothing at all otherwise. A value the
// library refuses is skipped and the next row is written; one it cannot store for lack of
// memory fails the file's close (MP4Close).
void WriteTrackItems(MP4FileHandle file, const ID3Helper* tags, TagReplayGain replayGain);

// A '----' item holding a UTF-8 text; the owner ('mean') is "com.apple.iTunes" when null.
void WriteFreeFormText(MP4FileHandle file, const char* name, const char* text,
                       const char* owner = nullptr);

// The '©too' text: the product name and the maker's web address (a build setting).
const char* EncodingToolText();

// The ReplayGain items, as both plug-ins write them: '----' items of these names, whose
// texts ("%0.2f dB" and "%0.6f") are formatted into 32-byte buffers. False when the value's
// text would not fit (no item is written then).
inline constexpr char ReplayGainTrackGainName[] = "replaygain_track_gain";
inline constexpr char ReplayGainTrackPeakName[] = "replaygain_track_peak";
bool FormatReplayGainText(char (&text)[32], float gainDb);
bool FormatReplayPeakText(char (&text)[32], float peak);
