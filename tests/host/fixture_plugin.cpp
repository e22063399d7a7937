// A stand-in encoder plug-in for the host's tests. Built twice: with FIXTURE_AAC it
// exports aacplug's entry points (C++ names, EncoderMode first), otherwise lossplug's
// plain names. It records every call as a line in the file named by RIPL_FIXTURE_LOG
// and writes the PCM it receives to "<path>.pcm" (under "<path>.pcm.tmp" until a
// finished close; an abandoned close deletes it). As the real plug-ins do, it holds a lock
// on the working file while it writes, and its open fails with EncodeFileError, leaving
// the file alone, when another process holds it.
//
// The settings panel is the real plug-in's: the three panel entry points log the call
// and pass it on to libaacplug or liblossplug (REAL_PLUGIN_PATH), so the records the
// host stores and encodes with come from the panel as in the desktop host.
//
// Behaviour switches (environment):
//   RIPL_FIXTURE_OPEN_RESULT, RIPL_FIXTURE_COMPRESS_RESULT, RIPL_FIXTURE_DEINIT_RESULT
//   RIPL_FIXTURE_SLEEP_MS   sleep this long in each compress call
//   RIPL_FIXTURE_ADDRESS_SPACE_AT   "open" (a successful one) or "close-config": there,
//                           limit the process's address space to what it uses then plus
//                           RIPL_FIXTURE_ADDRESS_SPACE_EXTRA bytes, so that what the host
//                           allocates next runs out of memory
//   RIPL_FIXTURE_SIGNAL_IN_DEINIT   a finished close raises this signal before it gives
//                           the file its name, as an interrupt during the final pass would
//   RIPL_FIXTURE_CASE_BLIND   a finished close also links the file under its name in lower
//                           case, as a file system that ignores letter case shows it
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/address_space.h"
#include "riplbase.h"
#include "ripl_plugin.h"
#ifdef FIXTURE_AAC
#include "aacplug_exports.h"
#else
#include "lossplug_exports.h"
#endif

