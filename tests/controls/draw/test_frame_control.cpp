// Frame controls through the style: every kind the button cells use.
#include "controls/draw/FrameControl.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QWidget>

using namespace zel::draw;

namespace {

// Paints one control on a magenta ground, so that any other colour counts as drawn. The default
// image is 40 pixels wide, which leaves a strip beside a 20-pixel rectangle where painting too far
// would show. A refused kind is reported as a failure, but the image is still returned.
QImage draw(const RECT& r, unsigned type, unsigned state, QSize size = QSize(40, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    EXPECT_TRUE(drawFrameControl(p, r, type, state)) << type << "/" << std::hex << state;
    return image;
}

// The bounding box of what was drawn (pixels other than the fill).
QRect drawn(const QImage& image)
{
    // Starts as a null rectangle and grows with each differing pixel, so it stays empty when
    // nothing was drawn.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::magenta))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(FrameControl, EveryKindAndStateDraws)
{
    const RECT r{0, 0, 20, 20};
    const struct {
        unsigned type, state;
    } kinds[] = {{DFC_BUTTON, DFCS_BUTTONPUSH},     {DFC_BUTTON, DFCS_BUTTONCHECK}, {DFC_BUTTON, DFCS_BUTTONRADIO},
                 {DFC_SCROLL, DFCS_SCROLLUP},       {DFC_SCROLL, DFCS_SCROLLDOWN}, {DFC_SCROLL, DFCS_SCROLLLEFT},
                 {DFC_SCROLL, DFCS_SCROLLRIGHT}};
    for (const auto& k : kinds) {
        // The plain look is the reference: each further state must change at least one pixel of
        // it.
        const QImage plain = draw(r, k.type, k.state);
        EXPECT_FALSE(drawn(plain).isEmpty());
        EXPECT_TRUE(QRect(0, 0, 20, 20).contains(drawn(plain))) << "nothing outside the rectangle";
        EXPECT_NE(draw(r, k.type, k.state | DFCS_INACTIVE), plain) << k.type << "/" << k.state << " inactive";
        // Check boxes and radio buttons are tested with the checked state, push buttons and scroll
        // arrows with the pushed one.
        if (k.type == DFC_BUTTON && k.state != DFCS_BUTTONPUSH)
            EXPECT_NE(draw(r, k.type, k.state | DFCS_CHECKED), plain) << k.state << " checked";
        else
            EXPECT_NE(draw(r, k.type, k.state | DFCS_PUSHED), plain) << k.type << "/" << k.state << " pushed";
    }
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter p(&image);
    // A kind outside the supported ones must be refused with false.
    EXPECT_FALSE(drawFrameControl(p, r, DFC_CAPTION, 0));
}

TEST(FrameControl, WideCheckBoxKeepsTheStyleSizeAtTheLeft)
{
    const QImage image = draw(RECT{0, 0, 120, 40}, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED, QSize(120, 40));
    const QRect box = drawn(image);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.left(), 1);
    // The rectangle is 120 x 40, so a width below 40 shows that the box is stretched neither to
    // the width nor to the height. The tolerances leave room for differences between styles.
    EXPECT_LT(box.width(), 40);
    EXPECT_NEAR(box.center().y(), 20, 2) << "vertically centred";
}

TEST(FrameControl, ScrollBarExtentIsTheStyles)
{
    EXPECT_EQ(scrollBarExtent(), QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // A widget with a style of its own gets that style's extent.
    struct WideBars : QProxyStyle
    {
        int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
        {
            // Only this metric is replaced; the base style answers all others.
            return metric == PM_ScrollBarExtent ? 23 : QProxyStyle::pixelMetric(metric, option, widget);
        }
    };
    WideBars style; // outlives the widget that uses it
    QWidget widget;
    widget.setStyle(&style);
    EXPECT_EQ(scrollBarExtent(&widget), 23);
    // Without a widget the application's style still decides, so the widget's own style must not
    // leak into this result.
    EXPECT_NE(scrollBarExtent(), 23);
}
