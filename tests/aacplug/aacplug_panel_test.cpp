// The settings panel through the three entry points, as the host opens, reads, picks,
// fetches and closes it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "aacplug_panel_support.h"
#include "panel_template_check.h"

namespace {

using namespace paneltest;
using namespace aacpanel;

TEST(AacPanel, DefaultsOfEveryModeWithoutStoredRecord)
{
    for (int mode = 0; mode < 10; ++mode) {
        SCOPED_TRACE(mode);
        const bool heAac = mode % 2 == 1;
        Panel panel(mode);
        // ASSERT_NE returns from the whole test, not just this iteration, so a mode whose panel
        // opens no dialog ends the loop before its lists are read.
        ASSERT_NE(panel.dialog(), nullptr);
        const ListState rates = panel.rates();
        EXPECT_EQ(rates.entries, heAac ? HeAacRates : AacRates);
        EXPECT_EQ(rates.selectedText(), heAac ? "64 kbit/s" : "128 kbit/s");
        const ListState modes = panel.channelModes();
        EXPECT_EQ(modes.entries, (std::vector<std::string>{"Auto", "Mono", "Stereo"}));
        EXPECT_EQ(modes.selectedText(), "Stereo");
        // The record's five words are the size 20, the version 200, the coding flag (1 for
        // HE-AAC), the rate in kbit/s and the channel mode; the default channel mode 4 is the one
        // shown as "Stereo".
        EXPECT_EQ(panel.record(),
                  heAac ? (Record{20, 200, 1, 64, 4}) : (Record{20, 200, 0, 128, 4}));
    }
}

// Judging by these cases, Auto is 1, Mono is 2, Stereo is 4 and Parametric Stereo is 8. A stored
// record is only replaced when its size or version is off. Otherwise its coding flag picks the
// rate table, even against the mode.
TEST(AacPanel, StoredRecordsAreTakenOverReplacedOrNormalisedDuringTheOpen)
{
    struct Case {
        int mode;
        Record stored;
        const char* rate;
        std::vector<std::string> modes;
        const char* mode_selected;
        Record record;
    };
    // The rate's row mask decides which modes the channel list offers. For example, HE 40 kbit/s
    // has mask 0xF and lists all four modes, HE 32 kbit/s has 0xB (1|2|8) and drops Stereo, and LC
    // 320 kbit/s has 4 and leaves only Stereo. LC 100 kbit/s is in no row, so it falls to row 0
    // (48 kbit/s, mask 2), and the stored mode 4 becomes Mono (2).
    const Case cases[] = {
        // Taken over as stored.
        {1,
         {20, 200, 1, 40, 8},
         "40 kbit/s",
         {"Auto", "Mono", "Parametric Stereo", "Stereo"},
         "Parametric Stereo",
         {20, 200, 1, 40, 8}},
        {1,
         {20, 200, 1, 32, 8},
         "32 kbit/s",
         {"Auto", "Mono", "Parametric Stereo"},
         "Parametric Stereo",
         {20, 200, 1, 32, 8}},
        {2, {20, 200, 0, 320, 4}, "320 kbit/s", {"Stereo"}, "Stereo", {20, 200, 0, 320, 4}},
        // A stored record of the other coding keeps its own table, whatever the mode.
        {0,
         {20, 200, 1, 24, 2},
         "24 kbit/s",
         {"Auto", "Mono", "Parametric Stereo"},
         "Mono",
         {20, 200, 1, 24, 2}},
        // Normalised: a rate no row holds becomes row 0; a mode the rate lacks the first listed.
        {0, {20, 200, 0, 100, 4}, "48 kbit/s", {"Mono"}, "Mono", {20, 200, 0, 48, 2}},
        {1, {20, 200, 1, 22, 4}, "20 kbit/s", {"Mono"}, "Mono", {20, 200, 1, 20, 2}},
        {3,
         {20, 200, 1, 56, 8},
         "56 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Auto",
         {20, 200, 1, 56, 1}},
        {2,
         {20, 200, 0, 128, 99},
         "128 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Auto",
         {20, 200, 0, 128, 1}},
        // Replaced by the defaults of the mode: wrong version (lossplug's is 2) or size.
        {0,
         {20, 199, 0, 128, 2},
         "128 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Stereo",
         {20, 200, 0, 128, 4}},
        {0,
         {20, 2, 0, 128, 2},
         "128 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Stereo",
         {20, 200, 0, 128, 4}},
        {1,
         {20, 2, 2, 0, 16},
         "64 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Stereo",
         {20, 200, 1, 64, 4}},
        {0,
         {24, 200, 0, 64, 2},
         "128 kbit/s",
         {"Auto", "Mono", "Stereo"},
         "Stereo",
         {20, 200, 0, 128, 4}},
    };
    for (const Case& c : cases) {
        // Only the version, the rate and the channel mode are traced, because the cases differ in
        // those words; the size differs only in the last case.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stored " << c.stored[1] << ","
                                        << c.stored[3] << "," << c.stored[4]);
        // The stored array goes through the optional into the panel's own copy, which is what open
        // hands to the library.
        Panel panel(c.mode, c.stored);
        EXPECT_EQ(panel.rates().selectedText(), c.rate);
        EXPECT_EQ(panel.channelModes().entries, c.modes);
        EXPECT_EQ(panel.channelModes().selectedText(), c.mode_selected);
        EXPECT_EQ(panel.record(), c.record);
        // The panel works on its own copy; the host's stored record stays as it was.
        EXPECT_EQ(panel.stored(), c.stored);
    }
}

