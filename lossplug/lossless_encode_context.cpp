/*
 * Allocates and frees the per-encode record. The zeroed allocation leaves counters, flags and
 * pointers empty, and the file and track get their invalid values. The open status starts as a
 * failure, so compress refuses audio until the open has answered.
 */
#include "lossless_encode_context.h"

#include <cstdlib>

LosslessEncodeContext* CreateLosslessEncodeContext()
{
    auto* context =
        static_cast<LosslessEncodeContext*>(std::calloc(1, sizeof(LosslessEncodeContext)));
    if (!context)
        return nullptr;
    context->mp4File = MP4_INVALID_FILE_HANDLE;
    context->track = MP4_INVALID_TRACK_ID;
    // No audio may follow until the open has answered.
    context->openStatus = EncodeFileError;
    return context;
}

void DestroyLosslessEncodeContext(LosslessEncodeContext* context)
{
    if (!context)
        return;
    AlacEncoderStateFree(context->codec.encoderState);
    std::free(context->outputBuffer);
    std::free(context->blockBuffer);
    std::free(context);
}
