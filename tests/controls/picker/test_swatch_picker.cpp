/*
 * Drives a colour button and the popup it opens with synthetic clicks and keys, then checks
 * grabbed pixels, cell indexes and the notifications sent. The fixture places the button in a
 * shown window and records code, colour and id of each notification. A test sets the colour before
 * opening the popup, because the chosen cell is taken from it. Moving the highlight previews a
 * colour; closing then either accepts it or puts the old one back. Negative cells stand for the
 * entries outside the 40-cell grid: -3 for automatic, -2 for more colours.
 */
#include "controls/picker/SwatchButton.h"
#include "controls/picker/SwatchPopup.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QApplication>
#include <QColorDialog>
#include <QScreen>
#include <QTest>

// Test
#include <gtest/gtest.h>

using zel::draw::sysColor;

namespace {

// QImage::pixel returns a QRgb, so system colours are brought to that form before they are
// compared.
QRgb rgb(QColor c)
{
    return c.rgb();
}

// The window is the button's parent and deletes it, so the fixture keeps a plain pointer. The
// three vectors grow together: the same index in each belongs to one notification.
class PickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new CSwatchButton(&window);
        button->setObjectName(QStringLiteral("1065"));
        button->setGeometry(20, 20, 60, 24);
        QObject::connect(button, &CSwatchButton::pickNotify, [this](int code, COLORREF colour, int id) {
            codes.push_back(code);
            colours.push_back(colour);
            ids.push_back(id);
        });
        window.show();
    }
    void TearDown() override
    {
        // Closing an open popup sends notifications, and the lambda stores them in the vectors.
        // Members are destroyed in reverse order, the vectors before the window, so the popup has
        // to close here while they still exist.
        if (button->popup())
            button->popup()->close();
    }
    // The click lands on the button's centre. Callers that depend on the popup assert the result,
    // since it is null if nothing opened.
    CSwatchPopup* open()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return button->popup();
    }

    QWidget window;
    CSwatchButton* button = nullptr;
    std::vector<int> codes;
    std::vector<COLORREF> colours;
    std::vector<int> ids;
};

TEST_F(PickerTest, ButtonShowsSwatchAndArrow)
{
    button->SetColor(RGB(10, 200, 30));
    // The button is 60 by 24 pixels: (10, 12) lies inside the swatch, (4, 4) on its frame and (53,
    // 11) on the arrow at the right.
    QImage img = button->grab().toImage();
    EXPECT_EQ(img.pixel(10, 12), qRgb(10, 200, 30));
    EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 0)) << "swatch frame";
    EXPECT_EQ(img.pixel(53, 11), qRgb(0, 0, 0)) << "arrow";

    button->SetColor(CLR_DEFAULT);
    button->SetDefaultColor(RGB(90, 80, 70));
    img = button->grab().toImage();
    EXPECT_EQ(img.pixel(10, 12), qRgb(90, 80, 70)) << "automatic shows the default colour";

    button->setEnabled(false);
    img = button->grab().toImage();
    EXPECT_NE(img.pixel(10, 12), qRgb(90, 80, 70)) << "no swatch when disabled";
    EXPECT_NE(img.pixel(4, 4), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(53, 11), rgb(sysColor(COLOR_GRAYTEXT)));
}

TEST_F(PickerTest, PopupMarksChosenAndCurrentCells)
{
    // Taking the colour from the table makes cell 9 the chosen one. The highlight starts there
    // too, so one Right key separates the two: 9 stays chosen and 10 becomes current.
    button->SetColor(CSwatchPopup::kColours[9].colour);
    CSwatchPopup* popup = open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->chosenCell(), 9);
    QTest::keyClick(popup, Qt::Key_Right);
    ASSERT_EQ(popup->currentCell(), 10);
    const QImage img = popup->grab().toImage();

    const QRect chosen = popup->cellRect(9);
    // Dark at the top left and light at the bottom right reads as sunken. The current cell below
    // has the same two colours the other way round and so looks raised.
    EXPECT_EQ(img.pixel(chosen.topLeft()), rgb(sysColor(COLOR_3DSHADOW))) << "sunken";
    EXPECT_EQ(img.pixel(chosen.bottomRight()), rgb(sysColor(COLOR_3DHILIGHT)));
    EXPECT_EQ(img.pixel(chosen.topLeft() + QPoint(1, 1)), rgb(sysColor(COLOR_3DHILIGHT))) << "chosen background";
    EXPECT_EQ(img.pixel(chosen.center()), qRgb(255, 104, 32));

    const QRect current = popup->cellRect(10);
    EXPECT_EQ(img.pixel(current.topLeft()), rgb(sysColor(COLOR_3DHILIGHT))) << "raised";
    EXPECT_EQ(img.pixel(current.bottomRight()), rgb(sysColor(COLOR_3DSHADOW)));
    EXPECT_EQ(img.pixel(current.topLeft() + QPoint(1, 1)), rgb(sysColor(COLOR_3DFACE)));
    EXPECT_EQ(img.pixel(current.topLeft() + QPoint(3, 3)), rgb(sysColor(COLOR_3DSHADOW))) << "swatch frame";

    // Both entries: automatic above the grid, more colours below it, each
    // with an inner frame.
    ASSERT_FALSE(popup->defaultRect().isEmpty());
    ASSERT_FALSE(popup->customRect().isEmpty());
    EXPECT_LT(popup->defaultRect().bottom(), popup->cellRect(0).top());
    // Cell 39 is the last of the grid, in its bottom row.
    EXPECT_GT(popup->customRect().top(), popup->cellRect(39).bottom());
    const QRect def = popup->defaultRect();
    EXPECT_EQ(img.pixel(def.topLeft() + QPoint(4, 4)), rgb(sysColor(COLOR_3DSHADOW)));
}