namespace {

std::mutex logMutex;

void Log(const char* format, ...)
{
    const char* path = std::getenv("RIPL_FIXTURE_LOG");
    if (!path)
        return;
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    std::lock_guard lock(logMutex);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

std::string WideToUtf8(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text) {
        const uint32_t c = uint32_t(*text);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The path with its file name's ASCII letters in lower case.
std::string LowerCaseName(std::string path)
{
    for (size_t i = path.rfind('/') + 1; i < path.size(); ++i)
        if (path[i] >= 'A' && path[i] <= 'Z')
            path[i] = char(path[i] - 'A' + 'a');
    return path;
}

// The real plug-in's entry point of that name, loaded on first use.
void* RealEntryPoint(const char* name)
{
    static void* library = dlopen(REAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}

std::string RecordText(const void* format)
{
    uint32_t w[5];
    std::memcpy(w, format, sizeof w);
    char text[96];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u", w[0], w[1], w[2], w[3], w[4]);
    return text;
}

void LogTags(const ID3Helper* tags)
{
    static const char* const dwords[] = {
        "Meta_Enable",  "ID3V1_Enable", "ID3V2_Enable", "ID3V2_Enc",   "Number",
        "Total_Tracks", "Disc",         "Total_Discs",  "Compilation", "Rating"};
    static const char* const texts[] = {"UTF8_Title",  "UTF8_Artist",    "UTF8_AlbumArtist",
                                        "UTF8_Album",  "UTF8_Category",  "UTF8_Comment",
                                        "UTF8_Lyrics", "UTF8_Year",      "UTF8_Copyright",
                                        "UTF8_URL",    "UTF8_EncodedBy", "UTF8_Composer"};
    for (const char* key : dwords)
        Log("tag %s=%u", key, ID3Helper_GetDword(tags, key));
    for (const char* key : texts)
        if (const char* value = ID3Helper_GetStr(tags, key))
            Log("tag %s=%s", key, value);
    for (const char* key : {"TrackGain", "TrackPeak"}) {
        const float value = ID3Helper_GetFloat(tags, key);
        if (!ID3Helper_IsNaN(value))
            Log("tag %s=%.6f", key, double(value));
    }
    uint32_t size = 0;
    if (uint8_t* cover = ID3Helper_GetBinary(tags, "Cover_Art", &size)) {
        Log("tag Cover_Art=%u bytes", size);
        ID3Helper_FreeBinary(cover);
    }
}

void LimitAddressSpaceAt(const char* call)
{
    const char* at = std::getenv("RIPL_FIXTURE_ADDRESS_SPACE_AT");
    if (!at || std::strcmp(at, call) != 0)
        return;
    const char* extraText = std::getenv("RIPL_FIXTURE_ADDRESS_SPACE_EXTRA");
    const unsigned long long extra = extraText ? std::strtoull(extraText, nullptr, 10) : 0;
    testcommon::LimitAddressSpace(extra);
}

struct Encode {
    std::string tempPath, finalPath;
    FILE* file = nullptr;
    int mode = 0;
};

void Negotiate(int family, const void* format, unsigned long* sampleFormat, unsigned long* channels,
               unsigned long* sampleRate, unsigned long* bits)
{
    uint32_t w[5];
    std::memcpy(w, format, sizeof w);
    if (family == 0) {  // the AAC family: float, 1 or 2 channels, 32/44.1/48 kHz
        const uint32_t mode = w[4];
        if (*channels == 1)
            *channels = (mode == 4 || mode == 8) ? 2 : 1;
        else
            *channels = mode == 2 ? 1 : 2;
        const unsigned long r = *sampleRate;
        *sampleRate = r % 4000 ? 44100 : r > 32000 ? 48000 : 32000;
        *sampleFormat = SampleFormatFloat;
        *bits = 32;
    } else {  // the lossless family: 16-bit stereo, the record's rate or the proposal
        *sampleFormat = SampleFormatInteger;
        *channels = 2;
        *bits = 16;
        if (w[3])
            *sampleRate = w[3];
    }
}

int Open(int family, int mode, wchar_t* path, void* format, unsigned long* sampleFormat,
         unsigned long* channels, unsigned long* sampleRate, unsigned long* bits, ID3Helper* tags,
         void** handle)
{
    const unsigned long proposedChannels = *channels, proposedRate = *sampleRate;
    Negotiate(family, format, sampleFormat, channels, sampleRate, bits);
    auto* encode = new Encode;
    encode->mode = mode;
    *handle = encode;
    const std::string base = WideToUtf8(path);
    Log("InitCompress3 mode=%d path=%s record=%s proposal=%lu,%lu answer=%lu,%lu,%lu,%lu", mode,
        base.c_str(), RecordText(format).c_str(), proposedChannels, proposedRate, *sampleFormat,
        *channels, *sampleRate, *bits);
    LogTags(tags);
    const int result = EnvInt("RIPL_FIXTURE_OPEN_RESULT", EncodeOk);
    if (result != EncodeOk)
        return result;
    encode->tempPath = base + ".pcm.tmp";
    encode->finalPath = base + ".pcm";
    // Truncated only once the lock is taken: another encode's file is left as it is.
    const int fd = open(encode->tempPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return EncodeFileError;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return EncodeFileError;
    }
    encode->file = fdopen(fd, "wb");
    if (!encode->file) {
        close(fd);
        return EncodeFileError;
    }
    LimitAddressSpaceAt("open");
    return EncodeOk;
}

int Compress(int mode, void* pcm, unsigned long bytes, void* handle)
{
    auto* encode = static_cast<Encode*>(handle);
    Log("Compress mode=%d bytes=%lu", mode, bytes);
    if (const int ms = EnvInt("RIPL_FIXTURE_SLEEP_MS", 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (encode->file && bytes)
        std::fwrite(pcm, 1, bytes, encode->file);
    return EnvInt("RIPL_FIXTURE_COMPRESS_RESULT", EncodeOk);
}

int Close(int mode, bool finished, void* handle, bool* gainFlag, RIPLREPLAYGAIN* gain)
{
    if (gain)
        Log("DeinitCompress mode=%d finished=%d flag=%d gain=%.2f peak=%.6f", mode, int(finished),
            gainFlag ? int(*gainFlag) : -1, double(gain->trackGain), double(gain->trackPeak));
    else
        Log("DeinitCompress mode=%d finished=%d flag=%s gain=none", mode, int(finished),
            gainFlag ? (*gainFlag ? "1" : "0") : "none");
    auto* encode = static_cast<Encode*>(handle);
    if (!encode)
        return EncodeOk;
    if (encode->file) {
        if (finished)
            if (const int signal = EnvInt("RIPL_FIXTURE_SIGNAL_IN_DEINIT", 0))
                std::raise(signal);
        // The name is given while the lock is held; closing releases it.
        std::fflush(encode->file);
        if (finished) {
            std::rename(encode->tempPath.c_str(), encode->finalPath.c_str());
            if (EnvInt("RIPL_FIXTURE_CASE_BLIND", 0))
                link(encode->finalPath.c_str(), LowerCaseName(encode->finalPath).c_str());
        } else
            std::remove(encode->tempPath.c_str());
        std::fclose(encode->file);
    }
    delete encode;
    return finished ? EnvInt("RIPL_FIXTURE_DEINIT_RESULT", EncodeOk) : EncodeOk;
}

#ifdef FIXTURE_AAC
const char16_t* const Descriptions[10] = {u"fixture 0", u"fixture 1", u"fixture 2", u"fixture 3",
                                          u"fixture 4", u"fixture 5", u"fixture 6", u"fixture 7",
                                          u"fixture 8", u"fixture 9"};
RIPLDRIVER Drivers[10];
#else
RIPLDRIVER Driver{u"lossless fixture \u00e9", u".pcm"};
#endif

}  // namespace

#ifdef FIXTURE_AAC
bool AACPLUG_Initialize(EncoderMode mode, RIPLDRIVER** driver)
{
    Log("Initialize mode=%d", int(mode));
    Drivers[mode] = {Descriptions[mode], u".pcm"};
    *driver = &Drivers[mode];
    return true;
}
unsigned long AACPLUG_GetFormatSize(EncoderMode mode)
{
    Log("GetFormatSize mode=%d", int(mode));
    return 20;
}
bool AACPLUG_ReplayGain(EncoderMode mode)
{
    return mode == 4 || mode == 5;
}
void AACPLUG_OpenConfig(EncoderMode mode, HWND parent, void** panel, void* stored, HFONT font,
                        int dpi)
{
    Log("OpenConfig mode=%d stored=%s dpi=%d font=%s parent=%s", int(mode),
        stored ? RecordText(stored).c_str() : "none", dpi, font ? "yes" : "none",
        parent ? "yes" : "none");
    using Fn = decltype(&AACPLUG_OpenConfig);
    reinterpret_cast<Fn>(
        RealEntryPoint("_Z18AACPLUG_OpenConfig11EncoderModeP6HWND__PPvS2_P7HFONT__i"))(
        mode, parent, panel, stored, font, dpi);
}
void AACPLUG_GetFormat(EncoderMode mode, void* panel, void* format)
{
    using Fn = decltype(&AACPLUG_GetFormat);
    reinterpret_cast<Fn>(RealEntryPoint("_Z17AACPLUG_GetFormat11EncoderModePvS0_"))(mode, panel,
                                                                                    format);
    Log("GetFormat mode=%d record=%s", int(mode), RecordText(format).c_str());
}
void AACPLUG_CloseConfig(EncoderMode mode, void* panel)
{
    Log("CloseConfig mode=%d", int(mode));
    using Fn = decltype(&AACPLUG_CloseConfig);
    reinterpret_cast<Fn>(RealEntryPoint("_Z19AACPLUG_CloseConfig11EncoderModePv"))(mode, panel);
    LimitAddressSpaceAt("close-config");
}
void AACPLUG_GetInputFormat(EncoderMode mode, void* format, unsigned long* sampleFormat,
                            unsigned long* channels, unsigned long* sampleRate, unsigned long* bits)
{
    const unsigned long c = *channels, r = *sampleRate;
    Negotiate(0, format, sampleFormat, channels, sampleRate, bits);
    Log("GetInputFormat mode=%d record=%s proposal=%lu,%lu answer=%lu,%lu,%lu,%lu", int(mode),
        RecordText(format).c_str(), c, r, *sampleFormat, *channels, *sampleRate, *bits);
}
int AACPLUG_InitCompress3(EncoderMode mode, wchar_t* path, void* format,
                          unsigned long* sampleFormat, unsigned long* channels,
                          unsigned long* sampleRate, unsigned long* bits, ID3Helper* tags,
                          void** handle)
{
    return Open(0, int(mode), path, format, sampleFormat, channels, sampleRate, bits, tags, handle);
}
int AACPLUG_Compress(EncoderMode mode, void* pcm, unsigned long bytes, void* handle)
{
    return Compress(int(mode), pcm, bytes, handle);
}
int AACPLUG_DeinitCompress(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                           RIPLREPLAYGAIN* gain)
{
    return Close(int(mode), finished, handle, gainFlag, gain);
}
#else
extern "C" {
bool RIPL_Initialize(RIPLDRIVER** driver)
{
    Log("Initialize mode=0");
    *driver = &Driver;
    return true;
}
unsigned long RIPL_GetFormatSize(void)
{
    Log("GetFormatSize mode=0");
    return 20;
}
void RIPL_OpenConfig(HWND parent, void** panel, void* stored, HFONT font, int dpi)
{
    Log("OpenConfig mode=0 stored=%s dpi=%d font=%s parent=%s",
        stored ? RecordText(stored).c_str() : "none", dpi, font ? "yes" : "none",
        parent ? "yes" : "none");
    using Fn = decltype(&RIPL_OpenConfig);
    reinterpret_cast<Fn>(RealEntryPoint("RIPL_OpenConfig"))(parent, panel, stored, font, dpi);
}
void RIPL_GetFormat(void* panel, void* format)
{
    using Fn = decltype(&RIPL_GetFormat);
    reinterpret_cast<Fn>(RealEntryPoint("RIPL_GetFormat"))(panel, format);
    Log("GetFormat mode=0 record=%s", RecordText(format).c_str());
}
void RIPL_CloseConfig(void* panel)
{
    Log("CloseConfig mode=0");
    using Fn = decltype(&RIPL_CloseConfig);
    reinterpret_cast<Fn>(RealEntryPoint("RIPL_CloseConfig"))(panel);
    LimitAddressSpaceAt("close-config");
}
void RIPL_GetInputFormat(void* format, unsigned long* sampleFormat, unsigned long* channels,
                         unsigned long* sampleRate, unsigned long* bits)
{
    const unsigned long c = *channels, r = *sampleRate;
    Negotiate(1, format, sampleFormat, channels, sampleRate, bits);
    Log("GetInputFormat mode=0 record=%s proposal=%lu,%lu answer=%lu,%lu,%lu,%lu",
        RecordText(format).c_str(), c, r, *sampleFormat, *channels, *sampleRate, *bits);
}
int RIPL_InitCompress3(wchar_t* path, void* format, unsigned long* sampleFormat,
                       unsigned long* channels, unsigned long* sampleRate, unsigned long* bits,
                       ID3Helper* tags, void** handle)
{
    return Open(1, 0, path, format, sampleFormat, channels, sampleRate, bits, tags, handle);
}
int RIPL_Compress(void* pcm, unsigned long bytes, void* handle)
{
    return Compress(0, pcm, bytes, handle);
}
int RIPL_DeinitCompress(bool finished, void* handle)
{
    return Close(0, finished, handle, nullptr, nullptr);
}
}
#endif
