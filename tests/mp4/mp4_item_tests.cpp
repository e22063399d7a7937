// Items and 'uuid' boxes: the exact bytes written, and that MP4Optimize carries
// them into the final file unchanged.
#include <cstring>

#include "mp4.h"
#include "mp4_error.h"
#include "mp4_items.h"
#include "mp4_test_support.h"

namespace {

// Kept as a std::string so box paths can be built with + (two string literals cannot be added), as
// in "moov.udta.meta.ilst." + Lyr.
const std::string Lyr = "\xA9lyr";

// Each test builds a small file with Create, adds items, then CloseAndOptimize hands back the
// final bytes (and, if asked, the temporary ones) so the same boxes can be compared before and
// after MP4Optimize.
class ItemFile : public ::testing::Test {
protected:
    // A file with one short AAC-like track, ready for items.
    MP4FileHandle Create()
    {
        // The library holds a closed file until it is removed: the last case's goes first.
        MP4RemoveFile(temp.c_str());
        // Writable char arrays because the brand list is passed as an array of char pointers.
        char major[] = "mp42";
        char b0[] = "mp42", b1[] = "isom";
        char* brands[] = {b0, b1};
        MP4FileHandle file = MP4CreateEx(temp.c_str(), 0, 0, 1, 1, major, 0, brands, 2);
        // EXPECT rather than ASSERT: gtest's ASSERT macros only work in functions returning void,
        // and Create returns the handle.
        EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
        // The movie time scale (90000) is set apart from the track's 44100 sample rate.
        MP4SetTimeScale(file, 90000);
        // MP4_INVALID_DURATION leaves no fixed sample duration; each write below passes its own
        // 1024.
        MP4TrackId track = MP4AddAudioTrack(file, 44100, MP4_INVALID_DURATION);
        const uint8_t config[2] = {0x12, 0x10};
        MP4SetTrackESConfiguration(file, track, config, 2);
        const uint8_t sample[5] = {1, 2, 3, 4, 5};
        // Three 5-byte samples give the file real media, so 'mdat' exists and MP4Optimize has
        // offsets to move.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(MP4WriteSample(file, track, sample, 5, 1024));
        return file;
    }
    // Closes, checks the temporary file, optimises and returns the final bytes.
    std::vector<uint8_t> CloseAndOptimize(MP4FileHandle file,
                                          std::vector<uint8_t>* before = nullptr)
    {
        // The file must be closed before its bytes are read, or 'moov' would not be on disk yet.
        MP4Close(file);
        // The temporary bytes are taken before MP4Optimize runs, so callers can check that the
        // pass leaves the boxes as written.
        if (before)
            *before = ReadBytes(temp);
        EXPECT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
        return ReadBytes(final);
    }

