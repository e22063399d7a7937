// tagforge's ID3 tags of a tag object, read back by mutagen.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "common/tag_object.h"
#include "riplbase.h"
#include "tagforge.h"
#include "mp4_genres.h"
#include "tagforge_judge.h"
#include "common/temp_folder.h"

namespace {

// A binary value given as the bytes of a string.
std::vector<uint8_t> Octets(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string Rendered(const testcommon::TagObject& object, int encoding)
{
    int size = -1;
    char* buffer = nullptr;
    if (!RenderID3(object.get(), encoding, &size, &buffer))
        return std::string();
    std::string tag(buffer, static_cast<size_t>(size));
    RenderID3_FreeBuffer(buffer);
    return tag;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A few bytes standing in for the ADTS stream after the tag.
const std::string AdtsAudio =
    std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(64, '\x21');

}  // namespace

// Texts ISO-8859-1 can hold (L) and texts it cannot (W).
testcommon::TagObject& FillEveryKey(testcommon::TagObject& object)
{
    return object.Dword("Number", 7)
        .Dword("Total_Tracks", 12)
        .Dword("Disc", 1)
        .Dword("Total_Discs", 2)
        .Dword("Compilation", 1)
        .Str(
            "UTF8_Title",
            "Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9d\x84\x9e")  // W, with a character beyond 16 bits
        .Str("UTF8_Artist", "Bj\xc3\xb6rk")                           // L
        .Str("UTF8_AlbumArtist", "Sigur R\xc3\xb3s")                  // L
        .Str("UTF8_Album", "\xc3\x86gir")                             // L
        .Str("UTF8_Category", "Hard Rock")                            // L
        .Str("UTF8_Comment", "Ripped \xe2\x80\x93 verified")          // W
        .Str("UTF8_Lyrics", "Line one\nLine \xc3\xbe")                // L
        .Str("UTF8_Year", "1999-12-31")
        .Str("UTF8_Copyright", "\xc2\xa9 1999 Label")  // L
        .Str("UTF8_URL", "https://example.org/caf\xc3\xa9")
        .Str("UTF8_EncodedBy", "Tolvana")
        .Str("UTF8_Composer", "Dvo\xc5\x99\xc3\xa1k")  // W
        .Dword("Rating", 3)
        .Binary("Cover_Art", Octets(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) +
                                    std::string(3000, '\x5A')));
}

struct EncodingCase {
    int encoding;
    const char* version;
    char latin;  // encoding byte of frames whose text ISO-8859-1 holds
    char wide;   // encoding byte of frames whose text it does not
};

class RenderEachEncoding : public ::testing::TestWithParam<EncodingCase> { };

TEST_P(RenderEachEncoding, EveryKeyReadsBackThroughMutagen)
{
    const EncodingCase c = GetParam();
    testcommon::TagObject object;
    FillEveryKey(object);
    const std::string tag = Rendered(object, c.encoding);
    ASSERT_FALSE(tag.empty());
    ASSERT_EQ(tag.compare(0, 3, "ID3"), 0);
    EXPECT_EQ(tag[3], c.version[2] - '0');

    testcommon::TempFolder folder;
    const auto path = folder.path() / "track.aac";
    WriteBytes(path, tag + AdtsAudio);
    const std::string L(1, c.latin), W(1, c.wide);
    std::set<std::string> expected = {
        std::string("version\t") + c.version,
        "TRCK\tenc=" + L + "\t'7/12'",
        "TPOS\tenc=" + L + "\t'1/2'",
        "TCMP\tenc=" + L + "\t'1'",
        "TIT2\tenc=" + W + "\t'Caf\\xe9 \\u6771\\u4eac \\U0001d11e'",
        "TPE1\tenc=" + L + "\t'Bj\\xf6rk'",
        "TPE2\tenc=" + L + "\t'Sigur R\\xf3s'",
        "TALB\tenc=" + L + "\t'\\xc6gir'",
        "COMM\tenc=" + W + "\tlang=XXX\tdesc=''\t'Ripped \\u2013 verified'",
        "USLT\tenc=" + L + "\tlang=XXX\tdesc=''\t'Line one\\nLine \\xfe'",
        "TCOP\tenc=" + L + "\t'\\xa9 1999 Label'",
        "WXXX\tenc=" + L + "\tdesc=''\t'https://example.org/caf%C3%A9'",
        "TENC\tenc=" + L + "\t'Tolvana'",
        "TCOM\tenc=" + W + "\t'Dvo\\u0159\\xe1k'",
        "POPM\temail='Windows Media Player 9 Series'\trating=128\tcount=0",
        "APIC\tenc=" + L +
            "\tmime=image/"
            "jpeg\ttype=3\tdesc=''\tsize=3011\tsha1=804076d68d97095f0db9196dcac90ecc793a9c41",
    };
    if (std::string(c.version) == "2.4") {
        expected.insert("TCON\tenc=" + L + "\t'Hard Rock'");
        expected.insert("TDRC\tenc=" + L + "\t'1999-12-31'");
    } else {
        // ID3v2.3 has no recording time: year, then day and month.
        expected.insert("TCON\tenc=0\t'Hard Rock'");
        expected.insert("TYER\tenc=0\t'1999'");
        expected.insert("TDAT\tenc=0\t'3112'");
    }
    EXPECT_EQ(MutagenLines("v2", path.string()), expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RenderEachEncoding,
                         ::testing::Values(EncodingCase{Id3EncodingLatin1, "2.3", '0', '1'},
                                           EncodingCase{Id3EncodingUtf16, "2.3", '1', '1'},
                                           EncodingCase{Id3EncodingUtf8, "2.4", '3', '3'}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                             return std::string("Encoding") + std::to_string(info.param.encoding);
                         });

TEST(RenderID3, NothingToRenderGivesNoTag)
{
    struct Case {
        const char* what;
        std::function<void(testcommon::TagObject&)> fill;
    };
    const Case cases[] = {
        {"an empty tag object", [](testcommon::TagObject&) {}},
        {"only the switches",
         [](testcommon::TagObject& o) {
             o.Dword("Meta_Enable", 1)
                 .Dword("ID3V2_Enable", 1)
                 .Dword("ID3V1_Enable", 1)
                 .Dword("ID3V2_Enc", 3);
         }},
        {"totals without numbers",
         [](testcommon::TagObject& o) {
             o.Dword("Number", 0).Dword("Total_Tracks", 12).Dword("Total_Discs", 2);
         }},
        {"zero rating and compilation",
         [](testcommon::TagObject& o) { o.Dword("Rating", 0).Dword("Compilation", 0); }},
        {"empty texts",
         [](testcommon::TagObject& o) {
             for (const char* key :
                  {"UTF8_Title", "UTF8_Artist", "UTF8_AlbumArtist", "UTF8_Album", "UTF8_Category",
                   "UTF8_Comment", "UTF8_Lyrics", "UTF8_Year", "UTF8_Copyright", "UTF8_URL",
                   "UTF8_EncodedBy", "UTF8_Composer"})
                 o.Str(key, "");
         }},
        {"an empty cover", [](testcommon::TagObject& o) { o.Binary("Cover_Art", Octets("")); }},
        {"floats only", [](testcommon::TagObject& o) { o.Float("TrackGain", -6.5f); }},
    };
    for (const Case& c : cases) {
        testcommon::TagObject object;
        c.fill(object);
        for (int encoding : {0, 1, 3}) {
            int size = -1;
            char* buffer = reinterpret_cast<char*>(&size);
            EXPECT_EQ(RenderID3(object.get(), encoding, &size, &buffer), 0) << c.what;
            EXPECT_EQ(size, 0) << c.what;
            EXPECT_EQ(buffer, nullptr) << c.what;
        }
    }
}

TEST(RenderID3, RefusesWhatItCannotRender)
{
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    int size = -1;
    char* buffer = nullptr;
    for (int encoding : {-1, 4, 7, 255}) {
        EXPECT_EQ(RenderID3(object.get(), encoding, &size, &buffer), 0) << encoding;
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_EQ(RenderID3(nullptr, 3, &size, &buffer), 0);
    EXPECT_EQ(RenderID3(object.get(), 3, nullptr, &buffer), 0);
    EXPECT_EQ(RenderID3(object.get(), 3, &size, nullptr), 0);
    RenderID3_FreeBuffer(nullptr);
}

TEST(RenderID3, SingleKeysAndTheirFrames)
{
    struct Case {
        int encoding;
        std::function<void(testcommon::TagObject&)> fill;
        std::set<std::string> frames;  // besides the version line
    };
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";
    const std::string gif = "GIF89a....";
    const Case cases[] = {
        {3,
         [](testcommon::TagObject& o) { o.Dword("Number", 3).Dword("Total_Tracks", 0); },
         {"TRCK\tenc=3\t'3'"}},
        {3, [](testcommon::TagObject& o) { o.Dword("Disc", 2); }, {"TPOS\tenc=3\t'2'"}},
        {1,
         [](testcommon::TagObject& o) { o.Dword("Disc", 65536).Dword("Total_Discs", 70000); },
         {"TPOS\tenc=1\t'65536/70000'"}},
        {3, [](testcommon::TagObject& o) { o.Dword("Compilation", 2); }, {"TCMP\tenc=3\t'1'"}},
        {3,
         [](testcommon::TagObject& o) { o.Dword("Rating", 1); },
         {"POPM\temail='Windows Media Player 9 Series'\trating=1\tcount=0"}},
        {3,
         [](testcommon::TagObject& o) { o.Dword("Rating", 2); },
         {"POPM\temail='Windows Media Player 9 Series'\trating=64\tcount=0"}},
        {0,
         [](testcommon::TagObject& o) { o.Dword("Rating", 4); },
         {"POPM\temail='Windows Media Player 9 Series'\trating=196\tcount=0"}},
        {1,
         [](testcommon::TagObject& o) { o.Dword("Rating", 5); },
         {"POPM\temail='Windows Media Player 9 Series'\trating=255\tcount=0"}},
        {3,
         [](testcommon::TagObject& o) { o.Dword("Rating", 9); },
         {"POPM\temail='Windows Media Player 9 Series'\trating=255\tcount=0"}},
        {3,
         [&](testcommon::TagObject& o) { o.Binary("Cover_Art", Octets(png)); },
         {"APIC\tenc=3\tmime=image/"
          "png\ttype=3\tdesc=''\tsize=12\tsha1=8b13c99bb65b129343508040003441f37194be4e"}},
        {0,
         [&](testcommon::TagObject& o) { o.Binary("Cover_Art", Octets(gif)); },
         {"APIC\tenc=0\tmime=image/"
          "\ttype=3\tdesc=''\tsize=10\tsha1=0330e61d0e4706b96cba3b4d4ad3d7376b4e131d"}},
        // A genre that ISO-8859-1 cannot hold survives the ID3v2.3 genre handling.
        {0,
         [](testcommon::TagObject& o) {
             o.Str("UTF8_Category", "J-Pop \xe3\x83\x9d\xe3\x83\x83\xe3\x83\x97");
         },
         {"TCON\tenc=1\t'J-Pop \\u30dd\\u30c3\\u30d7'"}},
        {1,
         [](testcommon::TagObject& o) {
             o.Str("UTF8_Category", "\xce\x9c\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae");
         },
         {"TCON\tenc=1\t'\\u039c\\u03bf\\u03c5\\u03c3\\u03b9\\u03ba\\u03ae'"}},
        // A year alone stays a year in both versions.
        {1, [](testcommon::TagObject& o) { o.Str("UTF8_Year", "2004"); }, {"TYER\tenc=0\t'2004'"}},
        {3, [](testcommon::TagObject& o) { o.Str("UTF8_Year", "2004"); }, {"TDRC\tenc=3\t'2004'"}},
        {0,
         [](testcommon::TagObject& o) {
             o.Str("UTF8_URL", "http://example.org/a b?x=1&y=\xe2\x82\xac");
         },
         {"WXXX\tenc=0\tdesc=''\t'http://example.org/a b?x=1&y=%E2%82%AC'"}},
    };
    testcommon::TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        testcommon::TagObject object;
        c.fill(object);
        const std::string tag = Rendered(object, c.encoding);
        ASSERT_FALSE(tag.empty()) << *c.frames.begin();
        const auto path = folder.path() / ("case" + std::to_string(n++) + ".aac");
        WriteBytes(path, tag + AdtsAudio);
        std::set<std::string> expected = c.frames;
        expected.insert(c.encoding == 3 ? "version\t2.4" : "version\t2.3");
        EXPECT_EQ(MutagenLines("v2", path.string()), expected);
    }
}

namespace {

// The 128 bytes of an ID3v1.1 tag, field by field.
std::string Id3v1Bytes(const std::string& title, const std::string& artist,
                       const std::string& album, const std::string& year,
                       const std::string& comment, int track, int genre)
{
    auto field = [](std::string text, size_t size) {
        text.resize(size, '\0');
        return text;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
           field(comment, 28) + std::string(1, '\0') + std::string(1, static_cast<char>(track)) +
           std::string(1, static_cast<char>(genre));
}

std::wstring Widen(const std::filesystem::path& path)
{
    const std::string narrow = path.string();
    return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace

TEST(WriteID3V1, AppendsTheTagAfterTheAudio)
{
    testcommon::TempFolder folder;
    const auto path = folder.path() / "track.aac";
    WriteBytes(path, AdtsAudio);
    testcommon::TagObject object;
    FillEveryKey(object);
    ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get()));

    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), AdtsAudio.size() + 128);
    EXPECT_EQ(file.substr(0, AdtsAudio.size()), AdtsAudio);
    // ISO-8859-1 texts as they are; a character it cannot hold is '?'. "Hard Rock" is genre 79.
    EXPECT_EQ(file.substr(AdtsAudio.size()), Id3v1Bytes("Caf\xe9 ?? ?", "Bj\xf6rk", "\xc6gir",
                                                        "1999", "Ripped ? verified", 7, 79));

    EXPECT_EQ(MutagenLines("v1", path.string()),
              (std::set<std::string>{
                  "TIT2\tenc=0\t'Caf\\xe9 ?? ?'",
                  "TPE1\tenc=0\t'Bj\\xf6rk'",
                  "TALB\tenc=0\t'\\xc6gir'",
                  "TDRC\tenc=0\t'1999'",
                  "COMM\tenc=0\tlang=eng\tdesc='ID3v1 Comment'\t'Ripped ? verified'",
                  "TRCK\tenc=0\t'7'",
                  "TCON\tenc=0\t'79'",
              }));
}

TEST(WriteID3V1, FieldsThatDoNotFit)
{
    struct Case {
        const char* what;
        std::function<void(testcommon::TagObject&)> fill;
        std::string bytes;
    };
    const std::string forty = "0123456789012345678901234567890123456789";
    const Case cases[] = {
        {"nothing at all", [](testcommon::TagObject&) {}, Id3v1Bytes("", "", "", "", "", 0, 255)},
        {"long texts are cut",
         [&](testcommon::TagObject& o) {
             o.Str("UTF8_Title", forty)
                 .Str("UTF8_Artist", forty)
                 .Str("UTF8_Album", forty)
                 .Str("UTF8_Comment", forty);
         },
         Id3v1Bytes(forty.substr(0, 30), forty.substr(0, 30), forty.substr(0, 30), "",
                    forty.substr(0, 28), 0, 255)},
        {"genre letter case aside",
         [](testcommon::TagObject& o) { o.Str("UTF8_Category", "hARD rOCK"); },
         Id3v1Bytes("", "", "", "", "", 0, 79)},
        {"first genre", [](testcommon::TagObject& o) { o.Str("UTF8_Category", "Blues"); },
         Id3v1Bytes("", "", "", "", "", 0, 0)},
        {"genre outside the list",
         [](testcommon::TagObject& o) { o.Str("UTF8_Category", "Nordic Drone"); },
         Id3v1Bytes("", "", "", "", "", 0, 255)},
        {"track beyond one byte", [](testcommon::TagObject& o) { o.Dword("Number", 300); },
         Id3v1Bytes("", "", "", "", "", 0, 255)},
        {"track 255", [](testcommon::TagObject& o) { o.Dword("Number", 255); },
         Id3v1Bytes("", "", "", "", "", 255, 255)},
        {"year with more after it",
         [](testcommon::TagObject& o) { o.Str("UTF8_Year", "1990s remaster"); },
         Id3v1Bytes("", "", "", "1990", "", 0, 255)},
        {"year that is no number", [](testcommon::TagObject& o) { o.Str("UTF8_Year", "unknown"); },
         Id3v1Bytes("", "", "", "", "", 0, 255)},
    };
    testcommon::TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        const auto path = folder.path() / ("case" + std::to_string(n++) + ".aac");
        WriteBytes(path, "audio");
        testcommon::TagObject object;
        c.fill(object);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get())) << c.what;
        EXPECT_EQ(ReadBytes(path), "audio" + c.bytes) << c.what;
    }
}

