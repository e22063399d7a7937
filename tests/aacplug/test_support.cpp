#include "test_support.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace aactest {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "aacplug-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::path();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // AACPLUG_TEST_KEEP keeps the files for a look after a failure.
    if (!path_.empty() && !std::getenv("AACPLUG_TEST_KEEP")) {
        // A test may leave a folder without write permission behind.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                                ignored);
        }
        fs::remove_all(path_, ignored);
    }
}

fs::path PluginLibraryPath()
{
    return fs::path(AACPLUG_LIBRARY_PATH);
}

AacPlugin AacPlugin::Linked()
{
    return {AACPLUG_Initialize,     AACPLUG_GetFormatSize, AACPLUG_ReplayGain,
            AACPLUG_GetInputFormat, AACPLUG_InitCompress3, AACPLUG_Compress,
            AACPLUG_DeinitCompress};
}

namespace {

// The decorated name in the library that begins with the plain name's prefix.
std::map<std::string, std::string> DecoratedExports(const fs::path& library)
{
    std::map<std::string, std::string> byPlainName;
    const CommandResult listing = RunCommand("nm -D --defined-only " + Quote(library));
    std::istringstream lines(listing.output);
    std::string address, kind, symbol;
    while (lines >> address >> kind >> symbol) {
        const auto at = symbol.find("AACPLUG_");
        if (at == std::string::npos)
            continue;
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
    const auto found = names.find(plain);
    function = found == names.end()
                   ? nullptr
                   : reinterpret_cast<Function>(dlsym(library, found->second.c_str()));
}

}  // namespace

AacPlugin AacPlugin::LoadCopy(const fs::path& copyPath)
{
    fs::copy_file(PluginLibraryPath(), copyPath, fs::copy_options::overwrite_existing);
    // Kept loaded for the rest of the test program.
    void* library = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    AacPlugin plugin = {};
    if (!library)
        return plugin;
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

Tags::Tags() : tags_(ID3Helper_Create()) {}

Tags::~Tags()
{
    ID3Helper_Free(tags_);
}

Tags& Tags::Dword(const char* key, uint32_t value)
{
    ID3Helper_SetDword(tags_, key, value);
    return *this;
}

Tags& Tags::Str(const char* key, const char* text)
{
    ID3Helper_SetStr(tags_, key, text);
    return *this;
}

Tags& Tags::Binary(const char* key, const std::vector<uint8_t>& data)
{
    ID3Helper_SetBinary(tags_, key, data.data(), static_cast<uint32_t>(data.size()));
    return *this;
}

void FillFullTagSet(Tags& tags)
{
    tags.Dword("Meta_Enable", 1)
        .Dword("ID3V1_Enable", 1)
        .Dword("ID3V2_Enable", 1)
        .Dword("ID3V2_Enc", 3)
        .Dword("Number", 3)
        .Dword("Total_Tracks", 12)
        .Dword("Disc", 1)
        .Dword("Total_Discs", 2)
        .Dword("Compilation", 1)
        .Dword("Rating", 4)
        .Str("UTF8_Title", "Title \xc3\xa9t\xc3\xa9")
        .Str("UTF8_Artist", "Artist")
        .Str("UTF8_AlbumArtist", "Album Artist")
        .Str("UTF8_Album", "Album")
        .Str("UTF8_Category", "rock")
        .Str("UTF8_Comment", "Comment")
        .Str("UTF8_Lyrics", "La la la")
        .Str("UTF8_Year", "1999")
        .Str("UTF8_Copyright", "(C) Someone")
        .Str("UTF8_URL", "https://example.org/track")
        .Str("UTF8_EncodedBy", "Encoder Person")
        .Str("UTF8_Composer", "Composer")
        .Binary("Cover_Art", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9});
}

std::vector<float> Sine(uint32_t sampleRate, uint32_t channels, double seconds, double hz)
{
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
    if (format.size == 0)
        FillDefaultAacFormat(job.mode, &format);
    unsigned long sampleFormat = 0, channels = job.sourceChannels, rate = job.sourceRate, bits = 0;
    Tags emptyTags;
    ID3Helper* tags = job.tags ? job.tags : emptyTags.get();
    std::wstring path = Wide(base);
    void* handle = nullptr;
    result.open = plugin.initCompress(job.mode, path.data(), &format, &sampleFormat, &channels,
                                      &rate, &bits, tags, &handle);
    result.channels = channels;
    result.sampleRate = rate;
    if (result.open == EncodeOk) {
        result.input = Sine(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels),
                            job.seconds, job.hz);
        const auto* bytes = reinterpret_cast<const uint8_t*>(result.input.data());
        const std::size_t total = result.input.size() * sizeof(float);
        std::size_t at = 0;
        for (std::size_t piece = 0; at < total; ++piece) {
            std::size_t size = job.pieces[piece % job.pieces.size()];
            if (size > total - at)
                size = total - at;
            const int status = plugin.compress(job.mode, const_cast<uint8_t*>(bytes + at),
                                               static_cast<unsigned long>(size), handle);
            at += size;
            if (status != EncodeOk) {
                result.compress = status;
                break;
            }
        }
    }
    const bool finished = job.finished && result.open == EncodeOk && result.compress == EncodeOk;
    result.deinit = plugin.deinitCompress(job.mode, finished, handle, job.gainFlag, job.gain);
    return result;
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult result = {-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const fs::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::map<std::string, std::string> ProbeStream(const fs::path& file)
{
    std::map<std::string, std::string> facts;
    const CommandResult probe =
        RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
            "stream=codec_name,profile,sample_rate,channels,bit_rate -of default=noprint_wrappers=1 " +
            Quote(file));
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

std::vector<float> Decode(const fs::path& file, uint32_t channels, bool* ok)
{
    const CommandResult decoded = RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quote(file) +
                                      " -ac " + std::to_string(channels) + " -f f32le - 2>/dev/null");
    *ok = decoded.status == 0;
    std::vector<float> pcm(decoded.output.size() / sizeof(float));
    std::memcpy(pcm.data(), decoded.output.data(), pcm.size() * sizeof(float));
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
        const double r = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > best) {
            best = r;
            *lag = shift;
        }
    }
    return best;
}

