#include "end_metadata.h"

#include <cstring>

#include "dp4pcmeta/dp4pcmeta.h"
#include "drivers_and_tables.h"
#include "mp4.h"
#include "riplbase.h"
#include "track_items.h"

const char PulseApplicationText[] = "Tolvana v15.3";

namespace {

const char ReplayGainOwner[] = "org.hydrogenaudio.replaygain";
const char ReplayGainOriginatorCode[] = "011011000000";

constexpr int UuidBoxCapacity = 4096;
constexpr int UuidBoxHeaderBytes = 24;  // size, 'uuid', 16-byte extended type

void WriteReplayGainItems(EncoderMode mode, AacEncodeContext* context, bool* gainFlag,
                          RIPLREPLAYGAIN* gain)
{
    if (IsDolbyPulseMode(mode))
        gain->trackGain = ReplayGain_RoundAndLimit(gain->trackGain);
    *gainFlag = false;
    // The three items stand together: a value without a text (not a number, infinite, or
    // too large) leaves out all of them rather than an originator code without values.
    char gainText[32];
    char peakText[32];
    if (!FormatReplayGainText(gainText, gain->trackGain) ||
        !FormatReplayPeakText(peakText, gain->trackPeak))
        return;
    WriteFreeFormText(context->mp4File, "replaygain_originator_code", ReplayGainOriginatorCode,
                      ReplayGainOwner);
    WriteFreeFormText(context->mp4File, ReplayGainTrackGainName, gainText, ReplayGainOwner);
    WriteFreeFormText(context->mp4File, ReplayGainTrackPeakName, peakText, ReplayGainOwner);
}

void StorePulseBox(AacEncodeContext* context, const RIPLREPLAYGAIN& gain)
{
    const PulseMetadata metadata = {context->encoderDelay, gain.trackGain, gain.trackPeak, 0, 0};
    if (DP4PCMETA_SetMetadata(context->metadataHandle, &context->config, &metadata,
                              HeAacEncoderGetVersion()) != 0)
        return;
    uint8_t box[UuidBoxCapacity];
    int size = 0;
    if (DP4PCMETA_GetUdtaUuidAtom(context->metadataHandle, box, UuidBoxCapacity, &size) != 0)
        return;
    // A size outside the header and the buffer has no sound reading: no box then.
    if (size < UuidBoxHeaderBytes || size > UuidBoxCapacity)
        return;
    // Result ignored: a box the library refuses (it checks the file is open for writing) is
    // missing metadata only; the host's audio and items are still finished. A box it cannot
    // store for lack of memory fails the file's close, as an item does.
    MP4AddUdtaUuid(context->mp4File, box + 8, box + UuidBoxHeaderBytes,
                   static_cast<uint32_t>(size - UuidBoxHeaderBytes));
}

}  // namespace

void OpenPulseMetadata(AacEncodeContext* context)
{
    int handle = 0;
    if (DP4PCMETA_Open(&handle, PulseApplicationText) == 0)
        context->metadataHandle = handle;
    else
        context->metadataHandle = 0;
}

void FeedPulseMetadata(AacEncodeContext* context, const uint8_t* accessUnit, uint32_t bytes)
{
    if (context->metadataHandle != 0)
        DP4PCMETA_FeedFrame(context->metadataHandle, accessUnit, static_cast<int>(bytes));
}

void WriteEndOfEncodeMetadata(EncoderMode mode, AacEncodeContext* context, bool* gainFlag,
                              RIPLREPLAYGAIN* gain)
{
    // The box needs moov.udta, which the ReplayGain items have just created.
    const bool haveGain = gainFlag != nullptr && gain != nullptr;
    if (!IsAdtsMode(mode) && haveGain)
        WriteReplayGainItems(mode, context, gainFlag, gain);

    if (context->metadataHandle != 0) {
        if (haveGain)
            StorePulseBox(context, *gain);
        DP4PCMETA_Close(&context->metadataHandle);
        context->metadataHandle = 0;
    }
}
