#include "start_tags.h"

#include "drivers_and_tables.h"
#include "tagforge.h"
#include "track_items.h"

namespace {

bool WriteId3v2Tag(HANDLE file, const ID3Helper* tags, int encoding)
{
    int size = 0;
    char* buffer = nullptr;
    if (RenderID3(tags, encoding, &size, &buffer) == 0)
        return true;
    bool whole = size >= 0;
    if (whole && size > 0) {
        DWORD written = 0;
        whole = WriteFile(file, buffer, static_cast<DWORD>(size), &written, nullptr) &&
                written == static_cast<DWORD>(size);
    }
    RenderID3_FreeBuffer(buffer);
    return whole;
}

}  // namespace

int WriteStartTags(EncoderMode mode, AacEncodeContext* context, const ID3Helper* tags, bool id3v2,
                   int id3v2Encoding)
{
    if (IsAdtsMode(mode)) {
        if (id3v2 && !WriteId3v2Tag(context->adtsFile, tags, id3v2Encoding))
            return EncodeWriteError;
        return EncodeOk;
    }
    // Reads "Meta_Enable" itself and writes nothing when it is 0.
    WriteTrackItems(context->mp4File, tags, TagReplayGain::Omit);
    return EncodeOk;
}
