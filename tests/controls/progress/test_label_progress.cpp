// The text progress bar: its range and position messages, when it repaints,
// and the picture it paints.

#include "controls/progress/LabelProgressCtrl.h"

// Qt
#include <QApplication>
#include <QImage>
#include <QPainter>

// Test
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);
// Blue is neither the bar nor the background colour, so a pixel that still has it was not painted.
const QColor Marker(0, 0, 255);

// Painting goes straight into an image, without a widget. The font size is given in pixels so that
// it does not depend on the screen's resolution.
QImage paint(const LabelProgressLook& look, QSize size = QSize(100, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Marker);
    QPainter p(&image);
    QFont font;
    font.setPixelSize(14);
    paintLabelProgress(p, QRect(QPoint(0, 0), size), look, font);
    return image;
}

// Text is switched off here because its pixels would disturb the counting of bar pixels; the text
// test turns it on again.
LabelProgressLook look(int lower, int upper, int pos)
{
    LabelProgressLook l;
    l.lower = lower;
    l.upper = upper;
    l.position = pos;
    l.showText = false;
    l.barColor = Red;
    l.bgColor = White;
    return l;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

// Pending paints are flushed before the counter is cleared, so the result belongs to the change
// alone. Repaint requests made during one change may merge into a single paint, so the count is
// not the number of requests.
int paintsAfter(PaintCounter& counter, const std::function<void()>& change)
{
    QApplication::processEvents();
    counter.count = 0;
    change();
    QApplication::processEvents();
    return counter.count;
}

} // namespace

TEST(LabelProgressPaint, BarCoversTheFractionOfTheRange)
{
    // The bar width is rounded down: 999 of 1000 would be 99.9 pixels and gives 99, so the bar
    // looks full only at the end. Positions outside the range are clamped: 5 in 10..20 gives 0 and
    // 150 in 0..100 gives 100.
    struct Case
    {
        int lower, upper, pos;
        int barPixels; // of 100
    } cases[] = {{0, 100, 50, 50}, {0, 100, 100, 100}, {0, 100, 0, 0}, {10, 20, 5, 0}, {0, 1000, 999, 99}, {0, 100, 150, 100}};
    for (const auto& c : cases) {
        const QImage img = paint(look(c.lower, c.upper, c.pos));
        int red = 0;
        for (int x = 0; x < 100; ++x)
            red += img.pixelColor(x, 10) == QColor(255, 0, 0);
        EXPECT_EQ(red, c.barPixels) << c.lower << ".." << c.upper << " at " << c.pos;
        EXPECT_EQ(img.pixelColor(99, 10), c.barPixels == 100 ? QColor(255, 0, 0) : QColor(255, 255, 255));
    }
    // An empty range paints nothing at all.
    const QImage untouched = paint(look(50, 50, 50));
    EXPECT_EQ(untouched.pixelColor(0, 0), Marker);
    EXPECT_EQ(untouched.pixelColor(99, 19), Marker);
}

// The text is drawn in the other part's colour, or in its own, wherever that
// reads on what is behind it (4.5:1); elsewhere in black or white, whichever
// reads.
TEST(LabelProgressPaint, TextTakesItsColoursWhereTheyReadAndAReadableOneElsewhere)
{
    // Green on navy has a contrast of about 12:1 and is kept, but on white only about 1.4:1, so
    // black replaces it there. The dark grey is the reverse: about 1:1 on navy, where white takes
    // over, and about 16:1 on white.
    constexpr COLORREF Navy = RGB(0, 0, 128), Green = RGB(0, 255, 0), Dark = RGB(32, 32, 32);
    const QColor white(255, 255, 255), black(0, 0, 0), navy(0, 0, 128), green(0, 255, 0);
    struct Case
    {
        const char* what;
        std::optional<COLORREF> text;
        QColor onBar, onRest;
    } cases[] = {
        {"inverted, both read", std::nullopt, white, navy},
        {"its own colour, read on the bar only", Green, green, black},
        {"a dark text on the dark bar", Dark, white, QColor(32, 32, 32)},
    };
    for (const auto& c : cases) {
        LabelProgressLook l = look(0, 100, 50);
        l.barColor = Navy;
        l.showText = true;
        l.text = QString(12, QChar(0x2588)); // full blocks: the text's own colour fills them
        // Without a value textColor keeps its initial setting, which gives the inverted case.
        if (c.text)
            l.textColor = *c.text;
        const QImage img = paint(l, QSize(200, 24));
        // Position 50 of 100 puts the bar's end at x = 100 of 200. The expected colours differ
        // from what lies behind them in each half, so one exact match proves that text was drawn
        // there; blended edge pixels do not matter.
        bool onBar = false, onRest = false;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 24; ++y) {
                const QColor p = img.pixelColor(x, y);
                onBar |= x < 100 && p == c.onBar;
                onRest |= x >= 100 && p == c.onRest;
            }
        EXPECT_TRUE(onBar) << c.what;
        EXPECT_TRUE(onRest) << c.what;
    }
}

