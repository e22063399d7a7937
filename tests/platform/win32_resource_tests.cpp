// Module resources: the compiled image embedded by add_windows_resources, and the
// strict reading of .res images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "resource_builders.h"
#include "test_pattern.h"
#include "win32/win32.h"

using namespace resource_builders;

namespace {

// Handle of the test program's own module, found from the address of a static local that lives in
// it.
HMODULE ProgramModule()
{
    static int marker;
    return PlatformModuleOf(&marker);
}

// Handle of the module holding the address AddressInLayerModule returns; the ResourceImage tests
// register .res images against this module.
HMODULE LayerModule()
{
    return PlatformModuleOf(AddressInLayerModule());
}

// FirstPayload's 3 bytes need one padding byte and SecondPayload's 5 need three to reach a 4-byte
// boundary in the image.
const std::vector<uint8_t> FirstPayload = {1, 2, 3};
const std::vector<uint8_t> SecondPayload = {9, 8, 7, 6, 5};

// Two records: an ordinal type and name, then a named type and name.
ResImage TwoRecordImage()
{
    ResImage image;
    image.Record(Ordinal(5), Ordinal(700), FirstPayload);
    image.Record(Named(u"CUSTOM"), Named(u"Payload"), SecondPayload);
    return image;
}

}  // namespace

TEST(EmbeddedResources, CompiledScriptIsFoundInTheProgramsModule)
{
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD smallestSize;
    };
    // Dialog 104 is looked up both by ordinal and by the "#104" string form. The bitmap's smallest
    // size is a 40-byte BITMAPINFOHEADER plus 4 bytes per pixel at 32 bits per pixel.
    const Case cases[] = {
        {MAKEINTRESOURCEA(104), RT_DIALOG, 26},
        {MAKEINTRESOURCEA(105), RT_DIALOG, 26},
        {"#104", RT_DIALOG, 26},
        {MAKEINTRESOURCEA(108), RT_BITMAP,
         40 + test_pattern::PatternWidth * test_pattern::PatternHeight * 4},
        {"pattern", RT_BITMAP, 40 + test_pattern::PatternWidth * test_pattern::PatternHeight * 4},
    };
    for (const Case& c : cases) {
        HRSRC resource = FindResourceA(ProgramModule(), c.name, c.type);
        ASSERT_NE(resource, nullptr) << GetLastError();
        EXPECT_GE(SizeofResource(ProgramModule(), resource), c.smallestSize);
        EXPECT_NE(LockResource(LoadResource(ProgramModule(), resource)), nullptr);
    }
    // The bitmap is the generated file without its file header.
    HRSRC bitmap = FindResourceA(ProgramModule(), MAKEINTRESOURCEA(108), RT_BITMAP);
    const auto* bytes =
        static_cast<const uint8_t*>(LockResource(LoadResource(ProgramModule(), bitmap)));
    BITMAPINFOHEADER header;
    // Copied into an aligned struct before its fields are read.
    std::memcpy(&header, bytes, sizeof header);
    EXPECT_EQ(header.biWidth, test_pattern::PatternWidth);
    EXPECT_EQ(header.biHeight, test_pattern::PatternHeight);
    EXPECT_EQ(header.biBitCount, 32);
    // A null module means the program, as on Windows.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(108), RT_BITMAP), bitmap);
}