TEST(WriteID3V1, NonAsciiFileName)
{
    testcommon::TempFolder folder;
    const auto path = folder.path() / "M\xc3\xb6tley \xe6\x9d\xb1\xe4\xba\xac.aac";
    WriteBytes(path, AdtsAudio);
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    const std::wstring wide = folder.WidePath() + L"/M\u00f6tley \u6771\u4eac.aac";
    ASSERT_TRUE(WriteID3V1(wide.c_str(), object.get()));
    EXPECT_EQ(ReadBytes(path).size(), AdtsAudio.size() + 128);
}

TEST(WriteID3V1, FailsWithoutAFileToAppendTo)
{
    testcommon::TempFolder folder;
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    const auto missing = folder.path() / "missing.aac";
    EXPECT_FALSE(WriteID3V1(Widen(missing).c_str(), object.get()));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(WriteID3V1(folder.WidePath().c_str(), object.get()));
    const wchar_t badName[] = {L'/', L't', static_cast<wchar_t>(0xDC00), 0};
    EXPECT_FALSE(WriteID3V1(badName, object.get()));
    EXPECT_FALSE(WriteID3V1(nullptr, object.get()));
    const auto present = folder.path() / "present.aac";
    WriteBytes(present, "audio");
    EXPECT_FALSE(WriteID3V1(Widen(present).c_str(), nullptr));
    EXPECT_EQ(ReadBytes(present), "audio");
}

