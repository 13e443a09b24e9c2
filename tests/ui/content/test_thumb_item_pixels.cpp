// One cell drawn offscreen: the cards of each state, the placeholder, a
// thumbnail in the thumbnail and the tile view, an 8-bit grey thumbnail and
// a caption cut short.

// Local
#include "ui/content/ThumbItem.h"
#include "tests/platform/imaging/ImageFixtures.h"

// Qt
#include <QPainter>

// System
#include <gtest/gtest.h>

using namespace zel::content;

namespace {

// Draws one item at a time into an offscreen image and reads pixels back at positions worked out
// from the cell metrics. Each test builds an item with at(), sets its state, picture or record,
// and passes it to drawCell, which paints on black with red text. Red is what lets isText tell
// caption pixels from the card and from the pictures used here. The expected rectangles are given
// as numbers, so a change of margins or scaling in the metrics shows up here first.
const QColor TextColour(255, 0, 0);
const QColor Background(0, 0, 0);

QImage drawCell(const CThumbItem& item, const CellMetrics& m)
{
    // The 20 spare units per axis leave a border of 10 on every side of a cell placed at (10, 10),
    // so a probe at (5, 5) lies outside the cell.
    QImage canvas(m.cellWidth() + 20, m.cellHeight() + 20, QImage::Format_RGB32);
    canvas.fill(Background);
    QPainter p(&canvas);
    item.Draw(p, m, TextColour);
    return canvas;
}

CThumbItem at(int x, int y, const QString& name = QStringLiteral("/f/a.jpg"))
{
    CThumbItem item(199);
    item.m_x = x;
    item.m_y = y;
    item.m_path = name;
    return item;
}

// Only nearly pure red counts. Edge pixels blended with the card fall outside these limits, so a
// count of text pixels comes out lower than the number the glyphs touch.
bool isText(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}

} // namespace

TEST(ThumbItemPixels, CardOfEachState)
{
    const CellMetrics m = CellMetrics::thumbnail();
    struct Row
    {
        const char* what;
        bool selected;
        int state;
    } rows[] = {
        {"normal", false, 0},
        {"selected", true, 0},
        {"waiting for the order", false, 1},
        {"delivered", true, 2},
    };
    std::vector<QRgb> seen;
    for (const Row& r : rows) {
        CThumbItem item = at(10, 10);
        item.m_selected = r.selected;
        item.m_state = r.state;
        const QImage image = drawCell(item, m);
        // Left margin beside the picture: card only.
        const QRgb c = image.pixel(10 + 2, 10 + 100);
        // The probe is 2 units into the cell, while the 62 wide placeholder centred on 64 starts
        // at 33, so no picture can cover it.
        seen.push_back(c);
        EXPECT_EQ(image.pixel(5, 5), Background.rgb()) << r.what << ": nothing outside the cell";
    }
    const auto hue = [](QRgb c) { return QColor(c); };
    // The checks compare channels with each other instead of with exact colours, so a gradient or
    // a slightly different shade still passes. The last row is selected and in state 2, which
    // shows that the state wins over the selection.
    EXPECT_LT(std::abs(qRed(seen[0]) - qBlue(seen[0])), 12) << "normal is grey";
    EXPECT_GT(hue(seen[1]).blue(), hue(seen[1]).red() + 60) << "selected is blue";
    EXPECT_GT(hue(seen[2]).red(), hue(seen[2]).blue() + 60) << "state 1 is red";
    EXPECT_GT(hue(seen[3]).blue(), hue(seen[3]).green() + 40) << "state 2 is violet, whatever the selection";
    EXPECT_GT(hue(seen[3]).red(), hue(seen[3]).green() + 20);
}

