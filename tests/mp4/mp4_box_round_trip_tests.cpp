// Single boxes read and written again through the box classes: layouts that the
// library itself does not write (other writers' descriptors, QuickTime sound
// entries, counted handler names) come back as the rules say.
#include "mp4_atom.h"
#include "mp4_atom_factory.h"
#include "mp4_error.h"
#include "mp4_test_support.h"

#include <cstring>
#include <stdexcept>

namespace {

struct RoundTrip {
    const char* what;
    const char* parent;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out; // empty: the same bytes
};

std::vector<uint8_t> ReadAndWrite(const char* parentType, const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<MP4Atom> parent(CreateAtomForType(parentType));
    MP4ByteReader reader(bytes.data(), bytes.size());
    MP4ReadChildAtom(parent.get(), reader);
    EXPECT_EQ(reader.Remaining(), 0u);
    MP4ByteWriter writer;
    parent->Children().at(0)->Write(writer);
    return writer.Buffer();
}

std::vector<uint8_t> Text(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

TEST(BoxRoundTrip, LayoutsOfOtherWriters)
{
    const auto hdlrHead = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 's', 'o', 'u', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<RoundTrip> cases = {
        {"handler name zero-terminated", "mdia", Box("hdlr", Concat({hdlrHead, Text("SoundHandler"), Bytes({0})})), {}},
        {"handler name counted, written zero-terminated", "mdia",
         Box("hdlr", Concat({hdlrHead, Bytes({5}), Text("Sound")})),
         Box("hdlr", Concat({hdlrHead, Text("Sound"), Bytes({0})}))},
        {"handler name without terminator gains one", "mdia", Box("hdlr", Concat({hdlrHead, Text("ab")})),
         Box("hdlr", Concat({hdlrHead, Text("ab"), Bytes({0})}))},
        {"esds with four-byte descriptor lengths", "mp4a",
         Box("esds", Bytes({0, 0, 0, 0, 0x03, 0x80, 0x80, 0x80, 0x22, 0, 1, 0, 0x04, 0x80, 0x80, 0x80, 0x14, 0x40, 0x15,
                            0, 0x18, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0, 0x05, 0x80, 0x80, 0x80, 0x02, 0x12, 0x10, 0x06,
                            0x80, 0x80, 0x80, 0x01, 0x02})),
         {}},
        {"esds of an unusual shape kept as read", "mp4a",
         Box("esds", Bytes({0, 0, 0, 0, 0x03, 0x08, 0, 1, 0x80, 0, 1, 0x04, 0x01, 0x40})), {}},
        {"iods with track references", "moov",
         Box("iods", Bytes({0, 0, 0, 0, 0x10, 0x80, 0x80, 0x80, 0x0D, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF, 0x0E,
                            0x80, 0x80, 0x80, 0x04, 0, 0, 0, 1})),
         {}},
        {"iods whose length covers its track reference", "moov",
         Box("iods", Bytes({0, 0, 0, 0, 0x10, 0x80, 0x80, 0x80, 0x10, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF, 0x0E,
                            0x80, 0x80, 0x80, 0x04, 0, 0, 0, 1})),
         {}},
        {"iods with a short-form track reference", "moov",
         Box("iods", Bytes({0, 0, 0, 0, 0x10, 0x13, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF, 0x0E, 0x04, 0, 0, 0, 2,
                            0x0E, 0x04, 0, 0, 0, 1})),
         {}},
        {"QuickTime sound entry version 1", "stsd",
         Concat({Box("mp4a", Concat({Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0xFF, 0xFE, 0,
                                            0, 0xAC, 0x44, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2}),
                                     Box("esds", Bytes({0, 0, 0, 0, 0x03, 0x08, 0, 1, 0x80, 0, 1, 0x04, 0x01, 0x40}))}))}),
         {}},
        {"unknown box", "udta", Box("Xtra", Bytes({1, 2, 3, 4, 5})), {}},
        {"item code outside 'ilst'", "udta", Box("\xA9" "ART", Bytes({0, 3, 0x55, 0xC4, 'a', 'b', 'c'})), {}},
        {"stsz with one size for all", "stbl", Box("stsz", Bytes({0, 0, 0, 0, 0, 0, 1, 0x73, 0, 0, 0, 9})), {}},
        {"64-bit size becomes 32-bit", "moov",
         Concat({Bytes({0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 19}), Bytes({7, 7, 7})}),
         Box("free", Bytes({7, 7, 7}))},
        {"trailing zeros of an old 'udta' kept", "moov",
         Box("udta", Concat({Box("\xA9nam", Bytes({0, 1, 0, 0, 'x'})), Bytes({0, 0, 0, 0})})), {}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(ReadAndWrite(c.parent, c.in), c.out.empty() ? c.in : c.out);
        } catch (const MP4Error& error) {
            ADD_FAILURE() << error.Message();
        }
    }
}

TEST(BoxRoundTrip, ReaderRefusesBrokenFields)
{
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"header version 2", Box("mvhd", Bytes({2, 0, 0, 0}))},
        {"table longer than its box", Box("stco", Bytes({0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1}))},
        {"field past the end", Box("smhd", Bytes({0, 0, 0, 0, 0}))},
        {"text box shorter than its reserved field", Box("\xA9nam", Bytes({0, 1}))},
        {"bytes after a box's fields that are no box", Box("stss", Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'x', 'y', 'z', 'w'}))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const char* parent = bytes[4] == 0xA9 ? "udta" : "stbl";
        EXPECT_THROW(ReadAndWrite(parent, bytes), MP4Error);
    }
}

} // namespace

namespace {

// The profile levels of an 'iods' that carries track references are read as
// fields (not kept as opaque bytes), and the references stay with them.
TEST(BoxRoundTrip, IodsProfileLevelsBesideTrackReferences)
{
    const auto bytes = Box("iods", Bytes({0, 0, 0, 0, 0x10, 0x0D, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF, 0x0E,
                                          0x04, 0, 0, 0, 1}));
    std::unique_ptr<MP4Atom> moov(CreateAtomForType("moov"));
    MP4ByteReader reader(bytes.data(), bytes.size());
    MP4ReadChildAtom(moov.get(), reader);
    MP4Atom* iods = moov->Children().at(0).get();
    EXPECT_EQ(iods->IntegerProperty("audioProfileLevelId")->Value(), 0x29u);
    iods->IntegerProperty("audioProfileLevelId")->SetValue(0x2C);
    MP4ByteWriter writer;
    iods->Write(writer);
    auto expected = bytes;
    expected[8 + 10] = 0x2C;
    EXPECT_EQ(writer.Buffer(), expected);
}

} // namespace
