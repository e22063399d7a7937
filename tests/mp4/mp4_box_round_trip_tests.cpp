// Single boxes read and written again through the box classes: layouts that the
// library itself does not write (other writers' descriptors, QuickTime sound
// entries, counted handler names) come back as the rules say.
#include "mp4_atom.h"
#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_test_support.h"

#include <cstring>
#include <stdexcept>

namespace {

// One case: bytes of a single box, read as a child of a box of type parent.
struct RoundTrip {
    const char* what;
    const char* parent;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;  // empty: the same bytes
};

// Builds an empty parent of the given type, reads exactly one child from the bytes, and writes
// back only that child. An MP4Error from the read propagates, which the refusal test relies on.
std::vector<uint8_t> ReadAndWrite(const char* parentType, const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<MP4Atom> parent(CreateAtomForType(parentType));
    MP4ByteReader reader(bytes.data(), bytes.size());
    MP4ReadChildAtom(parent.get(), reader);
    // All input must be consumed, so trailing bytes that the read skipped also count as a failure.
    EXPECT_EQ(reader.Remaining(), 0u);
    MP4ByteWriter writer;
    // at(0) throws std::out_of_range if the read added no child.
    parent->Children().at(0)->Write(writer);
    return writer.Buffer();
}

// Without the terminating NUL, so cases add or leave out the terminator themselves.
std::vector<uint8_t> Text(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

TEST(BoxRoundTrip, LayoutsOfOtherWriters)
{
    // Version and flags, four zero bytes, handler type 'soun', and twelve zero bytes, so the name
    // follows directly.
    const auto hdlrHead =
        Bytes({0, 0, 0, 0, 0, 0, 0, 0, 's', 'o', 'u', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Read as (name, parent, input, output); an empty output means the bytes must round-trip
    // unchanged, so no case can expect an empty result.
    const std::vector<RoundTrip> cases = {
        {"handler name zero-terminated",
         "mdia",
         Box("hdlr", Concat({hdlrHead, Text("SoundHandler"), Bytes({0})})),
         {}},
        {"handler name counted, written zero-terminated", "mdia",
         Box("hdlr", Concat({hdlrHead, Bytes({5}), Text("Sound")})),
         Box("hdlr", Concat({hdlrHead, Text("Sound"), Bytes({0})}))},
        {"handler name without terminator gains one", "mdia",
         Box("hdlr", Concat({hdlrHead, Text("ab")})),
         Box("hdlr", Concat({hdlrHead, Text("ab"), Bytes({0})}))},
        {"esds with four-byte descriptor lengths",
         "mp4a",
         Box("esds", Bytes({0,    0,    0,    0,    0x03, 0x80, 0x80, 0x80, 0x22, 0,    1,
                            0,    0x04, 0x80, 0x80, 0x80, 0x14, 0x40, 0x15, 0,    0x18, 0,
                            0,    1,    0xF4, 0,    0,    1,    0xF4, 0,    0x05, 0x80, 0x80,
                            0x80, 0x02, 0x12, 0x10, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02})),
         {}},
        {"esds of an unusual shape kept as read",
         "mp4a",
         Box("esds", Bytes({0, 0, 0, 0, 0x03, 0x08, 0, 1, 0x80, 0, 1, 0x04, 0x01, 0x40})),
         {}},
        {"iods with track references",
         "moov",
         Box("iods",
             Bytes({0,    0,    0,    0,    0x10, 0x80, 0x80, 0x80, 0x0D, 0x00, 0x4F, 0xFF, 0xFF,
                    0x29, 0xFF, 0xFF, 0x0E, 0x80, 0x80, 0x80, 0x04, 0,    0,    0,    1})),
         {}},
        {"iods whose length covers its track reference",
         "moov",
         Box("iods",
             Bytes({0,    0,    0,    0,    0x10, 0x80, 0x80, 0x80, 0x10, 0x00, 0x4F, 0xFF, 0xFF,
                    0x29, 0xFF, 0xFF, 0x0E, 0x80, 0x80, 0x80, 0x04, 0,    0,    0,    1})),
         {}},
        {"iods with a short-form track reference",
         "moov",
         Box("iods", Bytes({0,    0,    0, 0, 0x10, 0x13, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF,
                            0x0E, 0x04, 0, 0, 0,    2,    0x0E, 0x04, 0,    0,    0,    1})),
         {}},
        {"QuickTime sound entry version 1",
         "stsd",
         Concat(
             {Box("mp4a", Concat({Bytes({0, 0, 0, 0, 0,  0,    0,    1, 0, 1,    0,    0, 0, 0, 0,
                                         0, 0, 2, 0, 16, 0xFF, 0xFE, 0, 0, 0xAC, 0x44, 0, 0, 0, 0,
                                         4, 0, 0, 0, 0,  1,    0,    0, 0, 2,    0,    0, 0, 2}),
                                  Box("esds", Bytes({0, 0, 0, 0, 0x03, 0x08, 0, 1, 0x80, 0, 1, 0x04,
                                                     0x01, 0x40}))}))}),
         {}},
        {"unknown box", "udta", Box("Xtra", Bytes({1, 2, 3, 4, 5})), {}},
        {"item code outside 'ilst'",
         "udta",
         Box("\xA9"
             "ART",
             Bytes({0, 3, 0x55, 0xC4, 'a', 'b', 'c'})),
         {}},
        {"stsz with one size for all",
         "stbl",
         Box("stsz", Bytes({0, 0, 0, 0, 0, 0, 1, 0x73, 0, 0, 0, 9})),
         {}},
        {"64-bit size becomes 32-bit", "moov",
         Concat(
             {Bytes({0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 19}), Bytes({7, 7, 7})}),
         Box("free", Bytes({7, 7, 7}))},
        {"trailing zeros of an old 'udta' kept",
         "moov",
         Box("udta", Concat({Box("\xA9nam", Bytes({0, 1, 0, 0, 'x'})), Bytes({0, 0, 0, 0})})),
         {}},
        // Boxes whose fields do not parse, where the library does not need them: kept as read.
        {"box shorter than its fields", "minf", Box("smhd", Bytes({0, 0, 0, 0, 0})), {}},
        {"box longer than its fields",
         "minf",
         Box("smhd", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'j', 'u', 'n', 'k'})),
         {}},
        {"text box shorter than its reserved field", "udta", Box("\xA9nam", Bytes({0, 1})), {}},
        {"'udta' holding such a box",
         "moov",
         Box("udta", Concat({Box("smhd", Bytes({0, 0, 0, 0, 0})),
                             Box("\xA9nam", Bytes({0, 1, 0, 0, 'x'}))})),
         {}},
    };
    // Each case runs on its own; an MP4Error is turned into a failure so that later cases still
    // run.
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
    // Each input must make ReadAndWrite throw MP4Error.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"header version 2", Box("mvhd", Bytes({2, 0, 0, 0}))},
        {"table longer than its box", Box("stco", Bytes({0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1}))},
        {"field past the end", Box("stsc", Bytes({0, 0, 0, 0, 0}))},
        {"bytes after a box's fields that are no box",
         Box("stss", Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'x', 'y', 'z', 'w'}))},
        {"bytes after a box's fields, even a box",
         Box("stco", Concat({Bytes({0, 0, 0, 0, 0, 0, 0, 0}), Box("free", {})}))},
        // Sizes past a parent are errors wherever they are.
        {"child past its parent",
         Box("udta", Bytes({0, 0, 0, 0x40, 'a', 'b', 'c', 'd', 1, 2, 3, 4}))},
        {"child past its parent in a kept box",
         Box("udta",
             Concat({Box("smhd", Bytes({0})), Bytes({0, 0, 0, 0x40, 'a', 'b', 'c', 'd'})}))},
        {"child below its header", Box("udta", Bytes({0, 0, 0, 4, 'a', 'b', 'c', 'd'}))},
        {"QuickTime 'meta' with a child past it",
         Box("meta", Concat({Box("hdlr", std::vector<uint8_t>(25, 0)),
                             Bytes({0, 0, 0, 0x40, 'i', 'l', 's', 't'})}))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The parent comes from the box type at bytes 4 to 7 (every Box has that 8-byte header):
        // 'udta' and 'meta' are read under 'moov', all others under 'stbl'.
        const char* parent = "stbl";
        if (std::memcmp(&bytes[4], "udta", 4) == 0 || std::memcmp(&bytes[4], "meta", 4) == 0)
            parent = "moov";
        EXPECT_THROW(ReadAndWrite(parent, bytes), MP4Error);
    }
}

}  // namespace

