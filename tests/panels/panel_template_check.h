// Both panels' dialog 104 share everything but their lists' ids and places: this checks
// a module's template field by field.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "panel_probe.h"

namespace paneltest {

// One list as its template item should be: its id and its place in dialog units, in the template's
// item order.
struct ExpectedList {
    uint32_t id;
    int x, y, cx, cy;
};

inline void ExpectPanelDialogTemplate(HMODULE module, const std::vector<ExpectedList>& expected)
{
    DialogTemplate t;
    // ASSERT_TRUE leaves this function at once when dialog 104 cannot be read, so no field is
    // checked.
    ASSERT_TRUE(ReadDialogTemplate(module, 104, t));
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.signature, 0xFFFF);
    EXPECT_EQ(t.helpId, 0u);
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(t.style, uint32_t(WS_CHILD | WS_VISIBLE | WS_SYSMENU | DS_SETFONT));
    // Checked again on the parsed items below, where a mismatch stops the check before expected is
    // indexed past its end.
    EXPECT_EQ(t.itemCount, expected.size());
    // Both panels' dialogs measure 118 by 39 dialog units from the origin.
    EXPECT_EQ((std::array<int, 4>{t.x, t.y, t.cx, t.cy}), (std::array<int, 4>{0, 0, 118, 39}));
    EXPECT_EQ(t.menu, u"");
    EXPECT_EQ(t.windowClass, u"");
    EXPECT_EQ(t.title, u"");
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 0);
    EXPECT_EQ(t.typeface, u"Segoe UI");
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE(i);
        const TemplateItem& item = t.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(
            (std::array<int, 4>{item.x, item.y, item.cx, item.cy}),
            (std::array<int, 4>{expected[i].x, expected[i].y, expected[i].cx, expected[i].cy}));
        EXPECT_EQ(item.helpId, 0u);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.style,
                  uint32_t(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST));
        // The predefined combo-box class, by atom; no text, no creation data.
        EXPECT_EQ(item.classAtom, 0x0085);
        EXPECT_EQ(item.className, u"");
        EXPECT_EQ(item.title, u"");
        EXPECT_EQ(item.extraCount, 0);
    }
}

}  // namespace paneltest
