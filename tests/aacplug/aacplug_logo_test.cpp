// The logo is process-wide: this program runs its steps in order in one process, from
// a state where no panel has loaded it yet.
#include <gtest/gtest.h>

#include "aacplug_panel_support.h"

namespace {

using namespace paneltest;
using namespace aacpanel;

// The most opaque pixel of the generated logo, in panel coordinates.
struct Probe {
    int x, y, alpha;
};
Probe DarkestPixel()
{
    const auto alpha = LogoAlpha();
    Probe best{0, 0, -1};
    for (int y = 0; y < int(alpha.size()); ++y)
        for (int x = 0; x < 80; ++x)
            if (alpha[size_t(y)][size_t(x)] > best.alpha)
                best = {x, y, alpha[size_t(y)][size_t(x)]};
    return best;
}

// Opens a panel in mode, paints it, and answers whether the logo's darkest pixel shows.
bool LogoShows(int mode)
{
    const Probe probe = DarkestPixel();
    Panel panel(mode);
    Repaint(panel.dialog());
    RECT client{};
    GetClientRect(panel.dialog(), &client);
    const int expected = 240 * (255 - probe.alpha) / 255;
    const Rgb pixel = PixelAt(panel.dialog(), 8 + probe.x, client.bottom - 36 + probe.y);
    return pixel == Rgb{expected, expected, expected};
}

TEST(AacPanelLogo, LoadedOncePerProcessInTheDolbyPulseChoicesAndRetriedAfterAFailure)
{
    ASSERT_EQ(DarkestPixel().alpha, 255);
    const DWORD before = CountLiveObjects().gdiObjects;

    // The other choices load no bitmap.
    for (int mode : {0, 1, 2, 3, 6, 7, 8, 9}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(LogoShows(mode));
        EXPECT_EQ(CountLiveObjects().gdiObjects, before);
    }

    // A load that fails at any step shows nothing, keeps nothing, and the next panel of
    // a Dolby Pulse choice tries again.
    struct Failure {
        const char* function;
        unsigned succeeding;
    };
    for (const Failure& failure : {Failure{"LoadImageA", 0}, Failure{"GetDIBits", 0},
                                   Failure{"GetDIBits", 1}, Failure{"SetDIBits", 0}}) {
        SCOPED_TRACE(testing::Message() << failure.function << " after " << failure.succeeding);
        FailingFunction failing(failure.function, failure.succeeding);
        EXPECT_FALSE(LogoShows(4));
        EXPECT_EQ(CountLiveObjects().gdiObjects, before);
    }

    EXPECT_TRUE(LogoShows(5));
    // The prepared bitmap stays for the rest of the process, and only it.
    EXPECT_EQ(CountLiveObjects().gdiObjects, before + 1);

    // Loaded once: later panels neither load again nor need to.
    FailingFunction failing("LoadImageA");
    EXPECT_TRUE(LogoShows(4));
    EXPECT_TRUE(LogoShows(5));
    EXPECT_EQ(CountLiveObjects().gdiObjects, before + 1);
}

}  // namespace