namespace {

// The profile levels of an 'iods' that carries track references are read as
// fields (not kept as opaque bytes), and the references stay with them.
TEST(BoxRoundTrip, IodsProfileLevelsBesideTrackReferences)
{
    // An 8-byte header, then payload offset 10 holds 0x29, the field read as audioProfileLevelId.
    const auto bytes = Box("iods", Bytes({0, 0, 0, 0, 0x10, 0x0D, 0x00, 0x4F, 0xFF, 0xFF, 0x29,
                                          0xFF, 0xFF, 0x0E, 0x04, 0, 0, 0, 1}));
    std::unique_ptr<MP4Atom> moov(CreateAtomForType("moov"));
    MP4ByteReader reader(bytes.data(), bytes.size());
    MP4ReadChildAtom(moov.get(), reader);
    MP4Atom* iods = moov->Children().at(0).get();
    EXPECT_EQ(iods->IntegerProperty("audioProfileLevelId")->Value(), 0x29u);
    // Only that one byte may change on writing; the track reference after the profile levels must
    // come out as read.
    iods->IntegerProperty("audioProfileLevelId")->SetValue(0x2C);
    MP4ByteWriter writer;
    iods->Write(writer);
    auto expected = bytes;
    // 8 header bytes plus payload offset 10.
    expected[8 + 10] = 0x2C;
    EXPECT_EQ(writer.Buffer(), expected);
}

}  // namespace

