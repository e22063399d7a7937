// The settings panel through the three entry points, as the host opens, reads, picks,
// fetches and closes it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "lossplug_exports.h"
#include "panel_probe.h"
#include "panel_template_check.h"

namespace {

using namespace paneltest;
using Record = std::array<uint32_t, 5>;

constexpr int ChannelList = 1000;
constexpr int BitsList = 1001;
constexpr int RateList = 1002;

const std::vector<std::string> Rates = {"Auto",     "96000 Hz", "48000 Hz", "44100 Hz",
                                        "32000 Hz", "24000 Hz", "22050 Hz", "16000 Hz"};

// The parent window a panel is opened in, when it is not a host window of the panel's own.
struct ParentWindow {
    HWND handle;
};

class Panel {
public:
    explicit Panel(std::optional<Record> stored = std::nullopt, int dpi = 96, HFONT font = nullptr)
        : host_(CreateHostWindow()), ownsHost_(true)
    {
        open(stored, dpi, font);
    }
    Panel(ParentWindow parent, std::optional<Record> stored)
        : host_(parent.handle), ownsHost_(false)
    {
        open(stored, 96, nullptr);
    }
    ~Panel()
    {
        RIPL_CloseConfig(panel_);
        if (ownsHost_)
            DestroyWindow(host_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    Record record() const
    {
        Record r{};
        RIPL_GetFormat(panel_, r.data());
        return r;
    }
    ListState list(int id) const { return ReadList(dialog_, id); }
    HWND dialog() const { return dialog_; }
    void* handle() const { return panel_; }
    const Record& stored() const { return stored_; }

private:
    void open(const std::optional<Record>& stored, int dpi, HFONT font)
    {
        if (stored)
            stored_ = *stored;
        RIPL_OpenConfig(host_, &panel_, stored ? stored_.data() : nullptr, font, dpi);
        dialog_ = PanelDialog(host_);
    }

    HWND host_;
    bool ownsHost_;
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
    SendDlgItemMessageW(panel.dialog(), RateList, CB_SETCURSEL, WPARAM(-1), 0);
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(RateList, CBN_SELCHANGE), 0);
    SendMessageW(panel.dialog(), WM_COMMAND, MAKEWPARAM(RateList, 9), 0);
    EXPECT_EQ(panel.record(), (Record{20, 2, 2, 32000, 16}));
}

struct LayoutCase {
    int dpi;
    Placement dialog, bits, channels, rate;
};
const LayoutCase LayoutCases[] = {
    {96, {0, 0, 206, 72}, {0, 2, 58, 68}, {62, 2, 60, 68}, {126, 2, 80, 68}},
    {120, {0, 0, 258, 90}, {0, 3, 73, 85}, {78, 3, 75, 85}, {158, 3, 100, 85}},
    {144, {0, 0, 309, 108}, {0, 3, 87, 102}, {93, 3, 90, 102}, {189, 3, 120, 102}},
};

// Each list of a case with its expected placement.
std::vector<std::pair<int, Placement>> ListsOf(const LayoutCase& c)
{
    return {{BitsList, c.bits}, {ChannelList, c.channels}, {RateList, c.rate}};
}

// Where the dialog and its lists sit, and their widths.
TEST(LosslessPanel, LayoutScalesWithTheDotsPerInchHalvesGoingUp)
{
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.dpi);
        Panel panel(std::nullopt, c.dpi);
        EXPECT_EQ(PlacementOf(panel.dialog()), c.dialog);
        for (const auto& [id, expected] : ListsOf(c)) {
            SCOPED_TRACE(id);
            const Placement placed = PlacementOf(GetDlgItem(panel.dialog(), id));
            EXPECT_EQ((std::array<int, 3>{placed.x, placed.y, placed.width}),
                      (std::array<int, 3>{expected.x, expected.y, expected.width}));
        }
    }
}

