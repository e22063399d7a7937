// tagforge's ID3 tags of a tag object, read back by mutagen.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "riplbase.h"
#include "tagforge.h"
#include "tagforge_judge.h"
#include "temp_folder.h"

namespace {

// Owns one ID3Helper for its whole lifetime. Each setter returns the object, so FillEveryKey can
// chain its calls.
struct TagObject {
    ID3Helper* tags = ID3Helper_Create();
    ~TagObject() { ID3Helper_Free(tags); }
    TagObject& Text(const char* key, const std::string& value)
    {
        ID3Helper_SetStr(tags, key, value.c_str());
        return *this;
    }
    TagObject& Number(const char* key, uint32_t value)
    {
        ID3Helper_SetDword(tags, key, value);
        return *this;
    }
    TagObject& Bytes(const char* key, const std::string& value)
    {
        ID3Helper_SetBinary(tags, key, reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()));
        return *this;
    }
};

// Renders the tag with the chosen text encoding. A failed RenderID3 yields an empty string, which
// the test asserts against.
std::string Rendered(const TagObject& object, int encoding)
{
    int size = -1;
    char* buffer = nullptr;
    if (!RenderID3(object.tags, encoding, &size, &buffer)) return std::string();
    // The bytes are copied out before RenderID3_FreeBuffer releases the buffer.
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
const std::string kAudio = std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(64, '\x21');

}  // namespace

// Texts ISO-8859-1 can hold (L) and texts it cannot (W).
TagObject& FillEveryKey(TagObject& object)
{
    // Split numbers come back joined. Number 7 with Total_Tracks 12 reads as TRCK '7/12', and Disc
    // 1 with Total_Discs 2 as TPOS '1/2'. The cover art's 11 + 3000 bytes read as APIC size=3011.
    return object.Number("Number", 7)
        .Number("Total_Tracks", 12)
        .Number("Disc", 1)
        .Number("Total_Discs", 2)
        .Number("Compilation", 1)
        .Text("UTF8_Title", "Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9d\x84\x9e")  // W, with a character beyond 16 bits
        .Text("UTF8_Artist", "Bj\xc3\xb6rk")                                       // L
        .Text("UTF8_AlbumArtist", "Sigur R\xc3\xb3s")                              // L
        .Text("UTF8_Album", "\xc3\x86gir")                                         // L
        .Text("UTF8_Category", "Hard Rock")                                       // L
        .Text("UTF8_Comment", "Ripped \xe2\x80\x93 verified")                      // W
        .Text("UTF8_Lyrics", "Line one\nLine \xc3\xbe")                            // L
        .Text("UTF8_Year", "1999-12-31")
        .Text("UTF8_Copyright", "\xc2\xa9 1999 Label")                             // L
        .Text("UTF8_URL", "https://example.org/caf\xc3\xa9")
        .Text("UTF8_EncodedBy", "Tolvana")
        .Text("UTF8_Composer", "Dvo\xc5\x99\xc3\xa1k")                             // W
        .Number("Rating", 3)
        .Bytes("Cover_Art", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(3000, '\x5A'));
}

struct EncodingCase {
    // The value handed to RenderID3.
    int encoding;
    // Either "2.3" or "2.4". Its third character is checked against the header's version byte, and
    // the expected frames depend on it.
    const char* version;
    char latin;  // encoding byte of frames whose text ISO-8859-1 holds
    char wide;   // encoding byte of frames whose text it does not
};

class RenderEachEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(RenderEachEncoding, EveryKeyReadsBackThroughMutagen)
{
    const EncodingCase c = GetParam();
    TagObject object;
    FillEveryKey(object);
    const std::string tag = Rendered(object, c.encoding);
    ASSERT_FALSE(tag.empty());
    ASSERT_EQ(tag.compare(0, 3, "ID3"), 0);
    // The fourth header byte holds the major version: "2.3"[2] - '0' gives 3.
    EXPECT_EQ(tag[3], c.version[2] - '0');

    TempFolder folder;
    const auto path = folder.Path() / "track.aac";
    // The audio bytes follow the tag, so mutagen finds the tag at the start of an audio file.
    WriteBytes(path, tag + kAudio);
    // L and W are one-character strings of the expected encoding bytes. In the Latin-1 case W is
    // '1', so texts ISO-8859-1 cannot hold are expected with encoding byte 1 rather than 0.
    const std::string L(1, c.latin), W(1, c.wide);
    // The set must match mutagen's output exactly: a missing, extra or differently formatted frame
    // fails, while order does not matter. POPM carries no encoding byte, and the rating set as 3
    // is expected back as 128.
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
        "APIC\tenc=" + L + "\tmime=image/jpeg\ttype=3\tdesc=''\tsize=3011\tsha1=804076d68d97095f0db9196dcac90ecc793a9c41",
    };
    // Only 2.4 expects TCON and TDRC in the case's Latin encoding byte. Under 2.3, TCON is
    // expected with byte 0 even in the UTF-16 case.
    if (std::string(c.version) == "2.4") {
        expected.insert("TCON\tenc=" + L + "\t'Hard Rock'");
        expected.insert("TDRC\tenc=" + L + "\t'1999-12-31'");
    } else {
        // ID3v2.3 has no recording time: year, then day and month.
        expected.insert("TCON\tenc=0\t'Hard Rock'");
        // "1999-12-31" splits into TYER '1999' and TDAT '3112': day 31 before month 12.
        expected.insert("TYER\tenc=0\t'1999'");
        expected.insert("TDAT\tenc=0\t'3112'");
    }
    // "v2" is the mode handed to the script.
    EXPECT_EQ(MutagenLines("v2", path.string()), expected);
}

// One run per encoding: Latin-1 and UTF-16 render 2.3 tags, and UTF-8 renders a 2.4 tag.
INSTANTIATE_TEST_SUITE_P(Encodings, RenderEachEncoding,
                         ::testing::Values(EncodingCase{Id3EncodingLatin1, "2.3", '0', '1'},
                                           EncodingCase{Id3EncodingUtf16, "2.3", '1', '1'},
                                           EncodingCase{Id3EncodingUtf8, "2.4", '3', '3'}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                             // Test names come from each case's encoding value, so the three
                             // constants must differ.
                             return std::string("Encoding") + std::to_string(info.param.encoding);
                         });