// Each case runs its steps in order on one panel, so every step's expected lists and record depend
// on the picks before it.
TEST(AacPanel, PicksRewriteOnlyWhatTheyShould)
{
    struct Step {
        int list;
        const char* entry;
        std::vector<std::string> modes;  // the channel-mode list afterwards
        const char* modeSelected;
        Record record;
    };
    struct Case {
        const char* name;
        int mode;
        std::optional<Record> stored;
        std::vector<Step> steps;
    };
    // In the first case the LC default starts at 128 kbit/s Stereo. Picking 64 (mask 2) leaves
    // only Mono and rewrites the mode to 2. Picking 128 (mask 7) lists Auto, Mono and Stereo
    // again, but Mono is still allowed and stays. In the second case, HE 56 kbit/s (mask 7) lacks
    // Parametric Stereo, so mode 8 becomes Auto (1). The following pick of 40 kbit/s keeps Auto.
    const Case cases[] = {
        {"the kept mode comes back with a rate that allows it",
         0,
         std::nullopt,
         {{BitrateList, "64 kbit/s", {"Mono"}, "Mono", {20, 200, 0, 64, 2}},
          {BitrateList, "128 kbit/s", {"Auto", "Mono", "Stereo"}, "Mono", {20, 200, 0, 128, 2}}}},
        {"a mode the new rate lacks falls back to entry 0",
         1,
         Record{20, 200, 1, 32, 8},
         {{BitrateList, "56 kbit/s", {"Auto", "Mono", "Stereo"}, "Auto", {20, 200, 1, 56, 1}},
          {BitrateList,
           "40 kbit/s",
           {"Auto", "Mono", "Parametric Stereo", "Stereo"},
           "Auto",
           {20, 200, 1, 40, 1}}}},
        {"a channel mode pick writes only the channel mode",
         0,
         std::nullopt,
         {{ChannelModeList, "Mono", {"Auto", "Mono", "Stereo"}, "Mono", {20, 200, 0, 128, 2}},
          {ChannelModeList, "Auto", {"Auto", "Mono", "Stereo"}, "Auto", {20, 200, 0, 128, 1}}}},
        {"the stereo-only rates",
         2,
         std::nullopt,
         {{BitrateList, "192 kbit/s", {"Stereo"}, "Stereo", {20, 200, 0, 192, 4}},
          {BitrateList, "48 kbit/s", {"Mono"}, "Mono", {20, 200, 0, 48, 2}},
          {BitrateList, "160 kbit/s", {"Auto", "Mono", "Stereo"}, "Mono", {20, 200, 0, 160, 2}}}},
        {"parametric stereo kept across rates",
         5,
         Record{20, 200, 1, 24, 8},
         {{BitrateList,
           "48 kbit/s",
           {"Auto", "Mono", "Parametric Stereo", "Stereo"},
           "Parametric Stereo",
           {20, 200, 1, 48, 8}},
          {ChannelModeList,
           "Stereo",
           {"Auto", "Mono", "Parametric Stereo", "Stereo"},
           "Stereo",
           {20, 200, 1, 48, 4}},
          {BitrateList, "128 kbit/s", {"Stereo"}, "Stereo", {20, 200, 1, 128, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.mode, c.stored);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.entry);
            // A failed pick returns from the test, since the later steps assume the earlier picks
            // took effect.
            ASSERT_TRUE(PickEntry(panel.dialog(), step.list, step.entry));
            EXPECT_EQ(panel.channelModes().entries, step.modes);
            EXPECT_EQ(panel.channelModes().selectedText(), step.modeSelected);
            EXPECT_EQ(panel.record(), step.record);
        }
    }
}

TEST(AacPanel, NotificationsOtherThanASelectionChangeAndOtherIdsAreIgnored)
{
    Panel panel(0);
    // CB_SETCURSEL moves the list to row 0 (48 kbit/s) without sending CBN_SELCHANGE, so the
    // record keeps 128 until a selection-change notification makes the panel read the list.
    SendDlgItemMessageW(panel.dialog(), BitrateList, CB_SETCURSEL, 0, 0);
    // CBN_SELENDOK (9) and an unknown control id change nothing.
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(BitrateList, 9), 0);
    // Id 1003 is neither of the two lists (1001, 1002), so this selection change must be ignored.
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(1003, CBN_SELCHANGE), 0);
    // The record is still 128 kbit/s Stereo even though the rate list shows 48. This shows that
    // neither message above read the list.
    EXPECT_EQ(panel.record(), (Record{20, 200, 0, 128, 4}));
    EXPECT_EQ(panel.channelModes().entries, (std::vector<std::string>{"Auto", "Mono", "Stereo"}));
    // A rate list without a selection leaves the rate and the channel-mode list alone.
    SendDlgItemMessageW(panel.dialog(), BitrateList, CB_SETCURSEL, WPARAM(-1), 0);
    // With the selection cleared to -1, the rate list has no row for the notification to read.
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(BitrateList, CBN_SELCHANGE), 0);
    EXPECT_EQ(panel.record(), (Record{20, 200, 0, 128, 4}));
    EXPECT_EQ(panel.channelModes().selectedText(), "Stereo");
}