TEST(ThumbItemPixels, PlaceholderWithoutAThumbnail)
{
    const CellMetrics m = CellMetrics::thumbnail();
    const QImage image = drawCell(at(0, 0), m);
    // The placeholder's sun (40, 30) with the sheet centred on (64, 64).
    const QImage placeholder = cellBitmap(IDB_PLACEHOLDER);
    // Fatal, because the origin below is worked out from this size.
    ASSERT_EQ(placeholder.size(), QSize(62, 79));
    EXPECT_EQ(placeholder.format(), QImage::Format_Indexed8);
    EXPECT_LE(placeholder.colorCount(), 16);
    // Half of 62 x 79 in whole numbers is 31 and 39, so the sheet starts at (33, 25) and the sun
    // is read at (73, 55).
    const QPoint origin(64 - 31, 64 - 39);
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(40, 30))), QColor(255, 255, 0));
}

TEST(ThumbItemPixels, ThumbnailCentredInThePictureArea)
{
    const CellMetrics m = CellMetrics::thumbnail();
    CThumbItem item = at(0, 0);
    QImage thumb(100, 50, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    item.SetBitmap(thumb);
    // The picture area is 120 x 120 from (4, 4). A width of 100 leaves 20, half of it on the left:
    // 4 + 10 = 14. A height of 50 leaves 70: 4 + 35 = 39.
    EXPECT_EQ(item.GetThumbRect(m), QRect(14, 4 + 35, 100, 50));
    const QImage image = drawCell(item, m);
    EXPECT_EQ(QColor(image.pixel(14, 39)), QColor(Qt::green));
    // The last covered pixel is 14 + 99 = 113 across and 39 + 49 = 88 down. The next two probes
    // sit one pixel above and one pixel left of the picture.
    EXPECT_EQ(QColor(image.pixel(113, 88)), QColor(Qt::green));
    EXPECT_NE(QColor(image.pixel(64, 38)), QColor(Qt::green));
    EXPECT_NE(QColor(image.pixel(13, 64)), QColor(Qt::green));
}

// Encoded bytes from the store are drawn only when they hold a picture of
// about the cell's size: a huge one (whatever its header's claim for the
// cell) is never decoded and is made again from its file.
TEST(ThumbItemPixels, AStoredPictureFarBeyondTheCellIsNeverDecoded)
{
    const CellMetrics m = CellMetrics::thumbnail();
    const QByteArray huge = zel::test::jpegBytes(zel::test::solidImage(4096, 4096, Qt::green), 75);
    const QByteArray small = zel::test::jpegBytes(zel::test::solidImage(100, 50, Qt::green));
    for (const bool damaged : {true, false}) {
        CThumbItem item = at(0, 0);
        // Both items claim 100 x 50, which is true only of the small picture. The different
        // outcomes must therefore come from the bytes and not from the claim.
        item.SetEncoded(damaged ? huge : small, QSize(100, 50));
        // Read after SetEncoded, so the single decode expected for the small picture has to happen
        // inside the draw.
        const quint64 before = zel::imaging::decodeCount();
        const QImage image = drawCell(item, m);
        EXPECT_EQ(item.m_damaged, damaged);
        EXPECT_EQ(item.m_hasThumbnail, !damaged);
        EXPECT_EQ(zel::imaging::decodeCount(), before + (damaged ? 0 : 1));
        // JPEG is lossy, so the green is compared with a tolerance.
        EXPECT_EQ(zel::test::near(QColor(image.pixel(64, 64)), Qt::green), !damaged) << damaged;
    }
}

TEST(ThumbItemPixels, GreyEightBitThumbnailPaintsWithoutAPalette)
{
    const CellMetrics m = CellMetrics::thumbnail();
    CThumbItem item = at(0, 0);
    QImage grey(60, 60, QImage::Format_Grayscale8);
    grey.fill(100);
    item.SetBitmap(grey);
    const QImage image = drawCell(item, m);
    EXPECT_EQ(QColor(image.pixel(64, 64)), QColor(100, 100, 100));
    // And an indexed one through its own colour table.
    QImage indexed(60, 60, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 200), qRgb(0, 0, 0)});
    // For an indexed image fill takes an index, not a colour: entry 0 is (10, 20, 200). The size
    // equals that of the grey picture before it on the same item, so a leftover of that one would
    // show as 100, 100, 100.
    indexed.fill(0);
    item.SetBitmap(indexed);
    EXPECT_EQ(QColor(drawCell(item, m).pixel(64, 64)), QColor(10, 20, 200));
}

