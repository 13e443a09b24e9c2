/*
 * Paints a CFlatTipButton in a shown, active window and judges it by the pixels it leaves. The
 * fixture gives every state its own text colour, so a test samples one pixel for the background
 * and takes the bounding box of a text colour to learn where the caption sits. Enter, leave, help
 * and double-click events are built by hand and sent straight to the button, which keeps the
 * results independent of the real pointer. The remaining tests follow focus, tip text and the
 * opened link through the button's public calls.
 */
#include "controls/buttons/FlatTipButton.h"
#include "platform/shell/ShellOps.h"

// Qt
#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// Test
#include <gtest/gtest.h>

using zel::draw::sysColor;

namespace {

QRgb rgb(QColor c)
{
    return c.rgb();
}

// These repeat the RGB values that SetUp passes to SetColor, so both places have to change
// together.
const QColor kBackIn(0, 160, 0), kBackOut(0, 0, 160), kTextIn(255, 255, 0), kTextOut(200, 255, 255);

class ButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Leaves room for a second 80-pixel button at x = 100, which the focus test adds.
        window.resize(200, 100);
        button = new CFlatTipButton(&window);
        button->setObjectName(QStringLiteral("1189"));
        button->setGeometry(10, 10, 80, 30);
        button->setText(QStringLiteral("Go"));
        QFont font = button->font();
        font.setStyleStrategy(QFont::NoAntialias); // exact text colours to look for
        button->setFont(font);
        button->SetColor(CFlatTipButton::BTNST_COLOR_BK_IN, RGB(0, 160, 0));
        button->SetColor(CFlatTipButton::BTNST_COLOR_FG_IN, RGB(255, 255, 0));
        button->SetColor(CFlatTipButton::BTNST_COLOR_BK_OUT, RGB(0, 0, 160));
        button->SetColor(CFlatTipButton::BTNST_COLOR_FG_OUT, RGB(200, 255, 255));
        // The focus background equals the normal one, but the focus text is pure white instead of
        // kTextOut. A focused button would therefore have no kTextOut pixels, which is why the
        // drawing tests clear the focus first.
        button->SetColor(CFlatTipButton::BTNST_COLOR_BK_FOCUS, RGB(0, 0, 160));
        button->SetColor(CFlatTipButton::BTNST_COLOR_FG_FOCUS, RGB(255, 255, 255));
        window.show();
        window.activateWindow();
        // A fatal failure here makes GoogleTest skip the test body. Focus checks need an active
        // window, because hasFocus() is false without one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // RGB32 makes each pixel opaque, so pixel() can be compared directly with QColor::rgb().
    QImage grab() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The button sits at (10, 10), so the local point (5, 5) is (15, 15) in the window.
    void hover()
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(button, &enter);
    }
    // Bounding box of the pixels of one colour.
    static QRect box(const QImage& img, QColor c)
    {
        // A null QRect united with another gives the other one, so the first match starts the box.
        // Without a match the result stays null and isEmpty() is true.
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == c.rgb())
                    r |= QRect(x, y, 1, 1);
        return r;
    }

    QWidget window;
    CFlatTipButton* button = nullptr;
};

TEST_F(ButtonTest, NormalHoverDownAndCheckedLooks)
{
    button->clearFocus();
    QImage img = grab();
    EXPECT_EQ(img.pixel(0, 0), rgb(kBackOut)) << "flat and not hovered: no edge";
    EXPECT_EQ(img.pixel(4, 4), rgb(kBackOut));
    const QRect textOut = box(img, kTextOut);
    EXPECT_FALSE(textOut.isEmpty());

    hover();
    EXPECT_TRUE(button->isHovered());
    img = grab();
    EXPECT_EQ(img.pixel(4, 4), rgb(kBackIn));
    // Light comes from the top left: the first pixel is bright and the last one of the 80 x 30
    // button, (79, 29), is dark. The pressed look below swaps the two.
    EXPECT_EQ(img.pixel(0, 0), rgb(sysColor(COLOR_3DHILIGHT))) << "raised edge";
    EXPECT_EQ(img.pixel(79, 29), rgb(sysColor(COLOR_3DSHADOW)));
    EXPECT_EQ(box(img, kTextIn), textOut) << "hover does not move the caption";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());

    // The blink: shown pressed, sunken, caption moved, and nothing clicked.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // setDown changes the look without emitting clicked. The hover has ended by now, so the "in"
    // colours seen next come from the pressed state alone.
    button->setDown(true);
    img = grab();
    EXPECT_EQ(img.pixel(4, 4), rgb(kBackIn));
    EXPECT_EQ(img.pixel(0, 0), rgb(sysColor(COLOR_3DSHADOW))) << "sunken edge";
    EXPECT_EQ(img.pixel(79, 29), rgb(sysColor(COLOR_3DHILIGHT)));
    EXPECT_EQ(box(img, kTextIn), textOut.translated(1, 1));
    button->setDown(false);
    EXPECT_EQ(clicked.count(), 0);

    // Check-box mode: a click checks, the checked button looks pressed but
    // its caption stays put.
    button->SetButtonType(CFlatTipButton::BS_AUTOCHECKBOX);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->GetCheck());
    // Ends any hover the click brought, so the look grabbed next is due to the check state.
    QEvent leave2(QEvent::Leave);
    QApplication::sendEvent(button, &leave2);
    img = grab();
    EXPECT_EQ(img.pixel(4, 4), rgb(kBackIn));
    EXPECT_EQ(box(img, kTextIn), textOut);
    button->SetCheckState(CFlatTipButton::BST_INDETERMINATE);
    EXPECT_TRUE(button->GetCheck());
    // A value of 5 unchecks the button; it does not keep the indeterminate state set just before.
    button->SetCheckState(5);
    EXPECT_FALSE(button->GetCheck());
}

