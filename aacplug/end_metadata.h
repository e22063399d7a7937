// What an AAC encode learns only at its end: the ReplayGain items of the MPEG-4 choices
// and, in the two Dolby Pulse choices, Dolby's metadata box under moov.udta. Also every
// other call of Dolby's metadata library, from the open and the frame loop.
#pragma once

#include <cstdint>

#include "aac_encode_context.h"
#include "aacplug_exports.h"

// The application text Dolby's library is opened with.
extern const char PulseApplicationText[];

// Opens the metadata library into the context (Dolby Pulse choices); a failure leaves 0.
void OpenPulseMetadata(AacEncodeContext* context);
// Hands one encoded access unit to the metadata library when the encode has a handle.
void FeedPulseMetadata(AacEncodeContext* context, const uint8_t* accessUnit, uint32_t bytes);
// The ReplayGain items and the Dolby box, written into the still open file; closes the
// metadata handle. Runs whether or not the encode finished.
void WriteEndOfEncodeMetadata(EncoderMode mode, AacEncodeContext* context, bool* gainFlag,
                              RIPLREPLAYGAIN* gain);