namespace {

// Wraps the given item boxes in 'ilst' after a QuickTime handler, inside a 'meta' with no version
// and flags.
std::vector<uint8_t> QuickTimeMeta(const std::vector<uint8_t>& items)
{
    // QuickTime's handler: component type 'mhlr', subtype 'mdir', maker 'appl', an empty counted name.
    const auto hdlr =
        Box("hdlr", Bytes({0,   0,   0,   0, 'm', 'h', 'l', 'r', 'm', 'd', 'i', 'r', 'a',
                           'p', 'p', 'l', 0, 0,   0,   0,   0,   0,   0,   0,   0}));
    // Box computes each size from its contents, so the caller only supplies item boxes.
    return Box("meta", Concat({hdlr, Box("ilst", items)}));
}

// A 'meta' without version and flags (QuickTime's form) is read as the container
// it is, under 'moov' as under 'udta', and written back in its own form.
TEST(BoxRoundTrip, QuickTimeMetaIsReadAsAContainer)
{
    // A text item with flags 1 and the two bytes "qt".
    const auto item = Box("\xA9nam", Box("data", Bytes({0, 0, 0, 1, 0, 0, 0, 0, 'q', 't'})));
    const auto quickTime = QuickTimeMeta(item);
    // The ISO form inserts four zero version-and-flags bytes after the 8-byte 'meta' header; Box
    // recomputes the size.
    const auto iso =
        Box("meta", Concat({Bytes({0, 0, 0, 0}),
                            std::vector<uint8_t>(quickTime.begin() + 8, quickTime.end())}));
    // Four combinations: both forms under both parents.
    for (const char* parentType : {"moov", "udta"}) {
        for (const auto* bytes : {&quickTime, &iso}) {
            SCOPED_TRACE(std::string(parentType) + (bytes == &iso ? " ISO" : " QuickTime"));
            std::unique_ptr<MP4Atom> parent(CreateAtomForType(parentType));
            MP4ByteReader reader(bytes->data(), bytes->size());
            MP4ReadChildAtom(parent.get(), reader);
            MP4Atom* meta = parent->Children().at(0).get();
            ASSERT_NE(meta->FindChild("hdlr"), nullptr);
            EXPECT_EQ(meta->BytesProperty("hdlr.handlerType")->Value(),
                      Bytes({'m', 'd', 'i', 'r'}));
            EXPECT_EQ(meta->BytesProperty("ilst.\xA9nam.data.metadata")->Value(),
                      Bytes({'q', 't'}));
            // Only the ISO form has a version property, and that is what lets the writer tell the
            // forms apart.
            EXPECT_EQ(meta->FindLocalProperty("version") != nullptr, bytes == &iso);
            MP4ByteWriter writer;
            meta->Write(writer);
            // Each form must be written back exactly as read.
            EXPECT_EQ(writer.Buffer(), *bytes);
        }
    }
}

TEST(BoxRoundTrip, QuickTimeMetaRule)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool quickTime;
    };
    const std::vector<Case> cases = {
        {"handler first", Concat({Box("hdlr", std::vector<uint8_t>(25, 0))}), true},
        {"version and flags zero",
         Concat({Bytes({0, 0, 0, 0}), Box("hdlr", std::vector<uint8_t>(25, 0))}), false},
        {"handler size past the payload", Bytes({0, 0, 0, 0x40, 'h', 'd', 'l', 'r', 0, 0, 0, 0}),
         false},
        {"handler size below a header", Bytes({0, 0, 0, 7, 'h', 'd', 'l', 'r', 0, 0, 0, 0}), false},
        {"another box first", Concat({Box("ilst", {})}), false},
        {"too short", Bytes({0, 0, 0, 8, 'h', 'd', 'l'}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MP4ByteReader reader(c.payload.data(), c.payload.size());
        EXPECT_EQ(MP4MetaAtom::IsQuickTimeForm(reader), c.quickTime);
    }
}

}  // namespace