TEST_F(PickerTest, KeyMovesWithAndWithoutEntries)
{
    constexpr int X = 99; // start not possible in this set-up
    // This is no Qt key. In the key column it tells the loop to call MoveHighlight(40) directly,
    // an index that no single key press passes in as such.
    constexpr int MoveTo40 = -100;
    struct Row
    {
        const char* name;
        int start;
        int key;
        int expected[4]; // both entries, default only, custom only, neither
    };
    // Rows hold eight cells, so Down from 3 gives 11 and Up from 20 gives 12. Leaving the grid
    // continues through whichever entries exist and then wraps: with both, 39 goes to -2, then -3,
    // then 0. With neither, 39 goes straight to 0, and Up from 3 or Left from 0 goes to 39.
    const Row rows[] = {
        {"right from the last cell", 39, Qt::Key_Right, {-2, -3, -2, 0}},
        {"down from the last row", 35, Qt::Key_Down, {-2, -3, -2, 0}},
        {"down a row", 3, Qt::Key_Down, {11, 11, 11, 11}},
        {"right wraps to the next row", 7, Qt::Key_Right, {8, 8, 8, 8}},
        {"left wraps to the previous row", 8, Qt::Key_Left, {7, 7, 7, 7}},
        {"up from the first row", 3, Qt::Key_Up, {-3, -3, -2, 39}},
        {"left from the first cell", 0, Qt::Key_Left, {-3, -3, -2, 39}},
        {"up a row", 20, Qt::Key_Up, {12, 12, 12, 12}},
        {"down from automatic", -3, Qt::Key_Down, {0, 0, X, X}},
        {"right from automatic", -3, Qt::Key_Right, {0, 0, X, X}},
        {"up from automatic", -3, Qt::Key_Up, {-2, 39, X, X}},
        {"left from automatic", -3, Qt::Key_Left, {-2, 39, X, X}},
        {"down from more colours", -2, Qt::Key_Down, {-3, X, 0, X}},
        {"right from more colours", -2, Qt::Key_Right, {-3, X, 0, X}},
        {"up from more colours", -2, Qt::Key_Up, {39, X, 39, X}},
        {"left from more colours", -2, Qt::Key_Left, {39, X, 39, X}},
        {"index 40 goes past the grid", 5, MoveTo40, {-2, -3, -2, 0}},
    };
    // The order matches the columns of expected, so the index s selects both the texts and the
    // results.
    const std::pair<QString, QString> setups[] = {{QStringLiteral("Automatic"), QStringLiteral("More Colors...")},
                                                  {QStringLiteral("Automatic"), QString()},
                                                  {QString(), QStringLiteral("More Colors...")},
                                                  {QString(), QString()}};
    for (int s = 0; s < 4; ++s) {
        button->SetDefaultText(setups[s].first);
        button->SetCustomText(setups[s].second);
        CSwatchPopup* popup = open();
        ASSERT_TRUE(popup);
        for (const auto& row : rows) {
            if (row.expected[s] == X)
                continue;
            // Each row sets its own start, so rows do not depend on one another. The assertion
            // stops the test if the start was not taken, as the key result would then mean
            // nothing.
            popup->MoveHighlight(row.start);
            ASSERT_EQ(popup->currentCell(), row.start) << row.name;
            if (row.key == MoveTo40)
                popup->MoveHighlight(40);
            else
                QTest::keyClick(popup, static_cast<Qt::Key>(row.key));
            EXPECT_EQ(popup->currentCell(), row.expected[s]) << row.name << " in set-up " << s;
        }
        // The popup has to be closed before the next set-up changes the texts and opens it again.
        // It is still read after closing, so closing must not delete it at once.
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_FALSE(button->isPopupActive());
        EXPECT_FALSE(popup->isVisible());
    }
}