    // Declared before temp and final: members are initialised in declaration order, and both paths
    // are built from dir.
    testcommon::TempFolder dir;
    std::string temp = (dir / "out.m4a.tmp").string();
    std::string final = (dir / "out.m4a").string();
};

TEST_F(ItemFile, LyricsItemAndMetaBytes)
{
    MP4FileHandle file = Create();
    // A three-character lyric makes every size below small enough to count by hand.
    ASSERT_TRUE(MP4SetLyricsText(file, "abc"));
    std::vector<uint8_t> before;
    std::vector<uint8_t> after = CloseAndOptimize(file, &before);

    // 27 bytes: an 8-byte item header around a 19-byte 'data' box (8 header, 4 flags, 4 reserved,
    // 3 text).
    const auto item =
        Bytes({0x00, 0x00, 0x00, 0x1B, 0xA9, 0x6C, 0x79, 0x72, 0x00, 0x00, 0x00, 0x13, 0x64, 0x61,
               0x74, 0x61, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63});
    // 'hdlr' is 33 bytes: header, version and flags, then the handler fields.
    const auto hdlr = Bytes({0,   0,   0,   0x21, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm',
                             'd', 'i', 'r', 'a',  'p', 'p', 'l', 0,   0, 0, 0, 0, 0, 0, 0, 0});
    // meta's 80 = 12 (header plus version and flags) + 33 for 'hdlr' + 35 for 'ilst', and 35 = 8 +
    // the 27-byte item.
    const auto meta = Concat({Bytes({0, 0, 0, 80, 'm', 'e', 't', 'a', 0, 0, 0, 0}), hdlr,
                              Bytes({0, 0, 0, 35, 'i', 'l', 's', 't'}), item});
    // The same expectations hold for the temporary file and the optimised one.
    for (const auto* bytes : {&before, &after}) {
        EXPECT_EQ(FindBox(*bytes, "moov.udta.meta.ilst." + Lyr), item);
        EXPECT_EQ(FindBox(*bytes, "moov.udta.meta"), meta);
    }
    // After the pass the file holds exactly these three top-level boxes, with 'moov' ahead of
    // 'mdat'.
    EXPECT_EQ((std::vector<std::string>{"ftyp", "moov", "mdat"}), TopLevelTypes(after));
}

TEST_F(ItemFile, RatingItemKeepsLowByte)
{
    MP4FileHandle file = Create();
    // The cast wraps 320 to 64 before the call, so the setter receives 64 (0x40), the last byte
    // expected below.
    ASSERT_TRUE(MP4SetRatingByte(file, static_cast<uint8_t>(64 + 256)));
    std::vector<uint8_t> after = CloseAndOptimize(file);
    // 25 bytes: 8 for 'popm' + a 17-byte 'data' box (16 of header, flags and reserved, one value
    // byte); the flag word ends in 0x15, that is 21.
    EXPECT_EQ(FindBox(after, "moov.udta.meta.ilst.popm"),
              Bytes({0x00, 0x00, 0x00, 0x19, 0x70, 0x6F, 0x70, 0x6D, 0x00, 0x00, 0x00, 0x11, 0x64,
                     0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x40}));
}

// Each setter with the item code and data flags it must produce.
TEST_F(ItemFile, EveryItemWithItsFlags)
{
    MP4FileHandle file = Create();
    const uint8_t cover[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    const uint8_t gain[] = {'1', '.', '5'};
    ASSERT_TRUE(MP4SetMetadataTrack(file, 3, 12));
    ASSERT_TRUE(MP4SetMetadataDisk(file, 1, 2));
    ASSERT_TRUE(MP4SetMetadataCompilation(file, 1));
    ASSERT_TRUE(MP4SetMetadataName(file, "Title"));
    ASSERT_TRUE(MP4SetMetadataArtist(file, "Artist"));
    ASSERT_TRUE(MP4SetMetadataAlbumArtist(file, "Band"));
    ASSERT_TRUE(MP4SetMetadataAlbum(file, "Album"));
    // Lower case still matches: "hard rock" becomes genre number 80, the table's 79 plus one, as
    // GenreTable shows.
    ASSERT_TRUE(MP4SetMetadataGenre(file, "hard rock"));
    ASSERT_TRUE(MP4SetMetadataComment(file, "Comment"));
    ASSERT_TRUE(MP4SetLyricsText(file, "Lyrics"));
    ASSERT_TRUE(MP4SetMetadataYear(file, "1999"));
    ASSERT_TRUE(MP4SetCopyrightText(file, "Copyright"));
    ASSERT_TRUE(MP4SetUrlText(file, "http://example.org"));
    ASSERT_TRUE(MP4SetEncodedByText(file, "Encoder"));
    ASSERT_TRUE(MP4SetMetadataWriter(file, "Composer"));
    ASSERT_TRUE(MP4SetRatingByte(file, 196));
    ASSERT_TRUE(MP4SetMetadataCoverArt(file, cover, sizeof cover));
    ASSERT_TRUE(MP4SetMetadataTool(file, "Tool"));
    // No mean given, so this item gets the default mean checked at the end.
    ASSERT_TRUE(MP4SetMetadataFreeForm(file, "replaygain_track_gain", gain, 3));
    ASSERT_TRUE(MP4SetMetadataFreeForm(file, "replaygain_track_peak", gain, 3,
                                       "org.hydrogenaudio.replaygain"));
    std::vector<uint8_t> before;
    std::vector<uint8_t> after = CloseAndOptimize(file, &before);
    // The pass must leave the whole 'udta' byte for byte as the writer produced it.
    EXPECT_EQ(FindBox(before, "moov.udta"), FindBox(after, "moov.udta"));

    struct Expect {
        const char* code;
        int flags;
        std::vector<uint8_t> value;
    };
    // No terminating NUL: item text is stored without one.
    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    // The expected table follows the call order above, leaving out the two '----' items, which are
    // checked apart.
    const Expect expected[] = {
        {"trkn", 0, Bytes({0, 0, 0, 3, 0, 12, 0, 0})},
        {"disk", 0, Bytes({0, 0, 0, 1, 0, 2})},
        {"cpil", 21, Bytes({1})},
        {"\xA9nam", 1, text("Title")},
        {"\xA9"
         "ART",
         1, text("Artist")},
        {"aART", 1, text("Band")},
        {"\xA9"
         "alb",
         1, text("Album")},
        {"gnre", 0, Bytes({0, 80})},
        {"\xA9"
         "cmt",
         1, text("Comment")},
        {"\xA9lyr", 1, text("Lyrics")},
        {"\xA9"
         "day",
         1, text("1999")},
        {"\xA9"
         "cpy",
         1, text("Copyright")},
        {"\xA9url", 1, text("http://example.org")},
        {"\xA9"
         "enc",
         1, text("Encoder")},
        {"\xA9wrt", 1, text("Composer")},
        {"popm", 21, Bytes({196})},
        {"covr", 13, Bytes({0xFF, 0xD8, 0xFF, 0xE0})},  // a JPEG signature
        {"\xA9too", 1, text("Tool")},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.code);
        std::vector<uint8_t> data =
            FindBox(after, std::string("moov.udta.meta.ilst.") + e.code + ".data");
        // A 'data' box is 16 bytes (8 header, 4 flags, 4 reserved) followed by the value, so
        // "Title" gives 21.
        ASSERT_EQ(data.size(), 16 + e.value.size());
        // Byte 11 is the low byte of the flag word; every flag here fits in it.
        EXPECT_EQ(data[11], e.flags);
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), e.value);
    }
    // [1] selects the second '----' box under 'ilst', the one given its own mean.
    std::vector<uint8_t> freeform = FindBox(after, "moov.udta.meta.ilst.----[1]");
    // 100 bytes: 8 for the header, 12 + 28 for 'mean', 12 + 21 for 'name', 19 for 'data' (16 +
    // "1.5").
    EXPECT_EQ(
        freeform,
        Concat({Bytes({0, 0, 0, 8 + 12 + 28 + 12 + 21 + 19}), text("----"),
                Box("mean", Concat({Bytes({0, 0, 0, 0}), text("org.hydrogenaudio.replaygain")})),
                Box("name", Concat({Bytes({0, 0, 0, 0}), text("replaygain_track_peak")})),
                Box("data", Concat({Bytes({0, 0, 0, 1, 0, 0, 0, 0}), text("1.5")}))}));
    // The first '----' item, set without a mean, carries "com.apple.iTunes".
    EXPECT_EQ(FindBox(after, "moov.udta.meta.ilst.----[0].mean"),
              Box("mean", Concat({Bytes({0, 0, 0, 0}), text("com.apple.iTunes")})));
}

