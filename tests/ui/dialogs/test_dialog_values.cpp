// The rules under the settings, preferences and find dialogs: value
// mappings, the large-thumbnail choices, the find pattern and the hits'
// thumbnails.

#include "app/ZELApp.h"
#include "platform/imaging/Imaging.h"
#include "tests/support/TestEnvironment.h"
#include "ui/dialogs/DialogValues.h"

// Qt
#include <QFile>

// Test
#include <gtest/gtest.h>

using namespace zel::dialogs;

// Value and radio index run in opposite directions: 0 gives 2 and 2 gives 0. Values outside the
// range, such as 5 and -1, give index 0. The way back is therefore exact only for indices 0 to 2.
TEST(DialogValues, LoggingAndResizeMappings)
{
    // Logging -> radio index, and back for the values a radio can give.
    const std::vector<std::pair<int, int>> logging = {{0, 2}, {1, 1}, {2, 0}, {5, 0}, {-1, 0}};
    for (const auto& [value, index] : logging)
        EXPECT_EQ(loggingRadioIndex(value), index) << value;
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(loggingRadioIndex(loggingFromRadioIndex(index)), index);

    // The parameter goes up in steps of two, the combo index in steps of one: parameter 4 is entry
    // 2.
    const std::vector<std::pair<int, int>> resize = {{0, 0}, {2, 1}, {4, 2}};
    for (const auto& [param, index] : resize) {
        EXPECT_EQ(resizeComboIndex(param), index);
        EXPECT_EQ(resizeParamFromComboIndex(index), param);
    }

    // Heights are in tenths of a point. Reading ignores the sign, so -120 gives 12 and 90 gives 9;
    // writing gives a negative height, 14 becoming -140.
    EXPECT_EQ(tabFontPointSize(-120), 12);
    EXPECT_EQ(tabFontPointSize(90), 9);
    EXPECT_EQ(tabFontHeightFromPointSize(14), -140);
}

TEST(DialogValues, LargeThumbnailChoices)
{
    const std::vector<QSize> presets = {{400, 400}, {500, 500}, {600, 600}, {700, 700}, {800, 800}};
    LargeThumbnailChoices c = largeThumbnailChoices({600, 600});
    EXPECT_EQ(c.sizes, presets);
    EXPECT_EQ(c.selected, 2);
    // Only the width decides which preset is the current one.
    EXPECT_EQ(largeThumbnailChoices({700, 300}).selected, 3);

    // A size that is no preset is added after the five and selected, so the user's own value stays
    // on offer at index 5.
    c = largeThumbnailChoices({450, 450});
    ASSERT_EQ(c.sizes.size(), 6u);
    EXPECT_EQ(c.selected, 5);
    EXPECT_EQ(sizeText(c.sizes[5]), QStringLiteral("450 x 450"));
    EXPECT_EQ(chosenLargeThumbnail(c, 5), QSize(450, 450));
    EXPECT_EQ(chosenLargeThumbnail(c, 0), QSize(400, 400));
    // Index -1 falls back to 500 x 500, even though the current size is 450 x 450.
    EXPECT_EQ(chosenLargeThumbnail(c, -1), QSize(500, 500)) << "nothing chosen";
}

TEST(DialogValues, BuildTextFromTheFileVersion)
{
    // The commas and spaces of the version become dots. The date is the same for both versions, so
    // it does not depend on the number.
    EXPECT_EQ(zel::app::buildTextFromVersion(QStringLiteral("2, 3, 0, 1")),
              QStringLiteral("2.3.0.1. March 19,2004"));
    EXPECT_EQ(zel::app::buildTextFromVersion(QStringLiteral("2, 3, 0, 0")),
              QStringLiteral("2.3.0.0. March 19,2004"));
}

TEST(DialogValues, WildcardMatch)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The pattern has to cover the whole name: "a*b" fails on "aXXbc" because of the "c" left
    // over, and an empty pattern matches only an empty name. A star may stand for nothing, a
    // question mark may not.
    const std::vector<Case> cases = {
        {"anything.jpg", "*", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"a", "?", true},
        {"ab", "?", false},
        {"", "?", false},
        {"aXXb", "a*b", true},
        {"ab", "a*b", true},
        {"aXXbc", "a*b", false},
        {"abXb", "a*b", true}, // the star takes "bX" after a false start
        {"aXbXb", "a*b*b", true},
        {"AxxB", "a*b", true}, // case is ignored
        {"IMG_001.JPG", "img_00?.jpg", true},
        {"img.jpeg", "*.jpg", false},
        {"x.jpg", "**.jpg", true},
        {"ab", "ab**", true},
        {"ÄRGER.jpg", "ärger*", true}, // non-ASCII letters fold too
        {"straße", "STRASSE", false},  // simple folding only: one letter stays one letter
        {"Ωmega", "ωMEGA", true},
        {"😀.jpg", "?.jpg", true}, // one character outside the BMP is one '?'
    };
    // The table holds UTF-8. As a QString the emoji takes two code units, so the matcher has to
    // count characters rather than units for a single "?" to match it.
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.match)
            << c.name << " / " << c.pattern;
}

