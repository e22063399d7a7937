#include "start_tags.h"

#include "drivers_and_tables.h"
#include "tagforge.h"
#include "track_items.h"

namespace {

// EncodeOk when the tag is written whole or there is none to write. A render that failed
// (a negative size) ends the open as a write that failed does, or as memory running out
// when that is what tagforge says: never a file without the tag it was given.
EncodeStatus WriteId3v2Tag(HANDLE file, const ID3Helper* tags, int encoding)
{
    int size = 0;
    char* buffer = nullptr;
    if (RenderID3(tags, encoding, &size, &buffer) == 0)
        return EncodeOk;
    EncodeStatus result = EncodeOk;
    if (size == Id3RenderOutOfMemory) {
        result = EncodeOutOfMemory;
    } else if (size < 0 || (size > 0 && !buffer)) {
        result = EncodeWriteError;
    } else if (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, buffer, static_cast<DWORD>(size), &written, nullptr) ||
            written != static_cast<DWORD>(size))
            result = EncodeWriteError;
    }
    RenderID3_FreeBuffer(buffer);
    return result;
}

}  // namespace

EncodeStatus WriteStartTags(EncoderMode mode, AacEncodeContext* context, const ID3Helper* tags,
                            bool id3v2, int id3v2Encoding)
{
    if (IsAdtsMode(mode))
        return id3v2 ? WriteId3v2Tag(context->adtsFile, tags, id3v2Encoding) : EncodeOk;
    // Reads "Meta_Enable" itself and writes nothing when it is 0.
    WriteTrackItems(context->mp4File, tags, TagReplayGain::Omit);
    return EncodeOk;
}