// The flag rule as CreateMetadataItem applies it, the library's own setters aside:
// a '----' item is text like the ones its setter writes.
TEST_F(ItemFile, CreatedItemsGetTheFlagRule)
{
    MP4FileHandle file = Create();
    // Each code with the flag CreateMetadataItem must give it: 1 for the codes starting with \xA9,
    // 'aART' and '----'; 21 for 'cpil', 'tmpo', 'rtng' and 'popm'; 0 otherwise, unknown 'zzzz'
    // included.
    const std::pair<const char*, int> codes[] = {
        {"\xA9xyz", 1}, {"aART", 1}, {"cpil", 21}, {"tmpo", 21}, {"rtng", 21},
        {"popm", 21},   {"trkn", 0}, {"covr", 0},  {"zzzz", 0},  {"----", 1},
    };
    // The handle is cast to MP4File* to reach the internal function directly.
    for (auto [code, flags] : codes)
        ASSERT_TRUE(CreateMetadataItem(static_cast<MP4File*>(file), code)) << code;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after = CloseAndOptimize(file, &before);
    for (const auto* bytes : {&before, &after}) {
        for (auto [code, flags] : codes) {
            SCOPED_TRACE(code);
            // A created item holds only an empty 'data' box: 16 bytes with the flag and no value.
            EXPECT_EQ(FindBox(*bytes, std::string("moov.udta.meta.ilst.") + code + ".data"),
                      Box("data", Bytes({0, 0, 0, flags, 0, 0, 0, 0})));
        }
        // 0x30 = 48 bytes: 8 for '----', empty 'mean' and 'name' boxes of 12 each (header plus
        // version and flags), and a 16-byte 'data' box with flag 1.
        EXPECT_EQ(
            FindBox(*bytes, "moov.udta.meta.ilst.----"),
            Bytes({0, 0, 0, 0x30, '-', '-', '-', '-',  0,   0,   0,   0x0C, 'm', 'e', 'a', 'n',
                   0, 0, 0, 0,    0,   0,   0,   0x0C, 'n', 'a', 'm', 'e',  0,   0,   0,   0,
                   0, 0, 0, 0x10, 'd', 'a', 't', 'a',  0,   0,   0,   1,    0,   0,   0,   0}));
    }
}