TEST(DialogValues, FindItemText)
{
    FindResult r;
    r.fileName = QStringLiteral("a.jpg");
    r.galleryName = QStringLiteral("Summer");
    EXPECT_EQ(findItemText(r, true), QStringLiteral("a.jpg\n[Summer]"));
    EXPECT_EQ(findItemText(r, false), QStringLiteral("a.jpg"));
}

namespace {

// Uses EXPECT throughout, because ASSERT can't be used in a function that returns a value. A stamp
// is put into the encoded bytes before they reach the disk.
QString writeJpeg(const zel::test::TempFolder& folder, const char* name, QSize size, QColor colour,
                  const QImage& stamp = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray jpeg;
    EXPECT_EQ(zel::imaging::encodeJpeg(image, 95, jpeg), zel::imaging::Success);
    if (!stamp.isNull()) {
        EXPECT_EQ(zel::imaging::writeExifStamp(jpeg, stamp), zel::imaging::Success);
    }
    const QString path = folder.file(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    // The file is closed when this function returns, so the caller can read it in full through the
    // path.
    return path;
}

// JPEG and scaling shift colours a little, so each channel may be off by up to 39. The test
// colours lie much further apart than that, from each other and from black.
bool near(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

} // namespace

TEST(DialogValues, FindThumbnails)
{
    zel::test::TempFolder folder;
    const QColor red(220, 20, 20), blue(20, 20, 220), green(20, 200, 20);

    // Wide: shrunk to 64 x 32 and centred vertically on black.
    QImage tile = findThumbnail(writeJpeg(folder, "wide.jpg", {256, 128}, red), 4);
    // The image fills rows 16 to 47 of the tile. Row 17 is just inside its upper edge, rows 5 and
    // 58 lie in the black bars.
    ASSERT_EQ(tile.size(), QSize(64, 64));
    EXPECT_TRUE(near(tile.pixel(32, 32), red));
    EXPECT_TRUE(near(tile.pixel(1, 17), red));
    EXPECT_TRUE(near(tile.pixel(32, 5), Qt::black));
    EXPECT_TRUE(near(tile.pixel(32, 58), Qt::black));

    // Small: not enlarged, centred both ways.
    tile = findThumbnail(writeJpeg(folder, "small.jpg", {16, 32}, green), 0);
    // 16 x 32 in the middle of 64 x 64 takes columns 24 to 39 and rows 16 to 47, so column 20 and
    // row 10 are just outside.
    ASSERT_EQ(tile.size(), QSize(64, 64));
    EXPECT_TRUE(near(tile.pixel(32, 32), green));
    EXPECT_TRUE(near(tile.pixel(20, 32), Qt::black));
    EXPECT_TRUE(near(tile.pixel(32, 10), Qt::black));

    // A file with a stamp shows the stamp, not the image.
    QImage stamp(160, 120, QImage::Format_RGB32);
    // Blue against the red of the image itself, so the colour in the middle shows which of the two
    // was used.
    stamp.fill(blue);
    tile = findThumbnail(writeJpeg(folder, "stamped.jpg", {320, 240}, red, stamp), 2);
    ASSERT_EQ(tile.size(), QSize(64, 64));
    EXPECT_TRUE(near(tile.pixel(32, 32), blue));
    // 160 x 120 shrinks to 64 x 48, which leaves 8 black rows above and below; row 2 is one of
    // them.
    EXPECT_TRUE(near(tile.pixel(32, 2), Qt::black)) << "64 x 48, centred";

    // Unreadable or missing: no thumbnail.
    QFile bad(folder.file(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an image at all");
    // Closed first, so that the text is on disk when the thumbnail is requested.
    bad.close();
    EXPECT_TRUE(findThumbnail(folder.file(QStringLiteral("bad.jpg")), 4).isNull());
    EXPECT_TRUE(findThumbnail(folder.file(QStringLiteral("missing.jpg")), 4).isNull());
}