// These calls pass if they return without crashing; nothing else is checked about them.
TEST(AacPanel, NullHandlesAreIgnored)
{
    ASSERT_TRUE(Entries().getFormat && Entries().close) << Entries().error;
    // Both the panel handle and the output pointer are null here.
    Entries().getFormat(EncoderMode(0), nullptr, nullptr);
    Entries().close(EncoderMode(0), nullptr);
    Panel panel(0);
    // A real panel with a null output pointer must not disturb the panel either: its record
    // afterwards is still the mode-0 default.
    Entries().getFormat(EncoderMode(0), panel.handle(), nullptr);
    EXPECT_EQ(panel.record(), (Record{20, 200, 0, 128, 4}));
}

TEST(AacPanel, TheDialogTemplateAndTheLogoBitmapAreTheResourceScripts)
{
    // The module is found from the address of the bound open entry point, so the resources read
    // are those of the library the panels run from.
    const HMODULE module = PlatformModuleOf(reinterpret_cast<const void*>(Entries().open));
    ASSERT_NE(module, nullptr) << Entries().error;
    // The ids 1001 and 1002 are the channel-mode list and the bitrate list.
    ExpectPanelDialogTemplate(module, {{1001, 48, 1, 65, 36}, {1002, 0, 1, 45, 36}});

    // Bitmap 108: a 40-byte header, 80x28, bottom-up, 32 bits, uncompressed, straight
    // alpha with partly transparent edge pixels.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(108), RT_BITMAP);
    ASSERT_NE(resource, nullptr);
    // 40 + 80 * 28 * 4 = 9000 bytes: the info header and the pixels with no colour table, so the
    // pixels start right after the header.
    ASSERT_EQ(SizeofResource(module, resource), 40u + 80 * 28 * 4);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 80);
    EXPECT_EQ(header.biHeight, 28);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, uint32_t(BI_RGB));
    int transparent = 0, partial = 0, opaque = 0, coloured = 0;
    for (int i = 0; i < 80 * 28; ++i) {
        const uint8_t* pixel = bytes + 40 + 4 * i;
        const int alpha = pixel[3];
        (alpha == 0 ? transparent : alpha == 255 ? opaque : partial)++;
        // A pixel counts as coloured if any of its first three bytes (blue, green, red) is
        // nonzero, whatever its alpha.
        coloured += pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
    }
    // More than half of the 2240 pixels, that is over 1120, must be fully transparent.
    EXPECT_GT(transparent, 80 * 28 / 2);
    EXPECT_GT(partial, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(coloured, 0);  // black artwork
}

