/*
 * Gives the aacplug tests their ways to drive the plug-in and to read what it wrote. The entry
 * points come either from the linked library or from a freshly copied library file opened with
 * dlopen, whose C++-mangled exports are found through nm. Encode runs the call order initCompress,
 * then compress over a sine signal in pieces, then deinitCompress, passing through the job's tags
 * and ReplayGain pointers. Decode and BestCorrelation compare the decoded audio with the input.
 * FillFullTagSet, ReadMp4Facts, CountAdtsFrames, FrameText and FileNames supply the inputs and
 * facts that the tag, container and working-file checks compare.
 */
#include "test_support.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace aactest {

fs::path PluginLibraryPath()
{
    // The path is a build-time macro, and LoadCopy copies the library from it.
    return fs::path(AACPLUG_LIBRARY_PATH);
}

AacPlugin AacPlugin::Linked()
{
    // The entries are positional, so their order must match AacPlugin's members; it is the same
    // order LoadCopy binds them in.
    return {AACPLUG_Initialize,     AACPLUG_GetFormatSize, AACPLUG_ReplayGain,
            AACPLUG_GetInputFormat, AACPLUG_InitCompress3, AACPLUG_Compress,
            AACPLUG_DeinitCompress};
}

namespace {

// The decorated name in the library that begins with the plain name's prefix.
std::map<std::string, std::string> DecoratedExports(const fs::path& library)
{
    // Reads nm's dynamic symbol list as address, kind and name triples, and maps each plain
    // entry-point name to its mangled export.
    std::map<std::string, std::string> byPlainName;
    const testcommon::CommandResult listing =
        testcommon::RunCommand("nm -D --defined-only " + testcommon::Quote(library));
    std::istringstream lines(listing.output);
    std::string address, kind, symbol;
    while (lines >> address >> kind >> symbol) {
        const auto at = symbol.find("AACPLUG_");
        if (at == std::string::npos)
            continue;
        // Only C++-mangled names are kept; an export without the "_Z" prefix is skipped, and Bind
        // then leaves that entry null. The digits between "_Z" and the name give the name's
        // length. For example, "_Z18AACPLUG_InitializejPP10RIPLDRIVER" has the match at 4 and the
        // digits "18", which yields "AACPLUG_Initialize".
        if (symbol.compare(0, 2, "_Z") != 0 || at <= 2)
            continue;
        // The length prefix of the decorated name tells where the plain name ends.
        const std::string plain = symbol.substr(at, std::stoul(symbol.substr(2, at - 2)));
        byPlainName[plain] = symbol;
    }
    return byPlainName;
}

template <typename Function>
void Bind(void* library, const std::map<std::string, std::string>& names, const char* plain,
          Function& function)
{
    // A name that is missing from the map gives a null pointer rather than a lookup.
    const auto found = names.find(plain);
    function = found == names.end()
                   ? nullptr
                   : reinterpret_cast<Function>(dlsym(library, found->second.c_str()));
}

}  // namespace

AacPlugin AacPlugin::LoadCopy(const fs::path& copyPath)
{
    // Each test gets its own copy file, so dlopen sees a distinct path and loads a separate
    // instance. RTLD_LOCAL keeps its symbols out of global lookup. If loading fails, every entry
    // stays null.
    fs::copy_file(PluginLibraryPath(), copyPath, fs::copy_options::overwrite_existing);
    // Kept loaded for the rest of the test program.
    void* library = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    AacPlugin plugin = {};
    if (!library)
        return plugin;
    // The names are read from the copy just loaded, not from the original library.
    const auto names = DecoratedExports(copyPath);
    Bind(library, names, "AACPLUG_Initialize", plugin.initialize);
    Bind(library, names, "AACPLUG_GetFormatSize", plugin.getFormatSize);
    Bind(library, names, "AACPLUG_ReplayGain", plugin.replayGain);
    Bind(library, names, "AACPLUG_GetInputFormat", plugin.getInputFormat);
    Bind(library, names, "AACPLUG_InitCompress3", plugin.initCompress);
    Bind(library, names, "AACPLUG_Compress", plugin.compress);
    Bind(library, names, "AACPLUG_DeinitCompress", plugin.deinitCompress);
    return plugin;
}

void FillFullTagSet(testcommon::TagObject& tags)
{
    const std::pair<const char*, uint32_t> numbers[] = {
        {"Meta_Enable", 1}, {"ID3V1_Enable", 1},  {"ID3V2_Enable", 1}, {"ID3V2_Enc", 3},
        {"Number", 3},      {"Total_Tracks", 12}, {"Disc", 1},         {"Total_Discs", 2},
        {"Compilation", 1}, {"Rating", 4},
    };
    const std::pair<const char*, const char*> texts[] = {
        {"UTF8_Title", "Title \xc3\xa9t\xc3\xa9"},
        {"UTF8_Artist", "Artist"},
        {"UTF8_AlbumArtist", "Album Artist"},
        {"UTF8_Album", "Album"},
        {"UTF8_Category", "rock"},
        {"UTF8_Comment", "Comment"},
        {"UTF8_Lyrics", "La la la"},
        {"UTF8_Year", "1999"},
        {"UTF8_Copyright", "(C) Someone"},
        {"UTF8_URL", "https://example.org/track"},
        {"UTF8_EncodedBy", "Encoder Person"},
        {"UTF8_Composer", "Composer"},
    };
    for (const auto& [key, value] : numbers)
        tags.Dword(key, value);
    for (const auto& [key, text] : texts)
        tags.Str(key, text);
    // The cover bytes start with a JPEG signature and end with FF D9, which is why the covr item
    // gets the JPEG flags.
    tags.Binary("Cover_Art", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9});
}

