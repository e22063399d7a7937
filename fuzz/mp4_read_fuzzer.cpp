// Feeds arbitrary bytes to MP4Read and MP4Optimize, as the plug-ins' temporary
// files would reach them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "mp4.h"
#include "mp4_alac.h"

namespace {

std::string ScratchName(const char* suffix)
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/mp4fuzz-" + std::to_string(getpid()) + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = ScratchName(".in");
    static const std::string output = ScratchName(".out");
    static const std::string again = ScratchName(".again");
    static const bool registered = (MP4RegisterAlacSampleEntry(), true);
    (void)registered;

    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    MP4Close(MP4Read(input.c_str()));
    if (MP4Optimize(input.c_str(), output.c_str())) {
        // What the pass writes must read back.
        MP4FileHandle read = MP4Read(output.c_str());
        if (!read)
            __builtin_trap();
        MP4Close(read);
        // The pass's own output goes through the pass again. Its bytes may still change
        // once: a handler name without its terminator is read as a text and written back
        // with one, and that form can then read as a counted name.
        if (!MP4Optimize(output.c_str(), again.c_str()))
            __builtin_trap();
        read = MP4Read(again.c_str());
        if (!read)
            __builtin_trap();
        MP4Close(read);
    }
    std::remove(output.c_str());
    std::remove(again.c_str());
    return 0;
}