// A cover's flags name the picture's format by its signature, and follow a new
// picture set over an old one; other bytes keep 0.
TEST_F(ItemFile, CoverFlagsFollowThePicture)
{
    const std::vector<uint8_t> jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0});
    const std::vector<uint8_t> png =
        Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D});
    const std::vector<uint8_t> bmp = Bytes({'B', 'M', 0x3E, 0, 0, 0});
    const struct {
        const char* what;
        // Set one after another on the same file; only the last decides bytes and flags.
        std::vector<std::vector<uint8_t>> pictures;  // set in turn; the last stays
        int flags;
    } cases[] = {
        {"JPEG", {jpeg}, 13},
        {"PNG", {png}, 14},
        {"BMP", {bmp}, 27},
        {"other bytes", {Bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61})}, 0},
        {"JPEG signature cut short", {Bytes({0xFF, 0xD8})}, 0},
        {"PNG signature cut short", {std::vector<uint8_t>(png.begin(), png.begin() + 7)}, 0},
        {"empty", {{}}, 0},
        {"PNG over JPEG", {jpeg, png}, 14},
        {"other bytes over BMP", {bmp, Bytes({1, 2, 3})}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file for each case; Create removes the previous case's file first.
        MP4FileHandle file = Create();
        for (const std::vector<uint8_t>& picture : c.pictures)
            ASSERT_TRUE(MP4SetMetadataCoverArt(file, picture.data(),
                                               static_cast<uint32_t>(picture.size())));
        std::vector<uint8_t> before;
        std::vector<uint8_t> after = CloseAndOptimize(file, &before);
        const std::vector<uint8_t>& last = c.pictures.back();
        const auto item =
            Box("covr", Box("data", Concat({Bytes({0, 0, 0, c.flags, 0, 0, 0, 0}), last})));
        EXPECT_EQ(FindBox(before, "moov.udta.meta.ilst.covr"), item);
        EXPECT_EQ(FindBox(after, "moov.udta.meta.ilst.covr"), item);
    }
}