TEST(LabelProgressCtrl, MessagesKeepRangePositionAndStep)
{
    CLabelProgressCtrl bar;
    EXPECT_EQ(bar.GetRange(true), 0);
    EXPECT_EQ(bar.GetRange(false), 100);
    bar.SetRange16(0x00C80005); // low word 5, high word 200
    EXPECT_EQ(bar.GetRange(true), 5);
    EXPECT_EQ(bar.GetRange(false), 200);
    // An upper limit of 100000 does not fit in a 16-bit word, so this checks that the wide form
    // keeps it whole.
    bar.SetRange32(0, 100000);
    EXPECT_EQ(bar.GetRange(false), 100000);
    // SetPos, OffsetPos, SetStep and StepIt return the value before the call. The position runs 0,
    // 40, 45 and, after one step of 10, 55.
    EXPECT_EQ(bar.SetPos(40), 0);
    EXPECT_EQ(bar.OffsetPos(5), 40);
    EXPECT_EQ(bar.GetPos(), 45);
    EXPECT_EQ(bar.SetStep(10), 1);
    EXPECT_EQ(bar.StepIt(), 45);
    EXPECT_EQ(bar.GetPos(), 55);
    // The colour setters also return what they replace, which is CLR_DEFAULT until a colour has
    // been set.
    EXPECT_EQ(bar.SetBarColor(Red), CLR_DEFAULT);
    EXPECT_EQ(bar.SetBarColor(White), Red);
    EXPECT_EQ(bar.SetBgColor(Red), CLR_DEFAULT);
    EXPECT_EQ(bar.SetTextColor(Red), CLR_DEFAULT);
}

TEST(LabelProgressCtrl, RepaintsOnlyWhenThePictureChanges)
{
    CLabelProgressCtrl bar;
    bar.resize(100, 20);
    // With 1000 positions on 100 pixels, one pixel stands for ten positions: 100 gives 10 pixels
    // and 110 gives 11.
    bar.SetRange32(0, 1000);
    bar.show();
    PaintCounter counter(&bar);

    EXPECT_GE(paintsAfter(counter, [&] { bar.SetPos(100); }), 1);
    // 101..109 keep the bar at 10 pixels.
    EXPECT_EQ(paintsAfter(counter, [&] {
                  for (int p = 101; p < 110; ++p)
                      bar.SetPos(p);
              }),
              0);
    EXPECT_GE(paintsAfter(counter, [&] { bar.SetPos(110); }), 1);

    // The events are processed between the two calls on purpose. Otherwise both repaints could
    // merge into one, and a count of 1 would not show that setting the same text again paints
    // nothing.
    EXPECT_EQ(paintsAfter(counter, [&] {
                  bar.SetWindowText("5 second");
                  QApplication::processEvents();
                  bar.SetWindowText("5 second");
              }),
              1);

    // After a resize the next position change repaints even at the same width.
    bar.resize(100, 24);
    // The position is already 110. The paint caused by the resize is flushed before counting
    // starts, so the one counted here comes from SetPos.
    EXPECT_GE(paintsAfter(counter, [&] { bar.SetPos(110); }), 1);
    EXPECT_EQ(paintsAfter(counter, [&] { bar.EnableText(true); }), 0);
}