TEST_F(PickerTest, NotificationsReachTheParentInOrder)
{
    button->SetColor(RGB(0, 0, 0));
    CSwatchPopup* popup = open();
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Return);
    // The first PickChanged is the preview caused by the Right key. The second follows
    // PickAccepted and reports the final colour.
    const std::vector<int> expected{PickOpened, PickChanged, PickClosed, PickAccepted, PickChanged};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(colours.back(), RGB(165, 42, 0));
    // The id is the number that SetUp stored as the button's object name.
    EXPECT_EQ(ids.front(), 1065);
    EXPECT_EQ(button->GetColor(), RGB(165, 42, 0));
    EXPECT_FALSE(button->isPopupActive());

    // Escape after moving: the colour goes back, no change is reported.
    codes.clear();
    popup = open();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Escape);
    // The single PickChanged comes from the Down key; unlike after accepting, none follows the end
    // of the popup.
    EXPECT_EQ(codes, (std::vector<int>{PickOpened, PickChanged, PickClosed, PickCancelled}));
    EXPECT_EQ(button->GetColor(), RGB(165, 42, 0));
}

TEST_F(PickerTest, MoreColoursDialog)
{
    button->SetColor(RGB(1, 2, 3)); // not in the table: more colours is chosen
    {
        // The inner block ends this answerer before the accepting one is created.
        zel::test::DialogAnswerer cancel([](QDialog&) { return zel::ui::IDCANCEL; });
        CSwatchPopup* popup = open();
        EXPECT_EQ(popup->chosenCell(), CSwatchPopup::kCustomCell);
        QTest::keyClick(popup, Qt::Key_Return);
    }
    EXPECT_EQ(codes.back(), PickCancelled);
    EXPECT_EQ(button->GetColor(), RGB(1, 2, 3));

    zel::test::DialogAnswerer ok([](QDialog& d) {
        // Casting to a reference throws if another kind of dialog appears, so the test fails
        // instead of going on with a null pointer.
        auto& colour = dynamic_cast<QColorDialog&>(d);
        EXPECT_TRUE(colour.testOption(QColorDialog::DontUseNativeDialog));
        EXPECT_EQ(colour.currentColor(), QColor(1, 2, 3));
        colour.setCurrentColor(QColor(7, 8, 9));
        return zel::ui::IDOK;
    });
    // After the cancel the colour is still RGB(1, 2, 3), so the popup opens with more colours
    // highlighted and Space activates it without a move.
    QTest::keyClick(open(), Qt::Key_Space);
    EXPECT_EQ(codes.back(), PickChanged);
    EXPECT_EQ(button->GetColor(), RGB(7, 8, 9));

    // From automatic the dialog opens on the default colour, not on the
    // automatic marker read as a colour.
    button->SetColor(CLR_DEFAULT);
    button->SetDefaultColor(RGB(90, 80, 70));
    QColor openedOn;
    // The accepting answerer is still in scope, so the newest one has to answer. Otherwise
    // openedOn would stay an invalid colour and the last check would fail.
    zel::test::DialogAnswerer look([&](QDialog& d) {
        openedOn = dynamic_cast<QColorDialog&>(d).currentColor();
        return zel::ui::IDCANCEL;
    });
    CSwatchPopup* popup = open();
    // With the automatic colour set, more colours is not the starting cell, so the highlight is
    // moved there explicitly.
    popup->MoveHighlight(CSwatchPopup::kCustomCell);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(openedOn, QColor(90, 80, 70));
}

TEST_F(PickerTest, ClosingOrLeavingTheApplicationCancels)
{
    button->SetColor(RGB(0, 0, 0));
    CSwatchPopup* popup = open();
    popup->MoveHighlight(16);
    popup->close();
    EXPECT_EQ(codes.back(), PickCancelled);
    EXPECT_EQ(button->GetColor(), RGB(0, 0, 0));

    popup = open();
    popup->MoveHighlight(16);
    // Emitting the signal by hand runs the connected slots without the application really losing
    // focus.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    // Reopening has added PickOpened since the first cancel, so this PickCancelled must be a new
    // one.
    EXPECT_EQ(codes.back(), PickCancelled);
    EXPECT_FALSE(button->isPopupActive());
}

TEST_F(PickerTest, OpensAboveAndLeftNearTheScreenEdges)
{
    const QRect screen = button->screen()->geometry();
    // The button sits 20 pixels inside the window and is 24 high. Without a window frame its lower
    // edge is about 16 pixels above the screen's bottom and its left edge about 80 from the right,
    // too little room to open below and to the right.
    window.move(screen.right() - 100, screen.bottom() - 60);
    QApplication::processEvents();
    CSwatchPopup* popup = open();
    const QRect g = popup->geometry();
    const QPoint buttonTop = button->mapToGlobal(QPoint(0, 0));
    EXPECT_LE(g.right(), screen.right());
    EXPECT_LT(g.left(), buttonTop.x());
    EXPECT_LE(g.bottom(), buttonTop.y());
    EXPECT_GE(g.top(), screen.top());
}

} // namespace
