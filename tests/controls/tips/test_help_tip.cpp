/*
 * Plays mouse and time by hand against a help tip attached to two line edits in a real window.
 * Moves and key presses enter through RelayEvent, and a timer running out is a direct OnTimer call
 * with InitialTimer or CheckTimer, so the tests need no waiting. The tip asks cursorPos for the
 * mouse position, so the helpers set that fake position before they relay a move. Visibility,
 * text, place and timer state are then read back from the tip.
 */
#include "controls/tips/HelpTipCtrl.h"

// Qt
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

// Test
#include <gtest/gtest.h>

using zel::draw::sysColor;

namespace {

// The mouse is wherever the test puts it.
class Tip : public CHelpTipCtrl
{
public:
    // Global coordinates; a relayed move must carry the same point, or the tip sees two different
    // mouse positions.
    QPoint cursor;
    QPoint cursorPos() const override { return cursor; }
};

class TipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.resize(300, 200);
        owner.move(50, 50);
        a = new QLineEdit(&owner);
        a->setGeometry(10, 10, 100, 24);
        b = new QLineEdit(&owner);
        b->setGeometry(10, 60, 100, 24);
        owner.show();
        owner.activateWindow();
        // The focus check in the click test depends on this: QApplication::focusWidget() is null
        // while no window of the program is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
        ASSERT_TRUE(tip.Create(&owner));
        tip.AddTool(a, QStringLiteral("Old prefix"));
        // The carriage return splits the short text from the long one. Collapsed, the tip shows
        // "New prefix" plus two spaces; expanded, two spaces plus the second part.
        tip.AddTool(b, QStringLiteral("New prefix\rAll files with names beginning with the old prefix"));
        tip.SetMargins(QMargins(5, 5, 5, 5));
    }
    // The mouse moves to a point of a control, as the owner's filter sees it.
    void moveTo(QWidget* w, QPoint at = QPoint(5, 5))
    {
        tip.cursor = w->mapToGlobal(at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(tip.cursor), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        tip.RelayEvent(w, &move);
    }
    void moveOutside()
    {
        tip.cursor = owner.mapToGlobal(QPoint(250, 150));
        QMouseEvent move(QEvent::MouseMove, QPointF(250, 150), QPointF(tip.cursor), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        tip.RelayEvent(&owner, &move);
    }

    // Declared before tip, so tip is destroyed first and does not outlive the window it was
    // created on. The line edits are children of owner and are deleted by it.
    QWidget owner;
    QLineEdit* a = nullptr;
    QLineEdit* b = nullptr;
    Tip tip;
};

TEST_F(TipTest, ShowsAfterTheDelayAndToolToToolRestartsIt)
{
    moveTo(a);
    EXPECT_TRUE(tip.isTimerActive(CHelpTipCtrl::InitialTimer));
    EXPECT_FALSE(tip.isVisible());
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.shownText(), QStringLiteral("Old prefix"));
    EXPECT_EQ(tip.pos(), tip.cursor + QPoint(0, 20));
    EXPECT_TRUE(tip.isTimerActive(CHelpTipCtrl::CheckTimer));
    // Showing the tip must not take activation away from the window being typed in.
    EXPECT_FALSE(QApplication::activeWindow() == &tip);

    moveTo(b);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_TRUE(tip.isTimerActive(CHelpTipCtrl::InitialTimer));
    EXPECT_FALSE(tip.isTimerActive(CHelpTipCtrl::CheckTimer));
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_EQ(tip.shownText(), QStringLiteral("New prefix  "));

    // The display time runs out while the mouse rests in the tool.
    for (int t = 0; t < 5000; t += 500) {
        // Ten ticks of 500 make up the 5000 of display time: the tip is still there before the
        // tenth tick (t = 4500) and gone after it.
        EXPECT_TRUE(tip.isVisible()) << t;
        tip.OnTimer(CHelpTipCtrl::CheckTimer);
    }
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(TipTest, AKeyHidesUntilAnotherToolIsEntered)
{
    moveTo(a);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    tip.RelayEvent(a, &key);
    // The timer call is forced although a key came first, which shows that the key also defeats a
    // delay that runs out afterwards.
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_FALSE(tip.isVisible()) << "a key while waiting";
    // Another point of the same control does not count as entering a tool, so the suppression
    // holds until the move to b.
    moveTo(a, QPoint(20, 5));
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_FALSE(tip.isVisible()) << "same tool again";
    moveTo(b);
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_TRUE(tip.isVisible());
    tip.RelayEvent(b, &key);
    EXPECT_FALSE(tip.isVisible()) << "a key while shown";
    EXPECT_TRUE(tip.isSuppressed());
}

TEST_F(TipTest, AToolLeftBeforeItsDelayShowsWhenEnteredAgain)
{
    moveTo(a);
    moveOutside();
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_FALSE(tip.isVisible());
    moveTo(a);
    EXPECT_TRUE(tip.isTimerActive(CHelpTipCtrl::InitialTimer));
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    EXPECT_TRUE(tip.isVisible());
}

TEST_F(TipTest, AToolLeftAfterItsTipShowsAgainWhenEnteredAgain)
{
    // Hidden because the mouse left, or because the display time ran out:
    // either way the tool is forgotten once the mouse is elsewhere.
    for (bool timedOut : {false, true}) {
        moveTo(a);
        tip.OnTimer(CHelpTipCtrl::InitialTimer);
        ASSERT_TRUE(tip.isVisible());
        if (timedOut) {
            for (int t = 0; t < 5000; t += 500)
                tip.OnTimer(CHelpTipCtrl::CheckTimer);
            // After a timeout the tip is already hidden and the move only makes it forget the
            // tool. In the other branch the order matters: the check tick has to find the mouse
            // already outside.
            moveOutside();
        } else {
            moveOutside();
            tip.OnTimer(CHelpTipCtrl::CheckTimer);
        }
        EXPECT_FALSE(tip.isVisible()) << "timed out " << timedOut;
        moveOutside();
        moveTo(a);
        EXPECT_TRUE(tip.isTimerActive(CHelpTipCtrl::InitialTimer)) << "timed out " << timedOut;
        tip.OnTimer(CHelpTipCtrl::InitialTimer);
        EXPECT_TRUE(tip.isVisible()) << "timed out " << timedOut;
        // Leaves the tip hidden and the tool forgotten, so the second round starts from the same
        // state as the first.
        moveOutside();
        tip.OnTimer(CHelpTipCtrl::CheckTimer);
        moveOutside();
    }
}

TEST_F(TipTest, ClickTogglesOnlyATwoPartText)
{
    a->setFocus();
    moveTo(b);
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    const QPoint place = tip.pos();
    QTest::mouseClick(&tip, Qt::LeftButton);
    EXPECT_TRUE(tip.isExpanded());
    EXPECT_EQ(tip.shownText(), QStringLiteral("  All files with names beginning with the old prefix"));
    EXPECT_EQ(tip.pos(), place);
    QTest::mouseClick(&tip, Qt::LeftButton);
    EXPECT_FALSE(tip.isExpanded());
    EXPECT_EQ(QApplication::focusWidget(), a) << "focus stays with the control";

    moveTo(a);
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    QTest::mouseClick(&tip, Qt::LeftButton);
    EXPECT_FALSE(tip.isExpanded());
    EXPECT_EQ(tip.shownText(), QStringLiteral("Old prefix"));
}

TEST_F(TipTest, NearTheBottomItOpensAboveTheControl)
{
    const QRect screen = owner.screen()->geometry();
    // Without a window frame, b's top is 35 pixels above the last screen row and the mouse, 5
    // further down, 30 above it. A tip 20 below the mouse would start 10 above the last row, and
    // the margins alone take 10.
    owner.move(100, screen.bottom() - 95);
    QApplication::processEvents();
    moveTo(b);
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_LT(tip.geometry().bottom(), b->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_LE(tip.geometry().bottom(), screen.bottom());
}

TEST_F(TipTest, PaintsFillFrameTextAndMark)
{
    // Blue keeps the text pixels apart from the black frame and the black mark when they are
    // counted below.
    tip.SetTipTextColor(RGB(0, 0, 255));
    QFont font = tip.font();
    font.setStyleStrategy(QFont::NoAntialias); // exact text colour to look for
    tip.SetTipFont(font);
    auto* c = new QLineEdit(&owner);
    c->setGeometry(10, 110, 100, 24);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    c->show();
    tip.AddTool(c, QStringLiteral("Counter\rNew names end in a running number"));
    moveTo(c);
    tip.OnTimer(CHelpTipCtrl::InitialTimer);
    ASSERT_TRUE(tip.isVisible());
    const QImage img = tip.grab().toImage();
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0)) << "frame";
    EXPECT_EQ(img.pixel(2, 2), sysColor(COLOR_INFOBK).rgb()) << "fill";
    int textPixels = 0, markPixels = 0;
    // Cutting off the 5 pixel margin keeps the black frame out of the count, so black pixels found
    // inside belong to the mark.
    const QRect inner = img.rect().adjusted(5, 5, -5, -5);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            textPixels += img.pixel(x, y) == qRgb(0, 0, 255);
            markPixels += img.pixel(x, y) == qRgb(0, 0, 0);
        }
    EXPECT_GT(textPixels, 3) << "text in the tool's colour";
    EXPECT_GT(markPixels, 3) << "the expand mark";
}

} // namespace