// Each kind's value bytes, from the row of a code of that kind: numbers keep
// only what fits, and values that are not there are refused.
TEST(ItemRender, EachKindRendersItsBytes)
{
    // Only rendering is checked here; no file is made.
    const uint8_t picture[3] = {0xFF, 0xD8, 0xFF};
    const struct {
        const char* code;
        MP4ItemValue value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {MP4ItemCode::Name, {.text = "ab"}, Bytes({'a', 'b'})},
        {MP4ItemCode::Name, {.text = ""}, {}},
        {MP4ItemCode::Track,
         {.number = 0x1234, .total = 0x10005},
         Bytes({0, 0, 0x12, 0x34, 0, 5, 0, 0})},
        {MP4ItemCode::Disk, {.number = 2, .total = 3}, Bytes({0, 0, 0, 2, 0, 3})},
        {MP4ItemCode::GenreNumber, {.number = 148}, Bytes({0, 148})},
        {MP4ItemCode::Compilation, {.number = 3}, Bytes({1})},
        {MP4ItemCode::Compilation, {.number = 2}, Bytes({0})},
        {MP4ItemCode::Rating, {.number = 0x140}, Bytes({0x40})},
        {MP4ItemCode::Tempo, {.number = 0x1278}, Bytes({0x12, 0x78})},
        {MP4ItemCode::CoverArt, {.bytes = picture, .length = 3}, Bytes({0xFF, 0xD8, 0xFF})},
        {MP4ItemCode::CoverArt, {}, {}},
        {MP4ItemCode::FreeForm, {.bytes = picture, .length = 1}, Bytes({0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const MP4ItemRow* row = MP4FindItem(c.code);
        // MP4FindItem returns nullptr for a code it has no row for; each code here must have one.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(MP4RenderItemValue(*row, c.value), c.bytes);
    }
    // A text item with no text, and a cover whose length is 1 with no bytes, both throw MP4Error.
    EXPECT_THROW(MP4RenderItemValue(*MP4FindItem(MP4ItemCode::Lyrics), {}), MP4Error);
    EXPECT_THROW(MP4RenderItemValue(*MP4FindItem(MP4ItemCode::CoverArt), {.length = 1}), MP4Error);
}

// A picture that is not there fails at the setter and leaves no item behind.
TEST_F(ItemFile, MissingPictureLeavesNoItem)
{
    MP4FileHandle file = Create();
    // A null picture with a nonzero length is refused.
    EXPECT_FALSE(MP4SetMetadataCoverArt(file, nullptr, 1));
    std::vector<uint8_t> after = CloseAndOptimize(file);
    // No 'udta' at all: the failed setter left no empty 'meta' or 'ilst' behind.
    EXPECT_TRUE(FindBox(after, "moov.udta").empty());
}

TEST_F(ItemFile, SecondSetReplacesInPlace)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetMetadataName(file, "first"));
    ASSERT_TRUE(MP4SetMetadataArtist(file, "artist"));
    // The empty name replaces "first" in its own box and does not add a second one.
    ASSERT_TRUE(MP4SetMetadataName(file, ""));
    std::vector<uint8_t> after = CloseAndOptimize(file);
    // 24 bytes: the 8-byte item header and an empty 16-byte 'data' box.
    EXPECT_EQ(FindBox(after, "moov.udta.meta.ilst.\xA9nam"),
              Concat({Bytes({0, 0, 0, 24, 0xA9, 'n', 'a', 'm'}),
                      Box("data", Bytes({0, 0, 0, 1, 0, 0, 0, 0}))}));
    EXPECT_TRUE(FindBox(after, "moov.udta.meta.ilst.\xA9nam[1]").empty());
    // still first
    std::vector<uint8_t> ilst = FindBox(after, "moov.udta.meta.ilst");
    // 'ilst' has an 8-byte header, so its first child's type starts at offset 12; the name item
    // keeps its place ahead of the artist set after it.
    EXPECT_EQ(ilst[12], 0xA9);
    EXPECT_EQ(ilst[13], 'n');
}

TEST_F(ItemFile, GenreExchangesCodes)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetMetadataGenre(file, "Polka-Punk"));
    // A second genre replaces the first, and matching ignores case: "SYNTHPOP" finds SynthPop at
    // 147, stored as 148.
    ASSERT_TRUE(MP4SetMetadataGenre(file, "SYNTHPOP"));
    std::vector<uint8_t> after = CloseAndOptimize(file);
    // Whatever code the first call wrote, no \xA9gen item remains once a table genre is set.
    EXPECT_TRUE(FindBox(after, "moov.udta.meta.ilst.\xA9gen").empty());
    std::vector<uint8_t> data = FindBox(after, "moov.udta.meta.ilst.gnre.data");
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), Bytes({0, 148}));
}

TEST(GenreTable, StandardPositions)
{
    MP4FileHandle none = MP4_INVALID_FILE_HANDLE;
    // An invalid handle fails without touching any file.
    EXPECT_FALSE(MP4SetMetadataGenre(none, "Rock"));
    const std::pair<const char*, int> known[] = {{"Blues", 0},
                                                 {"Rock", 17},
                                                 {"Hard Rock", 79},
                                                 {"Folk/Rock", 81},
                                                 {"Fast-Fusion", 84},
                                                 {"Club House", 128},
                                                 {"Christian Gangsta", 136},
                                                 {"Contemporary C", 140},
                                                 {"SynthPop", 147}};
    testcommon::TempFolder dir;
    for (auto [name, index] : known) {
        SCOPED_TRACE(name);
        std::string path = (dir / "g.m4a").string();
        // The library holds a closed file until it is removed: the last case's goes first.
        MP4RemoveFile(path.c_str());
        MP4FileHandle file = MP4CreateEx(path.c_str());
        ASSERT_TRUE(MP4SetMetadataGenre(file, name));
        MP4Close(file);
        std::vector<uint8_t> data = FindBox(ReadBytes(path), "moov.udta.meta.ilst.gnre.data");
        // 18 = 16 bytes of 'data' header, flags and reserved, plus a 2-byte genre number.
        ASSERT_EQ(data.size(), 18u);
        // The stored number is the position plus one: "Rock" at 17 stores 18.
        EXPECT_EQ(data[17], index + 1);
    }
}

