// tagforge's ID3 tags of a tag object, read back by mutagen.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/address_space.h"
#include "common/failing_allocator.h"
#include "common/tag_object.h"
#include "riplbase.h"
#include "tagforge.h"
#include "mp4_genres.h"
#include "common/mutagen_judge.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"

namespace {

// A binary value given as the bytes of a string.
std::vector<uint8_t> Octets(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Runs RenderID3 and copies its buffer into a string. An empty string stands for any zero return,
// so callers assert non-empty before they use the tag. The library buffer is released here, so the
// returned copy is the only thing left to own.
std::string Rendered(const testcommon::TagObject& object, int encoding)
{
    int size = -1;
    char* buffer = nullptr;
    if (!RenderID3(object.get(), encoding, &size, &buffer))
        return std::string();
    // The tag holds NUL bytes, so the copy must take the reported size rather than stop at a
    // terminator.
    std::string tag(buffer, static_cast<size_t>(size));
    // The buffer came from the library and goes back through the library's own release call, not
    // through delete or free.
    RenderID3_FreeBuffer(buffer);
    return tag;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode keeps the bytes from being translated, and opening truncates any file already at
    // the path, so a reused path starts over.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A few bytes standing in for the ADTS stream after the tag.
const std::string AdtsAudio =
    std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(64, '\x21');

// The frames of one tag the judge reports ("id3v2_frame" or "id3v1_frame"), each as the judge
// wrote its fields: "TIT2" {"enc": 3} "Song".
std::set<std::string> JudgedFrames(const testcommon::JudgeReport& report, const std::string& fact)
{
    // An EXPECT rather than an ASSERT, so that a failed judge run still lets the caller's set
    // comparison print what came back.
    EXPECT_EQ(report.status, 0);
    // A set, so the order in which the judge lists frames does not matter, and two equal frames
    // count once.
    std::set<std::string> frames;
    for (const testcommon::JudgeLine* frame : report.All(fact))
        frames.insert(frame->Json());
    return frames;
}

// A text frame as the judge writes it; text is a JSON text.
std::string TextFrame(const std::string& id, char encoding, const std::string& text)
{
    // The encoding is one character appended as it stands. For example, TextFrame("TIT2", '3',
    // "\"Song\"") gives "TIT2" {"enc": 3} "Song".
    return "\"" + id + "\" {\"enc\": " + encoding + "} " + text;
}

// The rating frame as the judge writes it.
std::string Popm(int rating)
{
    // The rating is the byte mutagen reads; the play count is always 0, and the frame has no text
    // part, hence null.
    return R"("POPM" {"email": "Windows Media Player 9 Series", "rating": )" +
           std::to_string(rating) + R"(, "count": 0} null)";
}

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
    // For example "2.4", whose third character is the major version byte expected at tag[3].
    const char* version;
    char latin;  // encoding byte of frames whose text ISO-8859-1 holds
    char wide;   // encoding byte of frames whose text it does not
};

class RenderEachEncoding : public ::testing::TestWithParam<EncodingCase> { };

TEST_P(RenderEachEncoding, EveryKeyReadsBackThroughMutagen)
{
    // Each parameter set renders the same full object, and every frame is checked against
    // mutagen's reading of it.
    const EncodingCase c = GetParam();
    testcommon::TagObject object;
    FillEveryKey(object);
    const std::string tag = Rendered(object, c.encoding);
    ASSERT_FALSE(tag.empty());
    // Every ID3v2 tag opens with these three bytes.
    ASSERT_EQ(tag.compare(0, 3, "ID3"), 0);
    // The major version digit of "2.3" or "2.4" as a number: '4' - '0' gives 4.
    EXPECT_EQ(tag[3], c.version[2] - '0');

    testcommon::TempFolder folder;
    const auto path = folder.path() / "track.aac";
    // The ADTS bytes follow the tag so that mutagen sees a file that opens with a tag and then has
    // audio.
    WriteBytes(path, tag + AdtsAudio);
    const char L = c.latin, W = c.wide;
    // One-character strings of the same bytes, for the frames written out in full below.
    const std::string l(1, L), w(1, W);
    // The POPM value 128 comes from Rating 3. The URL's é, bytes C3 A9 in UTF-8, comes back
    // percent-encoded as %C3%A9. USLT, WXXX and APIC use the latin byte in every case, even though
    // the comment uses the wide one.
    std::set<std::string> expected = {
        TextFrame("TRCK", L, R"("7/12")"),
        TextFrame("TPOS", L, R"("1/2")"),
        TextFrame("TCMP", L, R"("1")"),
        TextFrame("TIT2", W, R"("Caf\u00e9 \u6771\u4eac \ud834\udd1e")"),
        TextFrame("TPE1", L, R"("Bj\u00f6rk")"),
        TextFrame("TPE2", L, R"("Sigur R\u00f3s")"),
        TextFrame("TALB", L, R"("\u00c6gir")"),
        R"("COMM" {"enc": )" + w + R"(, "lang": "XXX", "desc": ""} "Ripped \u2013 verified")",
        R"("USLT" {"enc": )" + l + R"(, "lang": "XXX", "desc": ""} "Line one\nLine \u00fe")",
        TextFrame("TCOP", L, R"("\u00a9 1999 Label")"),
        R"("WXXX" {"enc": )" + l + R"(, "desc": ""} "https://example.org/caf%C3%A9")",
        TextFrame("TENC", L, R"("Tolvana")"),
        TextFrame("TCOM", W, R"("Dvo\u0159\u00e1k")"),
        Popm(128),
        R"("APIC" {"enc": )" + l +
            R"(, "mime": "image/jpeg", "type": 3, "desc": "", "size": 3011, )"
            R"("sha1": "804076d68d97095f0db9196dcac90ecc793a9c41"} null)",
    };
    // Only the UTF-8 case is ID3v2.4. There, genre and date take the latin byte like the other
    // frames.
    if (std::string(c.version) == "2.4") {
        expected.insert(TextFrame("TCON", L, R"("Hard Rock")"));
        expected.insert(TextFrame("TDRC", L, R"("1999-12-31")"));
    } else {
        // ID3v2.3 has no recording time: year, then day and month.
        expected.insert(TextFrame("TCON", '0', R"("Hard Rock")"));
        // The first four characters of "1999-12-31" become the year.
        expected.insert(TextFrame("TYER", '0', R"("1999")"));
        // Day 31 then month 12 gives "3112". These ID3v2.3 frames have encoding byte '0' even when
        // the render asked for UTF-16.
        expected.insert(TextFrame("TDAT", '0', R"("3112")"));
    }
    const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", path);
    EXPECT_EQ(report.Value("id3v2_version"), c.version);
    EXPECT_EQ(JudgedFrames(report, "id3v2_frame"), expected);
}

// With Latin-1, the texts ISO-8859-1 cannot hold are written as UTF-16 ('1'). UTF-16 writes every
// text so. UTF-8 moves the tag to ID3v2.4 with byte '3'.
INSTANTIATE_TEST_SUITE_P(Encodings, RenderEachEncoding,
                         ::testing::Values(EncodingCase{Id3EncodingLatin1, "2.3", '0', '1'},
                                           EncodingCase{Id3EncodingUtf16, "2.3", '1', '1'},
                                           EncodingCase{Id3EncodingUtf8, "2.4", '3', '3'}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                             // The name uses the encoding's integer value, so each parameter set
                             // needs a different encoding to get a unique test name.
                             return std::string("Encoding") + std::to_string(info.param.encoding);
                         });

TEST(RenderID3, NothingToRenderGivesNoTag)
{
    struct Case {
        const char* what;
        std::function<void(testcommon::TagObject&)> fill;
    };
    // Each case sets keys whose values give no frame: a zero track number makes its total useless,
    // a zero rating or compilation is dropped, and so are empty texts, an empty cover and float
    // keys.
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
        // The same three numeric encodings that SingleKeysAndTheirFrames renders with.
        for (int encoding : {0, 1, 3}) {
            int size = -1;
            // The buffer starts pointing at real memory, and size at -1, so the checks below prove
            // RenderID3 clears both, not that they were left alone.
            char* buffer = reinterpret_cast<char*>(&size);
            // "Nothing to render" is a zero return with size 0 and a null buffer. Out of memory
            // instead sets size to Id3RenderOutOfMemory.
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
    // Encoding values outside those the other tests render are refused, and no buffer is handed
    // out.
    for (int encoding : {-1, 4, 7, 255}) {
        EXPECT_EQ(RenderID3(object.get(), encoding, &size, &buffer), 0) << encoding;
        EXPECT_EQ(buffer, nullptr);
    }
    // A null object, a null size pointer and a null buffer pointer are each refused with a zero
    // return.
    EXPECT_EQ(RenderID3(nullptr, 3, &size, &buffer), 0);
    EXPECT_EQ(RenderID3(object.get(), 3, nullptr, &buffer), 0);
    EXPECT_EQ(RenderID3(object.get(), 3, &size, nullptr), 0);
    // Releasing a null buffer is exercised here, and must simply return.
    RenderID3_FreeBuffer(nullptr);
}

// A render that runs out of memory, at whichever of tagforge's own allocations, fails: it
// never answers "nothing to render" nor hands out a tag without a value it was given.
// (TagLib itself is spared: it is not built to survive a failed allocation.)
TEST(RenderID3, MemoryRunningOutFailsTheRender)
{
    testcommon::TagObject object;
    FillEveryKey(object);
    // The render with no failure injected, used as the reference every successful sweep step must
    // match byte for byte.
    const std::string whole = Rendered(object, Id3EncodingUtf8);
    ASSERT_FALSE(whole.empty());
    testcommon::SparedLibraries taglib({"/libtag.so"});
    bool rendered = false;
    uint64_t nth = 1;
    // Sweeps the injected failure over the 1st, 2nd, 3rd allocation and so on. It stops at the
    // first nth the render never reaches, where failed comes back false.
    for (; !rendered && nth < testcommon::AllocationSweepLimit; ++nth) {
        int size = 0, result = 0;
        char* buffer = nullptr;
        const bool failed = testcommon::RunWithNthAllocationFailing(
            nth, [&] { result = RenderID3(object.get(), Id3EncodingUtf8, &size, &buffer); });
        // Success and out-of-memory both return nonzero. Only size and buffer tell them apart.
        EXPECT_NE(result, 0) << nth;
        if (failed) {
            EXPECT_EQ(size, Id3RenderOutOfMemory) << nth;
            EXPECT_EQ(buffer, nullptr) << nth;
        } else {
            rendered = true;
            // No allocation failed in this run, so the output must be exactly the reference tag.
            EXPECT_TRUE(size > 0 && std::string(buffer, size_t(size)) == whole);
        }
        // Runs every step; after a failure the buffer is null.
        RenderID3_FreeBuffer(buffer);
    }
    EXPECT_TRUE(rendered);
    // If the very first step already rendered, nth ends at 2. A value above 2 means at least one
    // of tagforge's own allocations was failed first.
    EXPECT_GT(nth, 2u) << "the render allocated nothing of its own";
}

// With the address space limited at steps across the copies a 16 MiB cover needs, each
// render either holds the cover or fails as out of memory.
TEST(RenderID3, ACoverIsNeverLeftOutForLackOfAddressSpace)
{
    if (testcommon::AllocatorReportsExhaustion)
        GTEST_SKIP() << "the sanitizer's allocator does not fail allocations";
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    // 16 MiB of filler that opens with the same four bytes as FillEveryKey's cover.
    std::string cover(16 << 20, '\x5A');
    cover.replace(0, 4, "\xFF\xD8\xFF\xE0");
    object.Binary("Cover_Art", Octets(cover));
    const std::string whole = Rendered(object, Id3EncodingUtf8);
    // A tag larger than the cover shows the whole cover went into it.
    ASSERT_GT(whole.size(), cover.size());
    int outOfMemory = 0, renderedWhole = 0;
    // 21 limits, from 0 to 160 MiB in steps of 8 MiB, are each passed to LimitAddressSpace.
    for (unsigned long long margin = 0; margin <= (160ull << 20); margin += 8ull << 20) {
        SCOPED_TRACE(margin);
        // Forked, so that the address-space limit binds only the child and this process keeps its
        // memory for later tests.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes: 10 if the limit could not be set, 11 for "nothing to render", 1 for a
            // clean out-of-memory, 0 for the whole tag, and 12 for anything else, such as a tag
            // lacking the cover.
            if (!testcommon::LimitAddressSpace(margin))
                _exit(10);
            int size = 0;
            char* buffer = nullptr;
            const int result = RenderID3(object.get(), Id3EncodingUtf8, &size, &buffer);
            if (result == 0)
                _exit(11);
            if (size == Id3RenderOutOfMemory && buffer == nullptr)
                _exit(1);
            if (size > 0 && std::string(buffer, size_t(size)) == whole)
                _exit(0);
            _exit(12);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A crash under the limit ends the child by a signal and fails the test here.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        const int code = WEXITSTATUS(status);
        // Only a clean out-of-memory failure or the complete tag is accepted.
        EXPECT_TRUE(code == 0 || code == 1) << code;
        outOfMemory += code == 1;
        renderedWhole += code == 0;
    }
    // Both outcomes must occur, so the sweep really spans the point at which the render starts to
    // fit.
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(renderedWhole, 0);
}

TEST(RenderID3, SingleKeysAndTheirFrames)
{
    struct Case {
        int encoding;
        std::function<void(testcommon::TagObject&)> fill;
        std::set<std::string> frames;
    };
    // An 8-byte signature plus "IHDR": the 12 bytes the APIC frame reports as image/png.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";
    const std::string gif = "GIF89a....";
    // Track 3 with total 0 drops the slash, and a disc without a total stands alone. 65536/70000
    // go past 16 bits. Compilation 2 is written "1". Ratings 1, 2, 4 and 5 become 1, 64, 196 and
    // 255, and 9 is held at 255.
    const Case cases[] = {
        {3,
         [](testcommon::TagObject& o) { o.Dword("Number", 3).Dword("Total_Tracks", 0); },
         {TextFrame("TRCK", '3', R"("3")")}},
        {3,
         [](testcommon::TagObject& o) { o.Dword("Disc", 2); },
         {TextFrame("TPOS", '3', R"("2")")}},
        {1,
         [](testcommon::TagObject& o) { o.Dword("Disc", 65536).Dword("Total_Discs", 70000); },
         {TextFrame("TPOS", '1', R"("65536/70000")")}},
        {3,
         [](testcommon::TagObject& o) { o.Dword("Compilation", 2); },
         {TextFrame("TCMP", '3', R"("1")")}},
        {3, [](testcommon::TagObject& o) { o.Dword("Rating", 1); }, {Popm(1)}},
        {3, [](testcommon::TagObject& o) { o.Dword("Rating", 2); }, {Popm(64)}},
        {0, [](testcommon::TagObject& o) { o.Dword("Rating", 4); }, {Popm(196)}},
        {1, [](testcommon::TagObject& o) { o.Dword("Rating", 5); }, {Popm(255)}},
        {3, [](testcommon::TagObject& o) { o.Dword("Rating", 9); }, {Popm(255)}},
        {3,
         [&](testcommon::TagObject& o) { o.Binary("Cover_Art", Octets(png)); },
         {R"("APIC" {"enc": 3, "mime": "image/png", "type": 3, "desc": "", "size": 12, )"
          R"("sha1": "8b13c99bb65b129343508040003441f37194be4e"} null)"}},
        {0,
         [&](testcommon::TagObject& o) { o.Binary("Cover_Art", Octets(gif)); },
         {R"("APIC" {"enc": 0, "mime": "image/", "type": 3, "desc": "", "size": 10, )"
          R"("sha1": "0330e61d0e4706b96cba3b4d4ad3d7376b4e131d"} null)"}},
        // A genre that ISO-8859-1 cannot hold survives the ID3v2.3 genre handling.
        {0,
         [](testcommon::TagObject& o) {
             // At encoding 0 (ID3v2.3), a genre with characters ISO-8859-1 cannot hold is written
             // as UTF-16, byte '1'.
             o.Str("UTF8_Category", "J-Pop \xe3\x83\x9d\xe3\x83\x83\xe3\x83\x97");
         },
         {TextFrame("TCON", '1', R"("J-Pop \u30dd\u30c3\u30d7")")}},
        {1,
         [](testcommon::TagObject& o) {
             o.Str("UTF8_Category", "\xce\x9c\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae");
         },
         {TextFrame("TCON", '1', R"("\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae")")}},
        // A year alone stays a year in both versions.
        {1,
         [](testcommon::TagObject& o) { o.Str("UTF8_Year", "2004"); },
         {TextFrame("TYER", '0', R"("2004")")}},
        {3,
         [](testcommon::TagObject& o) { o.Str("UTF8_Year", "2004"); },
         {TextFrame("TDRC", '3', R"("2004")")}},
        {0,
         [](testcommon::TagObject& o) {
             // At encoding 0 the URL keeps its ASCII, space included, and only the non-ASCII bytes
             // are percent-encoded: E2 82 AC becomes %E2%82%AC.
             o.Str("UTF8_URL", "http://example.org/a b?x=1&y=\xe2\x82\xac");
         },
         {R"("WXXX" {"enc": 0, "desc": ""} "http://example.org/a b?x=1&y=%E2%82%AC")"}},
    };
    // One folder for all cases, with a numbered file for each, so no case reads another's tag.
    testcommon::TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        testcommon::TagObject object;
        c.fill(object);
        const std::string tag = Rendered(object, c.encoding);
        // The first expected frame names the case in a failure message.
        ASSERT_FALSE(tag.empty()) << *c.frames.begin();
        const auto path = folder.path() / ("case" + std::to_string(n++) + ".aac");
        WriteBytes(path, tag + AdtsAudio);
        const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", path);
        // Encoding 3 gives an ID3v2.4 tag; the others give ID3v2.3.
        EXPECT_EQ(report.Value("id3v2_version"), c.encoding == 3 ? "2.4" : "2.3");
        EXPECT_EQ(JudgedFrames(report, "id3v2_frame"), c.frames);
    }
}

namespace {

// The 128 bytes of an ID3v1.1 tag, field by field.
std::string Id3v1Bytes(const std::string& title, const std::string& artist,
                       const std::string& album, const std::string& year,
                       const std::string& comment, int track, int genre)
{
    // Pads a field with NUL bytes, or cuts it, to exactly the given size.
    auto field = [](std::string text, size_t size) {
        text.resize(size, '\0');
        return text;
    };
    // 3 + 30 + 30 + 30 + 4 + 28 bytes, a zero byte, then track and genre: 128 in all. The zero
    // byte before the track marks ID3v1.1.
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
           field(comment, 28) + std::string(1, '\0') + std::string(1, static_cast<char>(track)) +
           std::string(1, static_cast<char>(genre));
}

std::wstring Widen(const std::filesystem::path& path)
{
    // Each byte becomes one wide character unchanged, so only an ASCII path comes through as the
    // same name. NonAsciiFileName builds its wide name by hand.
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
    // WriteID3V1 takes the file name as a wide string and appends to the file already there.
    ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get()));

    const std::string file = testcommon::ReadText(path);
    // Exactly one 128-byte tag is appended, and the audio before it is untouched.
    ASSERT_EQ(file.size(), AdtsAudio.size() + 128);
    EXPECT_EQ(file.substr(0, AdtsAudio.size()), AdtsAudio);
    // ISO-8859-1 texts as they are; a character it cannot hold is '?'. "Hard Rock" is genre 79.
    EXPECT_EQ(file.substr(AdtsAudio.size()), Id3v1Bytes("Caf\xe9 ?? ?", "Bj\xf6rk", "\xc6gir",
                                                        "1999", "Ripped ? verified", 7, 79));

    const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", path);
    // mutagen reports the ID3v1 fields as ID3v2-style frames, all with byte '0'. The year comes
    // back as TDRC, and the genre as its number in text.
    EXPECT_EQ(report.Value("id3v1_present"), "true");
    EXPECT_EQ(
        JudgedFrames(report, "id3v1_frame"),
        (std::set<std::string>{
            TextFrame("TIT2", '0', R"("Caf\u00e9 ?? ?")"),
            TextFrame("TPE1", '0', R"("Bj\u00f6rk")"),
            TextFrame("TALB", '0', R"("\u00c6gir")"),
            TextFrame("TDRC", '0', R"("1999")"),
            R"("COMM" {"enc": 0, "lang": "eng", "desc": "ID3v1 Comment"} "Ripped ? verified")",
            TextFrame("TRCK", '0', R"("7")"),
            TextFrame("TCON", '0', R"("79")"),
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
    // An empty object gives track 0 and genre 255. Texts are cut to 30 bytes, the comment to 28.
    // Genre names match regardless of letter case. Track 300 does not fit a byte and is left 0
    // rather than wrapped. A year keeps its first four characters only when they are digits.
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
        // Five bytes, so each result must be exactly "audio" plus the expected 128.
        WriteBytes(path, "audio");
        testcommon::TagObject object;
        c.fill(object);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get())) << c.what;
        EXPECT_EQ(testcommon::ReadText(path), "audio" + c.bytes) << c.what;
    }
}

TEST(WriteID3V1, NonAsciiFileName)
{
    testcommon::TempFolder folder;
    const auto path = folder.path() / "M\xc3\xb6tley \xe6\x9d\xb1\xe4\xba\xac.aac";
    WriteBytes(path, AdtsAudio);
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    // The same name as the path above, as wide characters. The file at the UTF-8 path growing by
    // 128 bytes shows the wide name reached that very file.
    const std::wstring wide = folder.WidePath() + L"/M\u00f6tley \u6771\u4eac.aac";
    ASSERT_TRUE(WriteID3V1(wide.c_str(), object.get()));
    EXPECT_EQ(testcommon::ReadText(path).size(), AdtsAudio.size() + 128);
}

TEST(WriteID3V1, FailsWithoutAFileToAppendTo)
{
    testcommon::TempFolder folder;
    testcommon::TagObject object;
    object.Str("UTF8_Title", "Title");
    const auto missing = folder.path() / "missing.aac";
    // A missing file is not created: the tag is only ever appended to an existing file.
    EXPECT_FALSE(WriteID3V1(Widen(missing).c_str(), object.get()));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A folder's path is refused like a missing file.
    EXPECT_FALSE(WriteID3V1(folder.WidePath().c_str(), object.get()));
    // 0xDC00 is a UTF-16 trailing surrogate with no leading one before it, so the name has no
    // valid conversion.
    const wchar_t badName[] = {L'/', L't', static_cast<wchar_t>(0xDC00), 0};
    EXPECT_FALSE(WriteID3V1(badName, object.get()));
    EXPECT_FALSE(WriteID3V1(nullptr, object.get()));
    const auto present = folder.path() / "present.aac";
    WriteBytes(present, "audio");
    // A null tag object fails, and the existing file keeps its bytes.
    EXPECT_FALSE(WriteID3V1(Widen(present).c_str(), nullptr));
    EXPECT_EQ(testcommon::ReadText(present), "audio");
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
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 150 bytes allows the 100 already there but not the 228 a full tag needs, so up to 50 tag
        // bytes could land before the limit is hit.
        rlimit limit{150, 150};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        // The child exits 0 only when WriteID3V1 reports the failure.
        _exit(WriteID3V1(Widen(path).c_str(), object.get()) ? 11 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file must be exactly its first 100 bytes, with no partial tag left at its end.
    EXPECT_EQ(testcommon::ReadText(path), std::string(100, 'a'));
}

TEST(WriteID3V1, GenreByteComesFromTheMpeg4GenreTable)
{
    // One table for the ID3v1 byte and the MPEG-4 'gnre' item: every name gives its own
    // index, whatever other lists spell differently.
    testcommon::TempFolder folder;
    // All 148 names in MP4GenreNames, indexes 0 to 147. The genre is the file's last byte, and for
    // each name it must equal that name's index.
    for (int index = 0; index < 148; ++index) {
        const auto path = folder.path() / ("genre" + std::to_string(index) + ".aac");
        WriteBytes(path, "audio");
        testcommon::TagObject object;
        object.Str("UTF8_Category", MP4GenreNames[index]);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get())) << MP4GenreNames[index];
        const std::string file = testcommon::ReadText(path);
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
    // mutagen gives the genre byte back as its number in text, so these names are checked through
    // the judge too.
    for (const auto& r : read) {
        SCOPED_TRACE(r.name);
        const auto path = folder.path() / "judged.aac";
        WriteBytes(path, AdtsAudio);
        testcommon::TagObject object;
        object.Str("UTF8_Category", r.name);
        ASSERT_TRUE(WriteID3V1(Widen(path).c_str(), object.get()));
        const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", path);
        EXPECT_EQ(
            JudgedFrames(report, "id3v1_frame"),
            (std::set<std::string>{TextFrame("TCON", '0', "\"" + std::to_string(r.index) + "\"")}));
    }
}