// Where the logo's top row lies in the panel: 8 pixels above the client area's bottom.
int LogoTop(HWND dialog)
{
    RECT client{};
    GetClientRect(dialog, &client);
    // The logo is 28 rows high and sits 8 pixels above the bottom; a client area 200 pixels tall,
    // for example, puts its top row at 164.
    return client.bottom - 28 - 8;
}

// Pixels of the logo's rectangle that differ from the logo blended over the face grey
// (drawn) or from the bare face grey (not drawn).
int LogoMismatches(HWND dialog, const std::vector<std::vector<int>>& alpha, bool drawn)
{
    const int top = LogoTop(dialog);
    int mismatches = 0;
    for (int y = 0; y < 28; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Black ink premultiplied is 0; the face grey shows through by 1 - alpha.
            const int a = drawn ? alpha[size_t(y)][size_t(x)] : 0;
            // With face grey 240: alpha 0 gives 240, alpha 255 gives 0, and alpha 128 gives 240 *
            // 127 / 255 = 119 after integer division. The panel's blend must round the same way.
            const int expected = 240 * (255 - a) / 255;
            // The logo's left edge is 8 pixels in from the client area's left.
            if (PixelAt(dialog, 8 + x, top + y) != Rgb{expected, expected, expected})
                ++mismatches;
        }
    }
    return mismatches;
}

// Modes 4 and 5 are the two Dolby Pulse choices; 0 and 3 must show bare face grey in the same
// rectangle. The logo keeps its 80x28 size and 8-pixel margins at every dpi tried.
TEST(AacPanel, TheLogoIsBlendedIntoTheLowerLeftCornerInTheDolbyPulseChoicesOnly)
{
    const auto alpha = LogoAlpha();
    ASSERT_EQ(alpha.size(), 28u);
    for (int mode : {4, 5, 0, 3}) {
        for (int dpi : {96, 120, 144}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " dpi " << dpi);
            Panel panel(mode, std::nullopt, dpi);
            Repaint(panel.dialog());
            const int top = LogoTop(panel.dialog());
            EXPECT_EQ(LogoMismatches(panel.dialog(), alpha, mode == 4 || mode == 5), 0);
            // Nothing outside the logo's rectangle.
            EXPECT_EQ(PixelAt(panel.dialog(), 7, top + 14), (Rgb{240, 240, 240}));
            EXPECT_EQ(PixelAt(panel.dialog(), 88, top + 14), (Rgb{240, 240, 240}));
            EXPECT_EQ(PixelAt(panel.dialog(), 40, top - 1), (Rgb{240, 240, 240}));
            EXPECT_EQ(PixelAt(panel.dialog(), 40, top + 28), (Rgb{240, 240, 240}));
        }
    }
}

// The system paints a new panel by UpdateWindow, and a covered one after an erasing
// invalidation; the dialog manager's own painting follows the panel's each time, and
// the logo must survive it.
TEST(AacPanel, TheLogoShowsAtTheFirstPaintAndAfterAnErasingRepaint)
{
    const auto alpha = LogoAlpha();
    ASSERT_EQ(alpha.size(), 28u);
    struct Paint {
        const char* what;
        void (*deliver)(HWND);
    };
    const Paint paints[] = {
        {"first paint", [](HWND dialog) { UpdateWindow(dialog); }},
        {"erasing repaint",
         [](HWND dialog) {
             // The first UpdateWindow consumes the pending paint. The erasing invalidation then
             // forces a background erase and a second paint, after which the logo must still be
             // there.
             UpdateWindow(dialog);
             InvalidateRect(dialog, nullptr, TRUE);
             UpdateWindow(dialog);
         }},
    };
    for (int mode : {4, 5}) {
        for (const Paint& paint : paints) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << paint.what);
            Panel panel(mode);
            paint.deliver(panel.dialog());
            EXPECT_EQ(LogoMismatches(panel.dialog(), alpha, true), 0);
        }
    }
}

}  // namespace