TEST_F(ButtonTest, PressedStylesMoveTheCaption)
{
    button->clearFocus();
    const QRect normal = box(grab(), kTextOut);
    // The return value tells whether the style was taken: 7 gives 6, while 0 and 1 below give 0.
    EXPECT_EQ(button->SetPressedStyle(7), 6);
    // Each style has its own shift. A caption box starting at (30, 9) would be expected at (31,
    // 10) for style 0 and at (30, 11) for style 1.
    const std::pair<int, QPoint> styles[] = {{0, QPoint(1, 1)}, {1, QPoint(0, 2)}};
    for (const auto& [style, offset] : styles) {
        EXPECT_EQ(button->SetPressedStyle(style), 0);
        button->setDown(true);
        EXPECT_EQ(box(grab(), kTextIn), normal.translated(offset)) << "style " << style;
        button->setDown(false);
    }
}

TEST_F(ButtonTest, DisabledDrawsEtchedCaption)
{
    button->setEnabled(false);
    const QImage img = grab();
    const QRect shadow = box(img, sysColor(COLOR_3DSHADOW));
    EXPECT_FALSE(shadow.isEmpty());
    EXPECT_TRUE(box(img, kTextOut).isEmpty());
    // The etched look is a dark caption with a light copy one pixel further right and down, so the
    // light box has to reach the dark box's last corner moved by (1, 1).
    EXPECT_TRUE(box(img, sysColor(COLOR_3DHILIGHT)).contains(shadow.translated(1, 1).bottomRight()));
}

TEST_F(ButtonTest, ImageAlignments)
{
    button->clearFocus();
    // Red occurs in none of the button's set colours, so its bounding box is the image alone.
    QPixmap red(8, 8);
    red.fill(Qt::red);
    button->SetIcon(red);
    struct Row
    {
        int align;
        QPoint at;
    };
    // Left of the caption at the origin, above it at the origin's y, right of it.
    const Row rows[] = {{0, QPoint(3, 11)}, {1, QPoint(36, 3)}, {2, QPoint(69, 11)}};
    // The positions follow from an 8-pixel image in an 80 x 30 button with a 3-pixel inset: (30 -
    // 8) / 2 = 11 down, (80 - 8) / 2 = 36 across, and 80 - 3 - 8 = 69 for the right side.
    for (const auto& row : rows) {
        button->SetAlign(row.align);
        const QImage img = grab();
        EXPECT_EQ(box(img, QColor(Qt::red)), QRect(row.at, QSize(8, 8))) << "align " << row.align;
        EXPECT_FALSE(box(img, kTextOut).intersects(QRect(row.at, QSize(8, 8)))) << "align " << row.align;
    }
    // The disabled look of the image: no red, the etched pixels instead.
    button->SetAlign(0);
    // Alignment 0 is set again first, so that (3, 11) is the top left pixel of the image.
    button->setEnabled(false);
    const QImage img = grab();
    EXPECT_TRUE(box(img, QColor(Qt::red)).isEmpty());
    EXPECT_EQ(img.pixel(3, 11), rgb(sysColor(COLOR_3DSHADOW)));
}

TEST_F(ButtonTest, DoubleClickGivesTwoClicks)
{
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // What a window system delivers for a double click.
    const QPointF at(10, 10);
    const QPointF global = button->mapToGlobal(at);
    // The second press arrives as a double-click event in place of a normal press, and the button
    // has to count it as one to reach two clicks.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const bool up = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(ButtonTest, DisablingTheFocusedButtonMovesTheFocus)
{
    auto* next = new CFlatTipButton(&window);
    next->setGeometry(100, 10, 80, 30);
    // A child added to a window that is already visible stays hidden until shown, and a hidden
    // widget could not receive the focus.
    next->show();
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    button->setEnabled(false);
    EXPECT_EQ(window.focusWidget(), next);

    // The last tab stop gives the focus to its parent.
    next->setFocus();
    // The first button is still disabled, so no other button can take the focus.
    next->setEnabled(false);
    EXPECT_TRUE(window.hasFocus());
}

TEST_F(ButtonTest, SecondTipTextReplacesTheFirst)
{
    button->SetTipText(QStringLiteral(" Check Order "), true);
    button->SetTipText(QStringLiteral(" Gallery Profile "), true);
    // Stands in for the pointer resting on the button, which is when Qt asks for a tip.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral(" Gallery Profile "));
    QToolTip::hideText();

    button->SetTipText(QString(), true); // no text: nothing changes
    EXPECT_EQ(button->tipText(), QStringLiteral(" Gallery Profile "));
    button->SetTipText(QStringLiteral("off"), false);
    QApplication::sendEvent(button, &help);
    // Only the absence of "off" is checked, because QToolTip may take the earlier tip down with a
    // short delay.
    EXPECT_NE(QToolTip::text(), QStringLiteral("off"));
}

TEST_F(ButtonTest, ClickOpensTheLink)
{
    QString opened;
    zel::shell::setOpenHandler([&](const QUrl& url) {
        opened = url.toString();
        return true;
    });
    button->SetURL(QStringLiteral("https://example.invalid/"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The handler refers to the local variable opened, so it has to be removed before the test
    // returns.
    zel::shell::setOpenHandler(nullptr);
    EXPECT_EQ(opened, QStringLiteral("https://example.invalid/"));
    EXPECT_TRUE(button->hasFocus());
}

} // namespace
