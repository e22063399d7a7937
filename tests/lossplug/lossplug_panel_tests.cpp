// The settings panel through the three entry points, as the host opens, reads, picks,
// fetches and closes it.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lossplug_exports.h"
#include "panel_probe.h"
#include "panel_template_check.h"

namespace {

using namespace paneltest;
using Record = std::array<uint32_t, 5>;

// Control identifiers of the panel's channel, bit and rate lists; the template test below expects
// controls with these same numbers.
constexpr int ChannelList = 1000;
constexpr int BitsList = 1001;
constexpr int RateList = 1002;

// The rate list's entries in the order the dialog must show them, compared whole, so an added,
// dropped or moved entry fails.
const std::vector<std::string> Rates = {"Auto",     "96000 Hz", "48000 Hz", "44100 Hz",
                                        "32000 Hz", "24000 Hz", "22050 Hz", "16000 Hz"};

// Opens the panel on a host window of its own and closes both when it goes out of scope; copying
// is deleted because two copies would close the same panel twice.
class Panel {
public:
    explicit Panel(std::optional<Record> stored = std::nullopt) : host_(CreateHostWindow())
    {
        if (stored)
            stored_ = *stored;
        // stored_ is a member, so the record the plug-in is given lives as long as the panel; with
        // no record the open gets null.
        RIPL_OpenConfig(host_, &panel_, stored ? stored_.data() : nullptr, nullptr, 96);
        dialog_ = PanelDialog(host_);
    }
    ~Panel()
    {
        // The panel is closed before its host window is destroyed.
        RIPL_CloseConfig(panel_);
        DestroyWindow(host_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    Record record() const
    {
        // Zeroed first, so any word RIPL_GetFormat leaves untouched reads as 0.
        Record r{};
        RIPL_GetFormat(panel_, r.data());
        return r;
    }
    ListState list(int id) const { return ReadList(dialog_, id); }
    HWND dialog() const { return dialog_; }
    const Record& stored() const { return stored_; }

private:
    HWND host_;
    HWND dialog_ = nullptr;
    void* panel_ = nullptr;
    Record stored_{};
};

TEST(LosslessPanel, ListsAndRecordAfterTheOpen)
{
    struct Case {
        std::optional<Record> stored;
        const char* rate;
        Record record;
    };
    // For example, {20, 2, 1, 11025, 24} is kept as given though the rate list can only show Auto
    // for it, while a first word of 16 or a second word of 3 or 200 brings back {20, 2, 2, 0, 16}.
    const Case cases[] = {
        {std::nullopt, "Auto", {20, 2, 2, 0, 16}},
        {Record{20, 2, 2, 44100, 16}, "44100 Hz", {20, 2, 2, 44100, 16}},
        {Record{20, 2, 2, 16000, 16}, "16000 Hz", {20, 2, 2, 16000, 16}},
        // Kept word for word although the lists show only what they offer.
        {Record{20, 2, 1, 11025, 24}, "Auto", {20, 2, 1, 11025, 24}},
        {Record{20, 2, 2, 12345, 16}, "Auto", {20, 2, 2, 12345, 16}},
        // Replaced by the defaults: aacplug's version, another size.
        {Record{20, 200, 0, 128, 4}, "Auto", {20, 2, 2, 0, 16}},
        {Record{20, 3, 2, 48000, 16}, "Auto", {20, 2, 2, 0, 16}},
        {Record{16, 2, 2, 48000, 16}, "Auto", {20, 2, 2, 0, 16}},
    };
    for (const Case& c : cases) {
        // Cases are told apart by their stored rate, 0 when there is none.
        SCOPED_TRACE(c.stored ? (*c.stored)[3] : 0u);
        Panel panel(c.stored);
        ASSERT_NE(panel.dialog(), nullptr);
        EXPECT_EQ(panel.list(ChannelList).entries, (std::vector<std::string>{"Stereo"}));
        EXPECT_EQ(panel.list(ChannelList).selected, 0);
        EXPECT_EQ(panel.list(BitsList).entries, (std::vector<std::string>{"16-bit"}));
        EXPECT_EQ(panel.list(BitsList).selected, 0);
        EXPECT_EQ(panel.list(RateList).entries, Rates);
        EXPECT_EQ(panel.list(RateList).selectedText(), c.rate);
        EXPECT_EQ(panel.record(), c.record);
        if (c.stored) {
            // The open must not write into the record the host stored.
            EXPECT_EQ(panel.stored(), *c.stored);
        }
    }
}

TEST(LosslessPanel, EachPickRewritesItsOwnWordOnly)
{
    struct Step {
        int list;
        const char* entry;
        Record record;
    };
    // Starting from {20, 2, 1, 11025, 24}, picking 22050 Hz sets word 3 only, Stereo then word 2,
    // 16-bit word 4, and Auto a rate of 0.
    const std::vector<Step> steps = {
        {RateList, "22050 Hz", {20, 2, 1, 22050, 24}},
        {ChannelList, "Stereo", {20, 2, 2, 22050, 24}},
        {BitsList, "16-bit", {20, 2, 2, 22050, 16}},
        {RateList, "96000 Hz", {20, 2, 2, 96000, 16}},
        {RateList, "16000 Hz", {20, 2, 2, 16000, 16}},
        {RateList, "Auto", {20, 2, 2, 0, 16}},
    };
    Panel panel(Record{20, 2, 1, 11025, 24});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.entry);
        ASSERT_TRUE(PickEntry(panel.dialog(), step.list, step.entry));
        EXPECT_EQ(panel.record(), step.record);
    }
    // A rate list without a selection keeps the rate; other notifications change nothing.
    ASSERT_TRUE(PickEntry(panel.dialog(), RateList, "32000 Hz"));
    // Passing -1 clears the selection, so the change notification sent next finds nothing selected
    // and the record keeps 32000.
    SendDlgItemMessageW(panel.dialog(), RateList, CB_SETCURSEL, WPARAM(-1), 0);
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(RateList, CBN_SELCHANGE), 0);
    // Notification code 9 is not a selection change and must leave the record alone.
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(RateList, 9), 0);
    EXPECT_EQ(panel.record(), (Record{20, 2, 2, 32000, 16}));
}

TEST(LosslessPanel, TheDialogTemplateIsTheResourceScripts)
{
    // Read from the module the panel's dialog was made from: the plug-in's own.
    Panel panel;
    ASSERT_NE(panel.dialog(), nullptr);
    // One entry per list, each led by its control identifier.
    ExpectPanelDialogTemplate(ModuleOfWindow(panel.dialog()),
                              {{1000, 35, 1, 35, 33}, {1001, 0, 1, 33, 33}, {1002, 72, 1, 45, 33}});
}

}  // namespace
