// What both plug-ins' settings panels do alike, run over each: a dialog that cannot be made,
// a close that only hides, the layout and the lists' heights by dots per inch, and the host's
// font in the lists. Each plug-in is loaded and bound by the host's own loader, so the same
// tests run against the Linux libraries and against the DLLs. (What one panel alone does is
// tested beside that plug-in.)
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "panel_probe.h"
#include "plugin_loader.h"

namespace {

using namespace paneltest;
using Record = std::array<uint32_t, 5>;

struct Layout {
    int dpi;
    Placement dialog;
    std::vector<std::pair<int, Placement>> lists;  // by control id
};

struct Pick {
    int list;
    const char* entry;
    Record record;  // the record afterwards
};

// One plug-in in one of its modes, and what its panel holds.
struct PanelChoice {
    const char* plugin;
    const char* library;
    int mode;
    std::vector<int> lists;  // the drop-down lists' control ids
    std::vector<Layout> layouts;
    Record defaults;  // the record of a panel opened without a stored one
    Pick pick;        // one pick from the defaults
    Record stored;    // a stored record of the plug-in's own
    Record foreign;   // the other plug-in's record, which the panel replaces by the defaults
    // The Dolby Pulse choices prepare their logo once per process and keep it.
    bool processWideLogo;
};

// How GoogleTest names a choice.
void PrintTo(const PanelChoice& choice, std::ostream* out)
{
    *out << choice.plugin << " mode " << choice.mode;
}

// The plug-in's library, loaded once for the whole program as the host loads it (the logo a
// panel prepares is process-wide); null, with the test failed, when it cannot be loaded.
riplhost::EncoderPlugin* Loaded(const PanelChoice& choice)
{
    struct Load {
        riplhost::EncoderPlugin* plugin;
        std::string error;
    };
    // Never destroyed: the libraries stay loaded until the process ends.
    static auto& loads = *new std::map<std::string, Load>;
    auto found = loads.find(choice.library);
    if (found == loads.end()) {
        Load load;
        load.plugin = riplhost::LoadEncoderPlugin(choice.library, load.error).release();
        found = loads.emplace(choice.library, load).first;
    }
    if (!found->second.plugin)
        ADD_FAILURE() << choice.library << ": " << found->second.error;
    return found->second.plugin;
}

// The parent window a panel is opened in, when it is not a host window of the panel's own.
struct ParentWindow {
    HWND handle;
};

// One panel, opened in the constructor and closed in the destructor.
class Panel {
public:
    Panel(const PanelChoice& choice, std::optional<Record> stored = std::nullopt, int dpi = 96,
          HFONT font = nullptr)
        : choice_(choice), plugin_(Loaded(choice)), host_(CreateHostWindow()), ownsHost_(true)
    {
        open(stored, dpi, font);
    }
    Panel(const PanelChoice& choice, ParentWindow parent, std::optional<Record> stored)
        : choice_(choice), plugin_(Loaded(choice)), host_(parent.handle), ownsHost_(false)
    {
        open(stored, 96, nullptr);
    }
    ~Panel()
    {
        if (plugin_)
            plugin_->closeConfig(choice_.mode, panel_);
        if (ownsHost_)
            DestroyWindow(host_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    Record record() const
    {
        Record r{};
        if (plugin_)
            plugin_->getFormat(choice_.mode, panel_, r.data());
        return r;
    }
    HWND dialog() const { return dialog_; }
    void* handle() const { return panel_; }

private:
    void open(const std::optional<Record>& stored, int dpi, HFONT font)
    {
        if (!plugin_)
            return;
        if (stored)
            stored_ = *stored;
        plugin_->openConfig(choice_.mode, host_, &panel_, stored ? stored_.data() : nullptr, font,
                            dpi);
        dialog_ = PanelDialog(host_);
    }

    const PanelChoice& choice_;
    riplhost::EncoderPlugin* plugin_;
    HWND host_;
    bool ownsHost_;
    HWND dialog_ = nullptr;
    void* panel_ = nullptr;
    Record stored_{};
};

class SettingsPanel : public ::testing::TestWithParam<PanelChoice> {
protected:
    const PanelChoice& choice() const { return GetParam(); }
};

// The dialog cannot be made: the layer's failure switch (where the platform has one), or a
// parent that the system refuses for a child dialog: none, or a window that no longer exists.
TEST_P(SettingsPanel, ADialogThatCannotBeCreatedLeavesTheRecordAsLoaded)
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
                return failing ? std::make_unique<Panel>(choice(), stored)
                               : std::make_unique<Panel>(choice(), ParentWindow{refused}, stored);
            };
            const auto stored = open(choice().stored);
            EXPECT_NE(stored->handle(), nullptr);
            EXPECT_EQ(stored->dialog(), nullptr);
            if (!failing) {
                EXPECT_EQ(CountLiveObjects(), before) << "a window was made without a parent";
            }
            // Not normalised: the initialisation never ran.
            EXPECT_EQ(stored->record(), choice().stored);
            EXPECT_EQ(open(std::nullopt)->record(), choice().defaults);
            EXPECT_EQ(open(choice().foreign)->record(), choice().defaults);
        }
        EXPECT_EQ(CountLiveObjects(), before);
    }
    // A panel that never came is no panel to fetch from or close.
    if (riplhost::EncoderPlugin* plugin = Loaded(choice())) {
        plugin->getFormat(choice().mode, nullptr, nullptr);
        plugin->closeConfig(choice().mode, nullptr);
    }
}