TEST(WriteID3V1, FullDiskLeavesTheFileAsItWas)
{
    testcommon::TempFolder folder;
    const auto path = folder.path() / "track.aac";
    WriteBytes(path, std::string(100, 'a'));
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    // In a child, so the size limit and the signal setting stay out of this process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{150, 150};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        _exit(WriteID3V1(Widen(path).c_str(), object.get()) ? 11 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path), std::string(100, 'a'));
}

TEST(WriteID3V1, GenreByteComesFromTheMpeg4GenreTable)
{
    // One table for the ID3v1 byte and the MPEG-4 'gnre' item: every name gives its own
    // index, whatever other lists spell differently.
    testcommon::TempFolder folder;
    for (int index = 0; index < 148; ++index) {
        const auto path = folder.path() / ("genre" + std::to_string(index) + ".aac");
        WriteBytes(path, "audio");
        testcommon::TagObject object;
        object.Str("UTF8_Category", MP4GenreNames[index]);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get())) << MP4GenreNames[index];
        const std::string file = ReadBytes(path);
        EXPECT_EQ(static_cast<uint8_t>(file.back()), index) << MP4GenreNames[index];
    }

    // mutagen reads the byte back; these names were 255 (none) before.
    const struct {
        const char* name;
        int index;
    } read[] = {{"Folk/Rock", 81},
                {"fast-fusion", 84},
                {"Club House", 128},
                {"Christian Gangsta", 136},
                {"Contemporary C", 140}};
    for (const auto& r : read) {
        SCOPED_TRACE(r.name);
        const auto path = folder.path() / "judged.aac";
        WriteBytes(path, AdtsAudio);
        testcommon::TagObject object;
        object.Str("UTF8_Category", r.name);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get()));
        EXPECT_EQ(MutagenLines("v1", path.string()),
                  (std::set<std::string>{"TCON\tenc=0\t'" + std::to_string(r.index) + "'"}));
    }
}
