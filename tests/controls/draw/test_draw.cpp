// The drawing helpers that stand in for what the old platform drew.
#include "controls/draw/Draw.h"

#include <gtest/gtest.h>

// Qt
#include <QImage>
#include <QPainter>

using namespace zel::draw;

// Each row gives a DT_ combination with the Qt alignment and elision it must turn into. Where a
// row names no horizontal or vertical flag, the result is left or top.
TEST(DrawText, FlagsBecomeAlignmentAndElision)
{
    const struct {
        std::uint32_t format;
        int flags;
        Qt::TextElideMode elide;
    } cases[] = {
        {DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
         Qt::ElideRight},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, Qt::ElideNone},
        {DT_CENTER | DT_WORDBREAK, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Qt::ElideNone},
        // Vertical centring only applies to a single line.
        {DT_VCENTER | DT_PATH_ELLIPSIS, Qt::AlignLeft | Qt::AlignTop, Qt::ElideMiddle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textFlags(c.format), c.flags) << std::hex << c.format;
        EXPECT_EQ(elideMode(c.format), c.elide) << std::hex << c.format;
    }
}

// A single mark is dropped and a doubled one becomes a literal ampersand. In "&&&x" the first two
// give "&" and the third marks the x, so "&x" remains. A mark at the very end also disappears, and
// DT_NOPREFIX turns all of this off.
TEST(DrawText, MnemonicMarks)
{
    const struct {
        const char* in;
        std::uint32_t format;
        const char* out;
    } cases[] = {{"&Open", 0, "Open"}, {"Fish && Chips", 0, "Fish & Chips"}, {"&&&x", 0, "&x"},
                 {"A&", 0, "A"},       {"&Open", DT_NOPREFIX, "&Open"}};
    for (const auto& c : cases)
        EXPECT_EQ(stripPrefix(QString::fromUtf8(c.in), c.format), QString::fromUtf8(c.out)) << c.in;
}

TEST(DrawText, SingleLineTextIsElidedToTheRectangle)
{
    QImage wide(400, 20, QImage::Format_RGB32);
    wide.fill(Qt::white);
    // Copied while still blank, so both images start out equal and differ only by what is drawn.
    QImage narrow = wide;
    const QString text = QStringLiteral("a long text that cannot fit into forty pixels");
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&wide);
        drawText(p, RECT{0, 0, 400, 20}, text, DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    {
        QPainter p(&narrow);
        drawText(p, RECT{0, 0, 40, 20}, text, DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    // Nothing is drawn outside the rectangle.
    for (int x = 40; x < 400; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(narrow.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    // Also fails if no text was drawn at all, since two blank images would be equal.
    EXPECT_NE(wide, narrow);
}

TEST(DrawFont, LogFontRoundTrip)
{
    LOGFONT lf;
    // A negative height is the character height in pixels, so -13 becomes a pixel size of 13 and
    // must come back as -13. Weight 700 is bold.
    lf.lfHeight = -13;
    lf.lfWeight = 700;
    lf.lfItalic = true;
    lf.lfFaceName = QStringLiteral("Sans");
    const QFont font = toQFont(lf);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    const LOGFONT back = toLogFont(font);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_TRUE(back.lfItalic);
}

TEST(DrawEdge, SunkenEdgeIsDarkAboveAndLightBelow)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        drawEdge(p, RECT{0, 0, 10, 10}, BDR_SUNKENINNER, BF_RECT);
    }
    // The samples lie in the middle of each side, away from the corners where the dark and light
    // lines meet. The last one, at (5, 5), shows that the inside is not filled.
    EXPECT_EQ(image.pixelColor(5, 0).rgb(), sysColor(COLOR_3DDKSHADOW).rgb());
    EXPECT_EQ(image.pixelColor(0, 5).rgb(), sysColor(COLOR_3DDKSHADOW).rgb());
    EXPECT_EQ(image.pixelColor(5, 9).rgb(), sysColor(COLOR_3DLIGHT).rgb());
    EXPECT_EQ(image.pixelColor(9, 5).rgb(), sysColor(COLOR_3DLIGHT).rgb());
    EXPECT_EQ(image.pixelColor(5, 5).rgb(), QColor(Qt::white).rgb());
}

TEST(DrawColor, DefaultMarkerFallsBack)
{
    // The marker gives an invalid QColor, which is how resolve's callers get their fallback
    // colour. In a real value the lowest byte is red, so 0xFF0000 has red 0, green 0 and blue 255.
    EXPECT_FALSE(toQColor(CLR_DEFAULT).isValid());
    EXPECT_EQ(resolve(CLR_DEFAULT, Qt::green), QColor(Qt::green));
    EXPECT_EQ(resolve(0xFF0000, Qt::green), QColor(0, 0, 255)) << "0x00BBGGRR: 0xFF0000 is blue";
}
