/*
 * Checks three layers of tab control: the colour helpers and shared look flags, the owner-draw
 * modes, and a panel variant that takes its colours from a callback. Painting is tested by
 * grabbing the control and reading or counting exact colours, so the fixture gives each part a
 * strong colour of its own. Look flags and the colour source are static and outlive a single
 * control, so tests that change them must restore them. Selection is driven by mouse and keys
 * through a handler that can refuse the change before the signal is sent.
 */
#include "controls/tabs/TabCtrl.h"

// Qt
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

// Test
#include <gtest/gtest.h>

using zel::draw::GetSysColor;

namespace {

TEST(TabColours, HelpersScaleAndClamp)
{
    const COLORREF c = RGB(200, 100, 10);
    struct Row
    {
        const char* name;
        COLORREF got;
        COLORREF expected;
    };
    // Each channel is scaled and limited on its own. Halving (201, 101, 11) drops the fractions
    // and gives (100, 50, 5). Lightening (200, 100, 10) by 1.4 would give 280 in red, which stops
    // at 255, while the others become 140 and 14.
    const Row rows[] = {
        {"lighten below one is unchanged", LightenColour(c, 0.5), c},
        {"darken above one is unchanged", DarkenColour(c, 2), c},
        {"darken negative is black", DarkenColour(c, -1), RGB(0, 0, 0)},
        {"darken by half truncates", DarkenColour(RGB(201, 101, 11), 0.5), RGB(100, 50, 5)},
        {"lighten caps at 255", LightenColour(c, 1.4), RGB(255, 140, 14)},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.name;
}

TEST(TabColours, UnsetBackColourMeansTheFaceColour)
{
    CShadedTabCtrl::SetLookFlags(true, CShadedTabCtrl::LookUnselectedBack | CShadedTabCtrl::LookBackBase);
    CShadedTabCtrl tabs;
    // All bits set marks a back colour that was never set; GetTabColor must not use it as a colour
    // and falls back to the face colour.
    EXPECT_EQ(tabs.GetBackColor(), 0xFFFFFFFFu);
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    EXPECT_EQ(tabs.GetTabColor(false), face);
    EXPECT_EQ(tabs.GetTabTextColor(false), DarkenColour(face, 0.5));
    EXPECT_TRUE(tabs.isOwnerDrawStyle()); // look flags turn owner drawing on
    tabs.SetBackColor(RGB(10, 20, 30));
    EXPECT_EQ(tabs.GetTabColor(false), RGB(10, 20, 30));
    CShadedTabCtrl::SetLookFlags(false, 0xFF);
    EXPECT_EQ(CShadedTabCtrl::GetLookFlags(), 0u);
    // With the flags cleared, the back colour set above no longer counts: an unselected tab is the
    // face colour at nine tenths, the selected one the plain face colour.
    EXPECT_EQ(tabs.GetTabColor(false), DarkenColour(face, 0.9));
    EXPECT_EQ(tabs.GetTabColor(true), face);
}

TEST(TabModes, OutOfRangeModeIsRefused)
{
    COwnerTabCtrl tabs(2);
    EXPECT_FALSE(tabs.SetOwnerDrawMode(3));
    EXPECT_FALSE(tabs.SetOwnerDrawMode(-1));
    // The refused calls must leave the earlier mode in place. Mode 0 is valid and turns owner
    // drawing off.
    EXPECT_EQ(tabs.GetOwnerDrawMode(), 2);
    EXPECT_TRUE(tabs.SetOwnerDrawMode(0));
    EXPECT_FALSE(tabs.isOwnerDrawStyle());
}

// A single flat colour lets one pixel inside the image tell which image was drawn.
QPixmap swatch(QColor c)
{
    QPixmap p(8, 8);
    p.fill(c);
    return p;
}

// The colours are, in order, the selected tab, the unselected tab, the selected text and the
// unselected text. None equals another, so a matching pixel identifies its part.
class PanelTabs : public ::testing::Test
{
protected:
    const PanelTabColors colours{RGB(200, 0, 0), RGB(0, 0, 200), RGB(255, 255, 0), RGB(0, 255, 0)};

    void SetUp() override
    {
        // The callback captures the fixture, which dies with the test, while the source is static.
        // TearDown therefore has to remove it.
        CPanelTabCtrl::setColorSource([this] { return colours; });
        tabs.SetOwnerDrawMode(2);
        // Images are used in pairs: a tab names the one for its selected state, and the next index
        // serves the unselected state. Tab 1 is given 2 and so shows 3, magenta, while unselected.
        tabs.SetImageList({swatch(Qt::red), swatch(Qt::darkRed), swatch(Qt::cyan), swatch(Qt::magenta)});
        tabs.SetItemSize(QSize(90, 24));
        tabs.InsertItem(0, QStringLiteral("FOLDERS"), 0);
        tabs.InsertItem(1, QStringLiteral("GALLERIES"), 2);
        tabs.resize(200, 120);
    }
    void TearDown() override
    {
        CPanelTabCtrl::setColorSource(nullptr);
        CShadedTabCtrl::SetLookFlags(false, 0);
    }
    QImage grab() { return tabs.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Only exact matches count. Blended text edges are missed, so the tests ask for just more than
    // five pixels.
    static int count(const QImage& img, const QRect& r, QColor c)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    }

    CPanelTabCtrl tabs;
};

TEST_F(PanelTabs, FillsImagesAndTextColours)
{
    const QImage img = grab();
    // Around the tabs: the selected colour; selected tab 0 and unselected tab 1.
    EXPECT_EQ(img.pixelColor(195, 5), QColor(200, 0, 0));
    // Both points lie near the right end of their tab, which spans x from 2 to 92 for tab 0 and
    // from 92 to 182 for tab 1, away from the image at the left.
    EXPECT_EQ(img.pixelColor(88, 20), QColor(200, 0, 0));
    EXPECT_EQ(img.pixelColor(178, 22), QColor(0, 0, 200));
    // Selected tab: its own image at 3,4 inside; unselected: the next image at 3,3.
    EXPECT_EQ(img.pixelColor(2 + 3 + 4, 0 + 4 + 4), QColor(Qt::red));
    // An unselected tab starts two pixels lower. The sum is the tab's corner, the image offset and
    // four more pixels to reach the middle of the 8-pixel image.
    EXPECT_EQ(img.pixelColor(92 + 3 + 4, 2 + 3 + 4), QColor(Qt::magenta));
    // Text in the selected and unselected text colours, each in its own tab.
    EXPECT_GT(count(img, QRect(2, 0, 90, 27), QColor(255, 255, 0)), 5);
    EXPECT_EQ(count(img, QRect(92, 0, 90, 27), QColor(255, 255, 0)), 0);
    EXPECT_GT(count(img, QRect(92, 0, 90, 27), QColor(0, 255, 0)), 5);
}

TEST_F(PanelTabs, LongTextEndsInsideItsTab)
{
    tabs.InsertItem(2, QStringLiteral("A MUCH LONGER TITLE THAN THE TAB CAN HOLD"), 0);
    tabs.resize(300, 120);
    const QImage img = grab();
    const QRect third = tabs.GetItemRect(2);
    const int inside = count(img, third, QColor(0, 255, 0));
    // Some text has to be found first, or the zero counts that follow would also pass on an empty
    // tab.
    EXPECT_GT(inside, 5);
    // Cut with an ellipsis: nothing of it spills over the neighbour or past the tab's right edge.
    EXPECT_EQ(count(img, QRect(third.right() - 2, 0, 300 - third.right() + 2, 30), QColor(0, 255, 0)), 0);
    EXPECT_EQ(count(img, QRect(92, 0, 90, 27), QColor(0, 255, 0)) > 0, true);
    EXPECT_EQ(count(img, QRect(third.left() - 1, 0, 4, 27), QColor(0, 255, 0)), 0);
}

TEST_F(PanelTabs, GradientRunsInTwoPixelBands)
{
    CShadedTabCtrl::SetLookFlags(true, CShadedTabCtrl::LookGradient);
    const QImage img = grab();
    // Selected tab: rectangle 2,0..92,27 less one pixel at the bottom: 27 high.
    const COLORREF start = colours.selTab;
    const COLORREF end = GetSysColor(COLOR_3DFACE);
    const int h = 27;
    for (int y : {2, 3, 10, 11, 24}) { // row 0 is the light edge
        // Rounding down to an even row makes rows 2 and 3 share one colour, and 10 and 11 another.
        // The channel differences are ints, so a channel may also fall towards the face colour.
        const int band = y - y % 2;
        const QColor expected(GetRValue(start) + (GetRValue(end) - GetRValue(start)) * band / h,
                              GetGValue(start) + (GetGValue(end) - GetGValue(start)) * band / h,
                              GetBValue(start) + (GetBValue(end) - GetBValue(start)) * band / h);
        EXPECT_EQ(img.pixelColor(88, y), expected) << "row " << y;
    }
}

TEST_F(PanelTabs, RefusedChangeKeepsTheTabAndSendsNothing)
{
    tabs.show();
    QSignalSpy changed(&tabs, &COwnerTabCtrl::selChanged);
    bool refuse = true;
    int asked = -1;
    // Returning true refuses the change. Recording the index shows that the handler was really
    // asked, and with the new tab rather than the current one.
    tabs.setSelChangingHandler([&](int index) {
        asked = index;
        return refuse;
    });
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.GetItemRect(1).center());
    EXPECT_EQ(asked, 1);
    QTest::keyClick(&tabs, Qt::Key_Right);
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_EQ(changed.count(), 0);

    refuse = false;
    QTest::keyClick(&tabs, Qt::Key_Right);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.GetItemRect(0).center());
    EXPECT_EQ(tabs.GetCurSel(), 0);
    // This has to be an assertion, because the next lines read both entries. The refused click and
    // key added none, so the first entry is the move to tab 1 and the second the move back to 0.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 0);
}

} // namespace