// The lists' dropped-down heights. (The system answers a closed list's height.)
TEST(LosslessPanel, ListsDropDownToTheirScaledHeights)
{
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.dpi);
        Panel panel(std::nullopt, c.dpi);
        for (const auto& [id, expected] : ListsOf(c)) {
            SCOPED_TRACE(id);
            EXPECT_EQ(PlacementOf(GetDlgItem(panel.dialog(), id)).height, expected.height);
        }
    }
}

TEST(LosslessPanel, TheHostFontGoesToTheListsOnly)
{
    const HFONT hostFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_NE(hostFont, nullptr);
    {
        Panel panel(std::nullopt, 96, hostFont);
        for (int list : {ChannelList, BitsList, RateList})
            EXPECT_EQ(HFONT(SendDlgItemMessageW(panel.dialog(), list, WM_GETFONT, 0, 0)), hostFont);
        EXPECT_NE(HFONT(SendMessageW(panel.dialog(), WM_GETFONT, 0, 0)), hostFont);
    }
    {
        Panel panel;
        const HFONT templateFont = HFONT(SendMessageW(panel.dialog(), WM_GETFONT, 0, 0));
        ASSERT_NE(templateFont, nullptr);
        for (int list : {ChannelList, BitsList, RateList})
            EXPECT_EQ(HFONT(SendDlgItemMessageW(panel.dialog(), list, WM_GETFONT, 0, 0)),
                      templateFont);
    }
}

TEST(LosslessPanel, CloseHidesOnlyAndTheCloseEntryPointLeavesNothing)
{
    const LiveObjects before = CountLiveObjects();
    {
        Panel panel;
        ASSERT_TRUE(PickEntry(panel.dialog(), RateList, "48000 Hz"));
        SendMessageW(panel.dialog(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(panel.dialog()));
        EXPECT_FALSE(IsWindowVisible(panel.dialog()));
        EXPECT_EQ(panel.record(), (Record{20, 2, 2, 48000, 16}));
    }
    EXPECT_EQ(CountLiveObjects(), before);
}

// The dialog cannot be made: the layer's failure switch (where the platform has one), or a
// parent that the system refuses for a child dialog: none, or a window that no longer exists.
TEST(LosslessPanel, ADialogThatCannotBeCreatedLeavesTheRecordAsLoaded)
{
    enum class Failure { Switch, NoParent, DestroyedParent };
    for (Failure failure : {Failure::Switch, Failure::NoParent, Failure::DestroyedParent}) {
        SCOPED_TRACE(testing::Message() << "failure " << int(failure));
        const LiveObjects before = CountLiveObjects();
        {
            std::optional<FailingFunction> failing;
            if (failure == Failure::Switch) {
                failing.emplace("CreateDialogParamA");
                if (!failing->armed())
                    continue;
            }
            const HWND refused = failure == Failure::DestroyedParent ? DestroyedWindow() : nullptr;
            auto open = [&](std::optional<Record> stored) {
                return failing ? std::make_unique<Panel>(stored)
                               : std::make_unique<Panel>(ParentWindow{refused}, stored);
            };
            const auto stored = open(Record{20, 2, 1, 11025, 24});
            EXPECT_NE(stored->handle(), nullptr);
            EXPECT_EQ(stored->dialog(), nullptr);
            if (!failing) {
                EXPECT_EQ(CountLiveObjects(), before) << "a window was made without a parent";
            }
            EXPECT_EQ(stored->record(), (Record{20, 2, 1, 11025, 24}));
            EXPECT_EQ(open(Record{20, 200, 0, 128, 4})->record(), (Record{20, 2, 2, 0, 16}));
        }
        EXPECT_EQ(CountLiveObjects(), before);
    }
    RIPL_GetFormat(nullptr, nullptr);
    RIPL_CloseConfig(nullptr);
}

TEST(LosslessPanel, TheDialogTemplateIsTheResourceScripts)
{
    // Read from the module the panel's dialog was made from: the plug-in's own.
    Panel panel;
    ASSERT_NE(panel.dialog(), nullptr);
    ExpectPanelDialogTemplate(ModuleOfWindow(panel.dialog()),
                              {{1000, 35, 1, 35, 33}, {1001, 0, 1, 33, 33}, {1002, 72, 1, 45, 33}});
}

}  // namespace