TEST(ThumbItemPixels, TileFitsA120By90ThumbnailAcrossItsWidth)
{
    const CellMetrics m = CellMetrics::tiles(60, 60);
    CThumbItem item = at(0, 0);
    QImage thumb(120, 90, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    item.SetBitmap(thumb);
    // 120 x 90 is halved to 60 x 45. The 15 units left of the height give 15 / 2 = 7 above, so the
    // picture covers rows 8 to 52 and columns 1 to 60.
    EXPECT_EQ(item.GetThumbRect(m), QRect(1, 1 + 7, 60, 45));
    const QImage image = drawCell(item, m);
    const auto green = [&](int x, int y) { return QColor(image.pixel(x, y)) == QColor(Qt::green); };
    EXPECT_TRUE(green(1, 8));
    EXPECT_TRUE(green(60, 52));
    EXPECT_FALSE(green(30, 7));
    EXPECT_FALSE(green(30, 53));
    EXPECT_FALSE(green(61, 30)) << "the margin";
    // No caption in a tile.
    for (int y = 0; y < m.cellHeight(); ++y) {
        for (int x = 0; x < m.cellWidth(); ++x)
            ASSERT_FALSE(isText(image.pixel(x, y))) << x << "," << y;
    }

    // A new thumbnail of the same shape (read again, or rotated) shows at
    // the next draw.
    thumb.fill(Qt::blue);
    // Size and shape are unchanged, so a scaled copy kept by size alone would still show green.
    item.SetBitmap(thumb);
    EXPECT_EQ(QColor(drawCell(item, m).pixel(30, 30)), QColor(Qt::blue));
}

TEST(ThumbItemPixels, LongCaptionIsCutWithinItsLineAndHasATooltipRectangle)
{
    const CellMetrics m = CellMetrics::thumbnail();
    CThumbItem shortItem = at(0, 0, QStringLiteral("/f/a.jpg"));
    QRect rect;
    EXPECT_FALSE(shortItem.GetTruncatedNameRect(m, rect));
    CThumbItem longItem = at(0, 0, QStringLiteral("/f/a-file-name-far-too-long-for-one-caption-line-of-the-cell.jpg"));
    ASSERT_TRUE(longItem.GetTruncatedNameRect(m, rect));
    // The caption starts right below the picture area, at 4 + 120 = 124, and is as wide as that
    // area.
    EXPECT_EQ(rect, QRect(4, 124, 120, m.lineHeight));
    EXPECT_FALSE(longItem.GetTruncatedNameRect(CellMetrics::tiles(60, 60), rect)) << "tiles have no caption";

    const QImage image = drawCell(longItem, m);
    int textPixels = 0;
    // The scan covers the whole canvas, including the 20 units past the cell, so a caption that
    // ran over the edge would be caught.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isText(image.pixel(x, y)))
                continue;
            ++textPixels;
            EXPECT_TRUE(QRect(4, 124, 120, m.lineHeight).contains(x, y)) << x << "," << y;
        }
    }
    // Without this count the test would also pass when no caption was drawn at all.
    EXPECT_GT(textPixels, 50);
}

TEST(ThumbItemPixels, InfoTextOnTheSecondLine)
{
    const CellMetrics m = CellMetrics::thumbnail();
    CThumbItem item = at(0, 0);
    TN_Header h;
    h.fileSize = 2048;
    // Entries 2, 3 and 4 come out as width, height and bit depth in the text, and 2048 bytes as
    // 2KB.
    h.info[2] = 640;
    h.info[3] = 480;
    h.info[4] = 24;
    item.FillFromRecord(h);
    EXPECT_EQ(item.m_infoText, QStringLiteral("640x480x24bit 2KB"));
    const QImage image = drawCell(item, m);
    bool secondLine = false;
    for (int y = 124 + m.lineHeight; y < 124 + 2 * m.lineHeight; ++y) {
        for (int x = 4; x < 124; ++x)
            secondLine = secondLine || isText(image.pixel(x, y));
    }
    EXPECT_TRUE(secondLine);
}