TEST_F(ItemFile, NullHandleChangesNothing)
{
    // Each setter, and MP4Optimize with no file name, returns false on a null argument instead of
    // acting.
    EXPECT_FALSE(MP4SetLyricsText(nullptr, "x"));
    EXPECT_FALSE(MP4SetCopyrightText(nullptr, "x"));
    EXPECT_FALSE(MP4SetUrlText(nullptr, "x"));
    EXPECT_FALSE(MP4SetEncodedByText(nullptr, "x"));
    EXPECT_FALSE(MP4SetRatingByte(nullptr, 1));
    const uint8_t type[16] = {};
    EXPECT_FALSE(MP4AddUdtaUuid(nullptr, type, nullptr, 0));
    EXPECT_FALSE(MP4Optimize(nullptr));
}

TEST_F(ItemFile, UuidBoxesAfterMetaInCallOrder)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetLyricsText(file, "abc"));
    uint8_t typeA[16], typeB[16];
    std::vector<uint8_t> payload(100);
    for (int i = 0; i < 16; ++i) {
        typeA[i] = static_cast<uint8_t>(0xA0 + i);
        typeB[i] = static_cast<uint8_t>(i);
    }
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    // No payload: 24 bytes, the 8-byte header and the 16-byte extended type.
    ASSERT_TRUE(MP4AddUdtaUuid(file, typeA, nullptr, 0));
    // 100 bytes of payload give 124.
    ASSERT_TRUE(MP4AddUdtaUuid(file, typeB, payload.data(), 100));
    std::vector<uint8_t> before;
    std::vector<uint8_t> after = CloseAndOptimize(file, &before);

    const auto first =
        Concat({Bytes({0, 0, 0, 24, 'u', 'u', 'i', 'd'}), std::vector<uint8_t>(typeA, typeA + 16)});
    const auto second = Concat({Bytes({0, 0, 0, 124, 'u', 'u', 'i', 'd'}),
                                std::vector<uint8_t>(typeB, typeB + 16), payload});
    for (const auto* bytes : {&before, &after}) {
        std::vector<uint8_t> udta = FindBox(*bytes, "moov.udta");
        std::vector<uint8_t> meta = FindBox(*bytes, "moov.udta.meta");
        // With "abc" as lyric 'meta' is 80 bytes, so 'udta' is 8 + 80 + 24 + 124 = 236, small
        // enough for the last size byte; the 'uuid' boxes follow 'meta' in call order.
        EXPECT_EQ(udta,
                  Concat({Bytes({0, 0, 0, uint8_t(8 + meta.size() + 24 + 124), 'u', 'd', 't', 'a'}),
                          meta, first, second}));
    }
}