TEST(EmbeddedResources, MissingResourcesSayWhatIsMissing)
{
    struct Case {
        HMODULE module;
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    };
    // A missing name and a missing type give distinct errors; "#" with no digits and "#70000",
    // above the 16-bit ordinal range, are invalid names; the layer's module, with nothing
    // registered, has no resource data at all.
    const Case cases[] = {
        {ProgramModule(), MAKEINTRESOURCEA(999), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {ProgramModule(), MAKEINTRESOURCEA(104), MAKEINTRESOURCEA(23),
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {ProgramModule(), "#", RT_DIALOG, ERROR_INVALID_PARAMETER},
        {ProgramModule(), "#70000", RT_DIALOG, ERROR_INVALID_PARAMETER},
        {LayerModule(), MAKEINTRESOURCEA(104), RT_DIALOG, ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared first so the expected error must come from this lookup.
        SetLastError(0);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(ResourceImage, WellFormedRecordsAreFoundByOrdinalOrName)
{
    ResImage image = TwoRecordImage();
    // Registers the image for the layer's module; the same bytes pointer later identifies it for
    // unregistering.
    ASSERT_TRUE(PlatformRegisterResources(AddressInLayerModule(), image.bytes.data.data(),
                                          image.bytes.data.size()));
    struct Case {
        LPCSTR name;
        LPCSTR type;
        const std::vector<uint8_t>* payload;
    };
    // Ordinals match by MAKEINTRESOURCEA or the "#" string; names and types match regardless of
    // ASCII case.
    const Case cases[] = {
        {MAKEINTRESOURCEA(700), MAKEINTRESOURCEA(5), &FirstPayload},
        {"#700", "#5", &FirstPayload},
        {"PAYLOAD", "custom", &SecondPayload},
        {"payload", "CUSTOM", &SecondPayload},
    };
    for (const Case& c : cases) {
        HRSRC resource = FindResourceA(LayerModule(), c.name, c.type);
        ASSERT_NE(resource, nullptr);
        // ASSERT because the comparison below reads exactly the payload's size from the resource.
        ASSERT_EQ(SizeofResource(LayerModule(), resource), c.payload->size());
        const auto* bytes =
            static_cast<const uint8_t*>(LockResource(LoadResource(LayerModule(), resource)));
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.payload->size()), *c.payload);
        // A resource handle belongs to its module.
        EXPECT_EQ(SizeofResource(ProgramModule(), resource), 0u);
    }
    PlatformUnregisterResources(image.bytes.data.data());
    // After unregistering, the layer's module again has no resource data.
    EXPECT_EQ(FindResourceA(LayerModule(), "payload", "custom"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST(ResourceImage, MalformedImagesAreRefusedWhole)
{
    struct Case {
        const char* fault;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const size_t second = 32 + 36;  // the opening record, then the first record of 36 bytes
    // Offsets used below: the opening record fills bytes 0 to 31; the first record's data size
    // starts at 32, its header size at 36 and its type at 40; its fixed header ends at 64, where
    // its 3 payload bytes and one padding byte, at 67, begin.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"no opening record", [](std::vector<uint8_t>& b) { b.erase(b.begin(), b.begin() + 32); }},
        {"opening record with data", [](std::vector<uint8_t>& b) { b[0] = 4; }},
        {"cut inside a header", [](std::vector<uint8_t>& b) { b.resize(32 + 6); }},
        {"cut inside the type", [](std::vector<uint8_t>& b) { b.resize(32 + 10); }},
        {"data past the end", [](std::vector<uint8_t>& b) { b[32] = 0xF0; }},
        {"header size not aligned", [](std::vector<uint8_t>& b) { b[32 + 4] = 33; }},
        {"header size past the end", [](std::vector<uint8_t>& b) { b[32 + 7] = 0x70; }},
        {"fields do not fill the header",
         [](std::vector<uint8_t>& b) {
             // Four more header bytes after the fixed fields; everything after stays aligned.
             b[32 + 4] = 36;
             // Inserts at 64, between the first record's fixed fields and its data, matching the
             // header size of 36 set above.
             b.insert(b.begin() + 32 + 32, 4, 0);
         }},
        {"unterminated name",
         [second](std::vector<uint8_t>& b) {
             // The name runs on through the fixed fields and past the header.
             for (size_t i = second + 8; i < second + 8 + 60 && i < b.size(); ++i)
                 b[i] = 'A';
         }},
        {"empty name",
         [second](std::vector<uint8_t>& b) {
             // A zero first UTF-16 unit empties the second record's type name.
             b[second + 8] = 0;
             b[second + 9] = 0;
         }},
        {"non-zero padding", [](std::vector<uint8_t>& b) { b[32 + 32 + 3] = 0xAA; }},
        {"trailing bytes", [](std::vector<uint8_t>& b) { b.insert(b.end(), 4, 0); }},
    };
    for (const Case& c : cases) {
        ResImage image = TwoRecordImage();
        // Guards the offsets: the byte at second + 8 must be the first byte of the second record's
        // type name.
        ASSERT_EQ(image.bytes.data[second + 8], 'C');  // the second record's type name
        std::vector<uint8_t> bytes = image.bytes.data;
        // Each case damages a fresh copy of the sound image.
        c.damage(bytes);
        SetLastError(0);
        EXPECT_FALSE(PlatformRegisterResources(AddressInLayerModule(), bytes.data(), bytes.size()))
            << c.fault;
        // Every refusal reports ERROR_INVALID_DATA, whatever the fault.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.fault;
        // Nothing of a refused image is findable, not even its sound first record.
        EXPECT_EQ(FindResourceA(LayerModule(), MAKEINTRESOURCEA(700), MAKEINTRESOURCEA(5)), nullptr)
            << c.fault;
        // Runs for every case so that an image which did get registered cannot affect the next
        // case.
        PlatformUnregisterResources(bytes.data());
    }
}

TEST(ResourceImage, DuplicateRecordsAreRefusedButOtherLanguagesAreNot)
{
    ResImage duplicate;
    // Same type, with names differing only in case, are one resource, so the image is refused.
    duplicate.Record(Ordinal(5), Named(u"Same"), FirstPayload);
    duplicate.Record(Ordinal(5), Named(u"SAME"), SecondPayload);
    EXPECT_FALSE(PlatformRegisterResources(AddressInLayerModule(), duplicate.bytes.data.data(),
                                           duplicate.bytes.data.size()));

    ResImage languages;
    // Different language IDs make the same type and name distinct records, so this image is
    // accepted.
    languages.Record(Ordinal(5), Named(u"Same"), FirstPayload, 0x0409);
    languages.Record(Ordinal(5), Named(u"Same"), SecondPayload, 0x0407);
    ASSERT_TRUE(PlatformRegisterResources(AddressInLayerModule(), languages.bytes.data.data(),
                                          languages.bytes.data.size()));
    // Ordinal type 5 is RT_DIALOG; the lookup returns the first record, with its 3 bytes.
    HRSRC resource = FindResourceA(LayerModule(), "same", RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(SizeofResource(LayerModule(), resource), FirstPayload.size());
    PlatformUnregisterResources(languages.bytes.data.data());
}

TEST(ResourceImage, LastRecordMayEndWithoutPadding)
{
    ResImage image;
    image.Record(Ordinal(5), Ordinal(700), FirstPayload);
    // Drops the single padding byte after the 3-byte payload, so the image ends right after the
    // data.
    image.bytes.data.pop_back();  // three data bytes, then the end
    ASSERT_TRUE(PlatformRegisterResources(AddressInLayerModule(), image.bytes.data.data(),
                                          image.bytes.data.size()));
    EXPECT_NE(FindResourceA(LayerModule(), MAKEINTRESOURCEA(700), RT_DIALOG), nullptr);
    PlatformUnregisterResources(image.bytes.data.data());
}

TEST(ResourceImage, NamesAreUtf8Texts)
{
    ResImage image;
    // Type and name include non-ASCII text, one character lying outside the 16-bit range.
    image.Record(Named(u"T\u00dcTE"), Named(u"Gr\u00fc\u00dfe \U0001D11E"), FirstPayload);
    ASSERT_TRUE(PlatformRegisterResources(AddressInLayerModule(), image.bytes.data.data(),
                                          image.bytes.data.size()));
    struct Case {
        const char* what;
        LPCSTR name;
        LPCSTR type;
        DWORD error;  // ERROR_SUCCESS: found
    };
    // Lookups pass UTF-8 text; the second case changes only ASCII letters, which still match
    // regardless of case.
    const Case cases[] = {
        {"UTF-8",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9d\x84\x9e",
         "T\xc3\x9cTE", ERROR_SUCCESS},
        {"other case of ASCII letters",
         "GR\xc3\xbc\xc3\x9f"
         "E \xf0\x9d\x84\x9e",
         "t\xc3\x9cte", ERROR_SUCCESS},
        // Bytes of another code page, a cut sequence or an overlong form name nothing.
        {"Latin-1 name",
         "Gr\xfc\xdf"
         "e",
         "T\xc3\x9cTE", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"cut name", "Gr\xc3", "T\xc3\x9cTE", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"Latin-1 type",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9d\x84\x9e",
         "T\xdcTE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"overlong type",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9d\x84\x9e",
         "\xc0\xd4\xc3\x9cTE", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Set to success so a found resource must leave it unchanged and a miss must set the
        // listed error.
        SetLastError(ERROR_SUCCESS);
        HRSRC resource = FindResourceA(LayerModule(), c.name, c.type);
        // Found exactly when the case expects success.
        EXPECT_EQ(resource != nullptr, c.error == ERROR_SUCCESS) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    PlatformUnregisterResources(image.bytes.data.data());
}