std::vector<float> Sine(uint32_t sampleRate, uint32_t channels, double seconds, double hz)
{
    // The frame count is truncated: 0.3 s at 44100 Hz gives 13230 frames. Every channel of a frame
    // carries the same sample, interleaved.
    const std::size_t frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> pcm(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float value = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / sampleRate));
        for (uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = value;
    }
    return pcm;
}

std::wstring Wide(const fs::path& path)
{
    return path.wstring();
}

EncodeResult Encode(const AacPlugin& plugin, const fs::path& base, const EncodeJob& job)
{
    EncodeResult result;
    AacFormat format = job.format;
    // A format with a size of zero means the job gave none, so the mode's default is used.
    if (format.size == 0)
        FillDefaultAacFormat(job.mode, &format);
    // The channel count and rate go in as the job's source values, and initCompress may change
    // them through the pointers. The sine is built at the returned values.
    unsigned long sampleFormat = 0, channels = job.sourceChannels, rate = job.sourceRate, bits = 0;
    testcommon::TagObject emptyTags;
    // Without job tags, an empty tag object stands in. It lives until the end of Encode, past
    // deinit.
    ID3Helper* tags = job.tags ? job.tags : emptyTags.get();
    std::wstring path = Wide(base);
    void* handle = nullptr;
    result.open = plugin.initCompress(job.mode, path.data(), &format, &sampleFormat, &channels,
                                      &rate, &bits, tags, &handle);
    result.channels = channels;
    result.sampleRate = rate;
    if (result.open == EncodeOk) {
        result.input =
            Sine(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), job.seconds, job.hz);
        const auto* bytes = reinterpret_cast<const uint8_t*>(result.input.data());
        const std::size_t total = result.input.size() * sizeof(float);
        std::size_t at = 0;
        for (std::size_t piece = 0; at < total; ++piece) {
            // Piece sizes repeat cyclically, and the last piece is cut to what remains. For
            // example, pieces {1000} over 2500 bytes give 1000, 1000 and 500.
            std::size_t size = job.pieces[piece % job.pieces.size()];
            if (size > total - at)
                size = total - at;
            const int status = plugin.compress(job.mode, const_cast<uint8_t*>(bytes + at),
                                               static_cast<unsigned long>(size), handle);
            at += size;
            // The first failing status stops the feed and is recorded.
            if (status != EncodeOk) {
                result.compress = status;
                break;
            }
        }
    }
    // Deinit is called even when open or compress failed, but it is told the encode finished only
    // if the job asks for that and both stages returned EncodeOk.
    const bool finished = job.finished && result.open == EncodeOk && result.compress == EncodeOk;
    result.deinit = plugin.deinitCompress(job.mode, finished, handle, job.gainFlag, job.gain);
    return result;
}

std::vector<float> Decode(const fs::path& file, uint32_t channels, bool* ok)
{
    const testcommon::DecodeReport decoded =
        testcommon::Decode(file, "f32le", "-xerror -ac " + std::to_string(channels));
    *ok = decoded.status == 0;
    // The integer division drops any trailing partial float.
    std::vector<float> pcm(decoded.pcm.size() / sizeof(float));
    std::memcpy(pcm.data(), decoded.pcm.data(), pcm.size() * sizeof(float));
    return pcm;
}

double BestCorrelation(const std::vector<float>& input, const std::vector<float>& decoded,
                       uint32_t channels, std::size_t maxLag, std::size_t* lag)
{
    const std::size_t inputFrames = input.size() / channels;
    const std::size_t decodedFrames = decoded.size() / channels;
    // A window from the middle of the signal, away from both ends.
    const std::size_t start = inputFrames / 4;
    const std::size_t length = std::min<std::size_t>(2048, inputFrames / 2);
    double best = -1.0;
    *lag = 0;
    // Each shift from 0 to maxLag is tried until the shifted window would pass the end of the
    // decoded signal. If no shift fits, the result is -1 with a lag of 0.
    for (std::size_t shift = 0; shift <= maxLag; ++shift) {
        if (start + shift + length > decodedFrames)
            break;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = input[(start + i) * channels];
            const double y = decoded[(start + shift + i) * channels];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // This is normalised cross-correlation; a window with zero energy scores 0.
        const double r = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > best) {
            best = r;
            *lag = shift;
        }
    }
    return best;
}