// A 'uuid' box in the 64-bit size form comes back in the 32-bit form, 8 bytes
// shorter, with the same extended type and payload; other boxes under 'udta'
// (a ©lyr text box, a second one, an unknown box) come back unchanged.
TEST_F(ItemFile, ReadBackRulesForUdtaChildren)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetLyricsText(file, "abc"));
    MP4Close(file);
    std::vector<uint8_t> bytes = ReadBytes(temp);
    std::vector<uint8_t> udta = FindBox(bytes, "moov.udta");
    std::vector<uint8_t> extended(16, 0x5A), payload = Bytes({9, 8, 7});
    // 64-bit form: size field 1, then an 8-byte size of 35 = 16 of headers + 16 extended type + 3
    // payload.
    std::vector<uint8_t> wide = Concat(
        {Bytes({0, 0, 0, 1, 'u', 'u', 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 35}), extended, payload});
    std::vector<uint8_t> text = Box("\xA9lyr", Bytes({0, 3, 0x55, 0xC4, 'x', 'y', 'z'}));
    std::vector<uint8_t> unknown = Box("zzzz", Bytes({1, 2, 3}));
    // Several children are appended after the library's own: the wide 'uuid', the same text box
    // twice and an unknown type.
    std::vector<uint8_t> grown = Concat({udta, wide, text, text, unknown});
    uint32_t newSize = static_cast<uint32_t>(grown.size());
    // The grown 'udta''s size is written big-endian into its first four bytes.
    grown[0] = uint8_t(newSize >> 24);
    grown[1] = uint8_t(newSize >> 16);
    grown[2] = uint8_t(newSize >> 8);
    grown[3] = uint8_t(newSize);
    // Splice the grown 'udta' into 'moov' (the last box of the closed file).
    auto moovAt = std::search(bytes.begin(), bytes.end(), udta.begin(), udta.end());
    ASSERT_NE(moovAt, bytes.end());
    size_t udtaOffset = static_cast<size_t>(moovAt - bytes.begin());
    std::vector<uint8_t> moov = FindBox(bytes, "moov");
    // 'moov' is the file's last box here, so it starts at the file size minus its own size.
    size_t moovOffset = bytes.size() - moov.size();
    bytes.erase(bytes.begin() + udtaOffset, bytes.begin() + udtaOffset + udta.size());
    bytes.insert(bytes.begin() + udtaOffset, grown.begin(), grown.end());
    // 'moov' grows by exactly what 'udta' grew.
    uint32_t moovSize = static_cast<uint32_t>(moov.size() + grown.size() - udta.size());
    bytes[moovOffset] = uint8_t(moovSize >> 24);
    bytes[moovOffset + 1] = uint8_t(moovSize >> 16);
    bytes[moovOffset + 2] = uint8_t(moovSize >> 8);
    bytes[moovOffset + 3] = uint8_t(moovSize);
    WriteAll(temp, bytes);

    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str(), MP4_DETAILS_ERROR));
    std::vector<uint8_t> after = ReadBytes(final);
    // The 32-bit form is 27 bytes: 8 header + 16 extended type + 3 payload.
    std::vector<uint8_t> narrow =
        Concat({Bytes({0, 0, 0, 27, 'u', 'u', 'i', 'd'}), extended, payload});
    EXPECT_EQ(narrow.size() + 8, wide.size());
    EXPECT_EQ(
        FindBox(after, "moov.udta"),
        Concat({Bytes({0, 0, 0, uint8_t(newSize - 8)}),
                std::vector<uint8_t>(udta.begin() + 4, udta.end()), narrow, text, text, unknown}));
}

TEST_F(ItemFile, OptimizeFailureKeepsExistingFinalFile)
{
    // A final file already exists, and its three bytes must survive a failed pass.
    WriteAll(final, Bytes({1, 2, 3}));
    WriteAll(temp, Bytes({0, 0, 0, 8, 'f', 'r', 'e', 'e'}));  // no 'moov'
    // The input holds no 'moov', so the pass fails.
    EXPECT_FALSE(MP4Optimize(temp.c_str(), final.c_str()));
    EXPECT_EQ(ReadBytes(final), Bytes({1, 2, 3}));
    size_t entries = 0;
    for (auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(final).parent_path())) {
        (void)entry;
        ++entries;
    }
    // Only the two files written above remain: the failed pass left nothing of its own in the
    // folder.
    EXPECT_EQ(entries, 2u);  // no temporary left behind
}

}  // namespace