namespace {

std::map<std::string, std::string> RunJudge(const std::string& script, const fs::path& file)
{
    std::map<std::string, std::string> facts;
    const CommandResult judged =
        RunCommand("/usr/bin/python3 " + Quote(fs::path(AACPLUG_JUDGES_DIR) / script) + " " + Quote(file));
    std::istringstream lines(judged.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "item<TAB>key<TAB>value" keeps its first two fields as the key.
        auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string key = line.substr(0, tab);
        std::string rest = line.substr(tab + 1);
        if (key == "item" || key == "raw") {
            const auto second = rest.find('\t');
            if (second == std::string::npos)
                continue;
            key += ":" + rest.substr(0, second);
            rest = rest.substr(second + 1);
        }
        facts[key] = rest;
    }
    facts["status"] = std::to_string(judged.status);
    return facts;
}

}  // namespace

std::map<std::string, std::string> Mp4Items(const fs::path& file)
{
    return RunJudge("mp4_items.py", file);
}

std::map<std::string, std::string> Id3Report(const fs::path& file)
{
    return RunJudge("id3_tags.py", file);
}

std::vector<uint8_t> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t ReadU32(const std::vector<uint8_t>& data, std::size_t offset)
{
    if (offset + 4 > data.size())
        return 0;
    return (uint32_t(data[offset]) << 24) | (uint32_t(data[offset + 1]) << 16) |
           (uint32_t(data[offset + 2]) << 8) | data[offset + 3];
}