TEST_P(SettingsPanel, CloseHidesOnlyAndTheCloseEntryPointLeavesNothing)
{
    if (choice().processWideLogo) {
        // The count starts once the logo is prepared.
        Panel first(choice());
    }
    const LiveObjects before = CountLiveObjects();
    {
        Panel panel(choice());
        ASSERT_TRUE(PickEntry(panel.dialog(), choice().pick.list, choice().pick.entry));
        SendMessageW(panel.dialog(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(panel.dialog()));
        EXPECT_FALSE(IsWindowVisible(panel.dialog()));
        // The record stays until the close entry point.
        EXPECT_EQ(panel.record(), choice().pick.record);
        EXPECT_EQ(panel.record(), choice().pick.record);
    }
    // The close entry point destroyed the dialog with its lists; the host window went too.
    EXPECT_EQ(CountLiveObjects(), before);
}

// Where the dialog and its lists sit, and their widths.
TEST_P(SettingsPanel, LayoutScalesWithTheDotsPerInchHalvesGoingUp)
{
    for (const Layout& c : choice().layouts) {
        SCOPED_TRACE(c.dpi);
        Panel panel(choice(), std::nullopt, c.dpi);
        EXPECT_EQ(PlacementOf(panel.dialog()), c.dialog);
        for (const auto& [id, expected] : c.lists) {
            SCOPED_TRACE(id);
            const Placement placed = PlacementOf(GetDlgItem(panel.dialog(), id));
            EXPECT_EQ((std::array<int, 3>{placed.x, placed.y, placed.width}),
                      (std::array<int, 3>{expected.x, expected.y, expected.width}));
        }
    }
}

// The lists' dropped-down heights. (The system answers a closed list's height.)
TEST_P(SettingsPanel, ListsDropDownToTheirScaledHeights)
{
    for (const Layout& c : choice().layouts) {
        SCOPED_TRACE(c.dpi);
        Panel panel(choice(), std::nullopt, c.dpi);
        for (const auto& [id, expected] : c.lists) {
            SCOPED_TRACE(id);
            EXPECT_EQ(PlacementOf(GetDlgItem(panel.dialog(), id)).height, expected.height);
        }
    }
}

TEST_P(SettingsPanel, TheHostFontGoesToTheListsOnly)
{
    const HFONT hostFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_NE(hostFont, nullptr);
    {
        Panel panel(choice(), std::nullopt, 96, hostFont);
        for (int list : choice().lists)
            EXPECT_EQ(HFONT(SendDlgItemMessageW(panel.dialog(), list, WM_GETFONT, 0, 0)), hostFont);
        EXPECT_NE(HFONT(SendMessageW(panel.dialog(), WM_GETFONT, 0, 0)), hostFont);
    }
    {
        // No font: no WM_SETFONT, the lists keep the template's font.
        Panel panel(choice());
        const HFONT templateFont = HFONT(SendMessageW(panel.dialog(), WM_GETFONT, 0, 0));
        ASSERT_NE(templateFont, nullptr);
        for (int list : choice().lists)
            EXPECT_EQ(HFONT(SendDlgItemMessageW(panel.dialog(), list, WM_GETFONT, 0, 0)),
                      templateFont);
    }
}

std::string ChoiceName(const ::testing::TestParamInfo<PanelChoice>& info)
{
    return "Mode" + std::to_string(info.param.mode);
}

// --- aacplug: a rate list and a channel-mode list ------------------------------

constexpr int AacChannelModeList = 1001;
constexpr int AacBitrateList = 1002;

std::vector<Layout> AacLayouts()
{
    auto at = [](Placement rates, Placement modes) {
        return std::vector<std::pair<int, Placement>>{{AacBitrateList, rates},
                                                      {AacChannelModeList, modes}};
    };
    return {
        {96, {0, 0, 206, 72}, at({0, 2, 80, 68}, {84, 2, 122, 68})},
        {120, {0, 0, 258, 90}, at({0, 3, 100, 85}, {105, 3, 153, 85})},
        {144, {0, 0, 309, 108}, at({0, 3, 120, 102}, {126, 3, 183, 102})},
    };
}

PanelChoice AacChoice(int mode)
{
    const bool heAac = mode % 2 == 1;
    return {"aacplug",
            AACPLUG_LIBRARY_PATH,
            mode,
            {AacBitrateList, AacChannelModeList},
            AacLayouts(),
            heAac ? Record{20, 200, 1, 64, 4} : Record{20, 200, 0, 128, 4},
            heAac ? Pick{AacBitrateList, "48 kbit/s", {20, 200, 1, 48, 4}}
                  : Pick{AacBitrateList, "96 kbit/s", {20, 200, 0, 96, 4}},
            // A rate that no row holds: the initialisation would pick row 0.
            {20, 200, 0, 100, 4},
            {20, 2, 2, 0, 16},
            mode == 4 || mode == 5};
}

// AAC-LC, HE-AAC, and a Dolby Pulse choice, whose logo sits below the lists.
INSTANTIATE_TEST_SUITE_P(AacPlug, SettingsPanel,
                         ::testing::Values(AacChoice(0), AacChoice(3), AacChoice(4)), ChoiceName);

// --- lossplug: channels, bits and rate -----------------------------------------

constexpr int LosslessChannelList = 1000;
constexpr int LosslessBitsList = 1001;
constexpr int LosslessRateList = 1002;

PanelChoice LosslessChoice()
{
    auto at = [](Placement bits, Placement channels, Placement rate) {
        return std::vector<std::pair<int, Placement>>{
            {LosslessBitsList, bits}, {LosslessChannelList, channels}, {LosslessRateList, rate}};
    };
    return {"lossplug",
            LOSSPLUG_LIBRARY_PATH,
            0,
            {LosslessChannelList, LosslessBitsList, LosslessRateList},
            {
                {96, {0, 0, 206, 72}, at({0, 2, 58, 68}, {62, 2, 60, 68}, {126, 2, 80, 68})},
                {120, {0, 0, 258, 90}, at({0, 3, 73, 85}, {78, 3, 75, 85}, {158, 3, 100, 85})},
                {144, {0, 0, 309, 108}, at({0, 3, 87, 102}, {93, 3, 90, 102}, {189, 3, 120, 102})},
            },
            {20, 2, 2, 0, 16},
            {LosslessRateList, "48000 Hz", {20, 2, 2, 48000, 16}},
            {20, 2, 1, 11025, 24},
            {20, 200, 0, 128, 4},
            false};
}

INSTANTIATE_TEST_SUITE_P(LossPlug, SettingsPanel, ::testing::Values(LosslessChoice()), ChoiceName);

}  // namespace