namespace {

// The lists of expected children only speak at the read-details verbosity: a
// second ©lyr text box directly under 'udta' is kept, and warned about only then;
// several 'uuid' boxes are never warned about.
TEST_F(ItemFile, ExpectedChildrenOnlyDriveDiagnostics)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetLyricsText(file, "abc"));
    const uint8_t type[16] = {1};
    // The same extended type is added twice to give two 'uuid' boxes of one kind.
    ASSERT_TRUE(MP4AddUdtaUuid(file, type, nullptr, 0));
    ASSERT_TRUE(MP4AddUdtaUuid(file, type, nullptr, 0));
    MP4Close(file);
    // Optimised first so that 'udta' sits at the end of 'moov', directly before 'mdat'.
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    std::vector<uint8_t> bytes = ReadBytes(final);
    // Append two ©lyr text boxes to 'udta' ('udta' is the last box of 'moov', before 'mdat').
    std::vector<uint8_t> udta = FindBox(bytes, "moov.udta");
    std::vector<uint8_t> moov = FindBox(bytes, "moov");
    std::vector<uint8_t> text = Box("\xA9lyr", Bytes({0, 3, 0x55, 0xC4, 'x', 'y', 'z'}));
    // 'ftyp' then 'moov': the end of 'moov' is the sum of their sizes, also the end of 'udta'.
    size_t insertAt = FindBox(bytes, "ftyp").size() + moov.size();
    bytes.insert(bytes.begin() + insertAt, text.begin(), text.end());
    bytes.insert(bytes.begin() + insertAt, text.begin(), text.end());
    size_t udtaAt = insertAt - udta.size();
    // Adds by to the big-endian 32-bit size at offset at.
    auto grow = [&](size_t at, size_t by) {
        uint32_t size =
            (uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]) +
            by;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(size >> (24 - 8 * i));
    };
    // udtaAt was taken before the insertion, which lands after every box header changed here, so
    // both offsets still hold.
    grow(udtaAt, 2 * text.size());
    // 'moov' starts right after 'ftyp' and grows by the same 2 * text.size() as 'udta'.
    grow(FindBox(bytes, "ftyp").size(), 2 * text.size());
    WriteAll(temp, bytes);
    for (uint32_t verbosity : {0u, unsigned(MP4_DETAILS_READ)}) {
        ::testing::internal::CaptureStderr();
        // Read twice, silently and at MP4_DETAILS_READ, with stderr captured to check what each
        // says.
        MP4FileHandle read = MP4Read(temp.c_str(), verbosity);
        std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
        MP4Close(read);
        if (verbosity == 0) {
            // At verbosity 0 nothing is printed, though the file holds duplicates.
            EXPECT_EQ(said, "");
        } else {
            // The warning gives the count and writes the \xA9 byte escaped.
            EXPECT_NE(said.find("'udta' holds 2 '\\xA9lyr' boxes"), std::string::npos) << said;
            EXPECT_EQ(said.find("uuid"), std::string::npos) << said;
        }
    }
    // Both text boxes come through the pass (the media offsets are off by the
    // inserted bytes here, which does not matter for the boxes).
    std::string again = (dir / "again.m4a").string();
    ASSERT_TRUE(MP4Optimize(temp.c_str(), again.c_str()));
    std::vector<uint8_t> readBack = FindBox(ReadBytes(again), "moov.udta");
    EXPECT_EQ(readBack.size(), udta.size() + 2 * text.size());
    // Both duplicate text boxes come through, and 'udta' matches the modified input byte for byte.
    EXPECT_EQ(readBack, FindBox(bytes, "moov.udta"));
}

}  // namespace

namespace {

// 'ilst''s list of expected children joins the library's items and the system's:
// '©lyr' and 'popm' are on it, '©cpy' is not (and is still kept).
TEST_F(ItemFile, IlstListHoldsTheSystemsItems)
{
    MP4FileHandle file = Create();
    ASSERT_TRUE(MP4SetLyricsText(file, "abc"));
    ASSERT_TRUE(MP4SetRatingByte(file, 64));
    ASSERT_TRUE(MP4SetCopyrightText(file, "(C)"));
    MP4Close(file);
    ::testing::internal::CaptureStderr();
    // Read at MP4_DETAILS_READ, so children missing from the expected lists are reported.
    MP4FileHandle read = MP4Read(temp.c_str(), MP4_DETAILS_READ);
    std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
    uint64_t flags = 0;
    // The \xA9cpy item is still read and reachable as a property, though unexpected.
    EXPECT_TRUE(MP4GetIntegerProperty(read,
                                      "moov.udta.meta.ilst.\xA9"
                                      "cpy.data.flags",
                                      &flags));
    MP4Close(read);
    // Exactly one warning line, for \xA9cpy; '\xA9lyr' and 'popm' are on the list and draw none.
    EXPECT_EQ(said, "MP4WARNING: 'ilst' holds an unexpected '\\xA9"
                    "cpy' box\n");
}

}  // namespace