std::string FrameText(const testcommon::JudgeReport& report, const std::string& fact,
                      const std::string& id)
{
    const testcommon::JudgeLine* frame = report.Where(fact, 0, id);
    // Field 2 of the first frame matching this fact and id holds its text, and an empty string is
    // returned if there is none.
    return frame ? frame->fields[2].text : std::string();
}

std::vector<std::string> FileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // Errors are ignored, so a missing folder yields an empty list; sorting makes the list order
    // fixed for comparison.
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Mp4Facts ReadMp4Facts(const fs::path& file)
{
    Mp4Facts facts;
    const std::vector<uint8_t> data = ReadBytes(file);
    const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
    if (const testcommon::Box* ftyp = testcommon::FindBox(boxes, "ftyp")) {
        facts.majorBrand.assign(reinterpret_cast<const char*>(&data[ftyp->payload]), 4);
        facts.minorVersion = testcommon::ReadU32(data, ftyp->payload + 4);
        // The compatible brands are 4-byte codes running from after the major brand and minor
        // version to the end of the box.
        for (std::size_t at = ftyp->payload + 8; at + 4 <= ftyp->offset + ftyp->size; at += 4)
            facts.brands.emplace_back(reinterpret_cast<const char*>(&data[at]), 4);
    }
    if (const testcommon::Box* iods = testcommon::FindBox(boxes, "moov.iods")) {
        std::size_t at = iods->payload + 4;  // version and flags
        // Accepts either descriptor tag 0x10 or 0x02. Size bytes with the 0x80 continuation bit
        // set are skipped, and the last size byte has that bit clear.
        if (at < data.size() && (data[at] == 0x10 || data[at] == 0x02)) {
            ++at;
            while (at < data.size() && (data[at] & 0x80))
                ++at;
            ++at;     // last size byte
            at += 2;  // descriptor id and flags
            // OD, scene, audio, visual, graphics profile levels
            if (at + 2 < data.size())
                facts.audioProfileLevel = data[at + 2];
        }
    }
    if (const testcommon::Box* mvhd = testcommon::FindBox(boxes, "moov.mvhd"))
        facts.movieTimeScale =
            testcommon::ReadU32(data, mvhd->payload + (data[mvhd->payload] == 1 ? 20 : 12));
    if (const testcommon::Box* mdhd = testcommon::FindBox(boxes, "moov.trak.mdia.mdhd"))
        facts.mediaTimeScale =
            testcommon::ReadU32(data, mdhd->payload + (data[mdhd->payload] == 1 ? 20 : 12));
    if (const testcommon::Box* stsz = testcommon::FindBox(boxes, "moov.trak.mdia.minf.stbl.stsz"))
        facts.sampleCount = testcommon::ReadU32(data, stsz->payload + 8);
    if (const testcommon::Box* stts = testcommon::FindBox(boxes, "moov.trak.mdia.minf.stbl.stts")) {
        const uint32_t entries = testcommon::ReadU32(data, stts->payload + 4);
        // Each entry is a count and a delta, 8 bytes apiece after the entry count. At most 1000
        // entries are read.
        for (uint32_t i = 0; i < entries && i < 1000; ++i)
            facts.timeToSample.emplace_back(testcommon::ReadU32(data, stts->payload + 8 + 8 * i),
                                            testcommon::ReadU32(data, stts->payload + 12 + 8 * i));
    }
    if (const testcommon::Box* stss = testcommon::FindBox(boxes, "moov.trak.mdia.minf.stbl.stss")) {
        facts.hasStss = true;
        facts.syncTableEntries = testcommon::ReadU32(data, stss->payload + 4);
    }
    if (const testcommon::Box* mp4a =
            testcommon::FindBox(boxes, "moov.trak.mdia.minf.stbl.stsd.mp4a"))
        facts.entryChannels = testcommon::ReadU16(data, mp4a->payload + 16);
    if (const testcommon::Box* udta = testcommon::FindBox(boxes, "moov.udta")) {
        for (const testcommon::Box& child : udta->children)
            facts.udtaChildren.push_back(child.type);
    }
    return facts;
}

uint32_t CountAdtsFrames(const std::vector<uint8_t>& data, std::size_t start, std::size_t end)
{
    uint32_t frames = 0;
    std::size_t at = start;
    while (at + 7 <= end) {
        // Mask 0xF6 checks the sync nibble and the zero layer bits, but ignores the version bit
        // and the protection bit. The count stops at the first position that is not a frame
        // header.
        if (data[at] != 0xFF || (data[at + 1] & 0xF6) != 0xF0)
            return frames;
        const std::size_t length =
            ((data[at + 3] & 0x03) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5);
        // A length below the 7-byte header is rejected so the walk always advances. A frame that
        // runs past the end is not counted.
        if (length < 7 || at + length > end)
            return frames;
        ++frames;
        at += length;
    }
    return frames;
}

}  // namespace aactest
