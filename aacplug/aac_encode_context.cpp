/*
 * Makes and frees the record behind an encode handle: creation zeroes it and marks it unopened,
 * and destruction frees memory only.
 */
#include "aac_encode_context.h"

#include <cstdlib>

#include "riplbase.h"

AacEncodeContext* CreateAacEncodeContext()
{
    auto* context = static_cast<AacEncodeContext*>(std::calloc(1, sizeof(AacEncodeContext)));
    if (!context)
        return nullptr;
    // calloc leaves zero here, which is not the no-file value the other code tests for.
    context->adtsFile = INVALID_HANDLE_VALUE;
    // No audio may follow until the open has answered.
    context->openStatus = EncodeFileError;
    return context;
}

void DestroyAacEncodeContext(AacEncodeContext* context)
{
    if (!context)
        return;
    if (context->tagCopy)
        ID3Helper_Free(context->tagCopy);
    std::free(context->frameBuffer);
    std::free(context->outputBuffer);
    std::free(context);
}