uint16_t ReadU16(const std::vector<uint8_t>& data, std::size_t offset)
{
    if (offset + 2 > data.size())
        return 0;
    return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

namespace {

// Bytes between a box's header and its first child, for the boxes that hold children.
int ChildrenOffset(const std::string& type, const std::string& parent)
{
    static const char* const Plain[] = {"moov", "trak", "mdia", "minf", "stbl", "udta",
                                        "dinf", "edts", "ilst"};
    for (const char* plain : Plain) {
        if (type == plain)
            return 0;
    }
    if (type == "meta")
        return 4;
    if (type == "stsd")
        return 8;
    if (type == "mp4a")
        return 28;
    if (parent == "ilst")
        return 0;  // an item holds its 'data' (and 'mean', 'name') boxes
    return -1;
}

std::vector<Box> ParseRange(const std::vector<uint8_t>& data, std::size_t begin, std::size_t end,
                            const std::string& parent)
{
    std::vector<Box> boxes;
    std::size_t at = begin;
    while (at + 8 <= end) {
        Box box;
        uint64_t size = ReadU32(data, at);
        box.type.assign(reinterpret_cast<const char*>(&data[at + 4]), 4);
        std::size_t header = 8;
        if (size == 1) {
            size = (uint64_t(ReadU32(data, at + 8)) << 32) | ReadU32(data, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end)
            break;
        if (box.type == "uuid")
            header += 16;
        box.offset = at;
        box.size = static_cast<std::size_t>(size);
        box.payload = at + header;
        const int childrenOffset = ChildrenOffset(box.type, parent);
        if (childrenOffset >= 0)
            box.children = ParseRange(data, box.payload + childrenOffset, at + box.size, box.type);
        boxes.push_back(std::move(box));
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

}  // namespace

std::vector<Box> ParseBoxes(const std::vector<uint8_t>& data)
{
    return ParseRange(data, 0, data.size(), "");
}

const Box* FindBox(const std::vector<Box>& boxes, const std::string& dottedPath)
{
    const auto dot = dottedPath.find('.');
    const std::string first = dottedPath.substr(0, dot);
    for (const Box& box : boxes) {
        if (box.type == first)
            return dot == std::string::npos ? &box : FindBox(box.children, dottedPath.substr(dot + 1));
    }
    return nullptr;
}

Mp4Facts ReadMp4Facts(const fs::path& file)
{
    Mp4Facts facts;
    const std::vector<uint8_t> data = ReadFile(file);
    const std::vector<Box> boxes = ParseBoxes(data);
    if (const Box* ftyp = FindBox(boxes, "ftyp")) {
        facts.majorBrand.assign(reinterpret_cast<const char*>(&data[ftyp->payload]), 4);
        facts.minorVersion = ReadU32(data, ftyp->payload + 4);
        for (std::size_t at = ftyp->payload + 8; at + 4 <= ftyp->offset + ftyp->size; at += 4)
            facts.brands.emplace_back(reinterpret_cast<const char*>(&data[at]), 4);
    }
    if (const Box* iods = FindBox(boxes, "moov.iods")) {
        std::size_t at = iods->payload + 4;  // version and flags
        if (at < data.size() && (data[at] == 0x10 || data[at] == 0x02)) {
            ++at;
            while (at < data.size() && (data[at] & 0x80))
                ++at;
            ++at;  // last size byte
            at += 2;  // descriptor id and flags
            // OD, scene, audio, visual, graphics profile levels
            if (at + 2 < data.size())
                facts.audioProfileLevel = data[at + 2];
        }
    }
    if (const Box* mvhd = FindBox(boxes, "moov.mvhd"))
        facts.movieTimeScale = ReadU32(data, mvhd->payload + (data[mvhd->payload] == 1 ? 20 : 12));
    if (const Box* mdhd = FindBox(boxes, "moov.trak.mdia.mdhd"))
        facts.mediaTimeScale = ReadU32(data, mdhd->payload + (data[mdhd->payload] == 1 ? 20 : 12));
    if (const Box* stsz = FindBox(boxes, "moov.trak.mdia.minf.stbl.stsz"))
        facts.sampleCount = ReadU32(data, stsz->payload + 8);
    if (const Box* stts = FindBox(boxes, "moov.trak.mdia.minf.stbl.stts")) {
        const uint32_t entries = ReadU32(data, stts->payload + 4);
        for (uint32_t i = 0; i < entries && i < 1000; ++i)
            facts.timeToSample.emplace_back(ReadU32(data, stts->payload + 8 + 8 * i),
                                            ReadU32(data, stts->payload + 12 + 8 * i));
    }
    if (const Box* stss = FindBox(boxes, "moov.trak.mdia.minf.stbl.stss")) {
        facts.hasStss = true;
        facts.syncTableEntries = ReadU32(data, stss->payload + 4);
    }
    if (const Box* mp4a = FindBox(boxes, "moov.trak.mdia.minf.stbl.stsd.mp4a"))
        facts.entryChannels = ReadU16(data, mp4a->payload + 16);
    if (const Box* udta = FindBox(boxes, "moov.udta")) {
        for (const Box& child : udta->children)
            facts.udtaChildren.push_back(child.type);
    }
    return facts;
}

uint32_t CountAdtsFrames(const std::vector<uint8_t>& data, std::size_t start, std::size_t end)
{
    uint32_t frames = 0;
    std::size_t at = start;
    while (at + 7 <= end) {
        if (data[at] != 0xFF || (data[at + 1] & 0xF6) != 0xF0)
            return frames;
        const std::size_t length =
            ((data[at + 3] & 0x03) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5);
        if (length < 7 || at + length > end)
            return frames;
        ++frames;
        at += length;
    }
    return frames;
}

}  // namespace aactest
