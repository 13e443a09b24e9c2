// The index sheets' arithmetic and their settings.

#include "app/PrintSettings.h"
#include "platform/registry/Profile.h"
#include "tests/support/TestEnvironment.h"
#include "ui/printing/IndexLayout.h"
#include "ui/printing/PrintPages.h"

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

using namespace zel::print;

namespace {

// The common starting point of the layout tests. Text heights are plain numbers, so the arithmetic
// depends on no font or printer, and each test changes only the fields it is about.
LayoutInput defaults()
{
    LayoutInput in;
    in.page = QSize(800, 1000);
    in.spacing = 5;
    in.headerHeight = 20;
    in.footerHeight = 15;
    in.captionHeight = 12;
    in.box = QSize(120, 120);
    in.columns = 1;
    return in;
}

TEST(IndexLayout, LayoutTable)
{
    struct Case
    {
        const char* name;
        LayoutInput in;
        QRect header, footer, area;
        int rowHeight, rowsPerPage, columnWidth, filesPerPage;
    };
    LayoutInput noSpacing = defaults();
    // Without gaps the area runs from 20 to 985, 965 high. A row is 120 + 24 = 144, so six rows
    // fit with 101 pixels over.
    noSpacing.spacing = 0;
    LayoutInput tenColumns = defaults();
    // Columns of 80 are narrower than the 120 pixel box. The layout divides the width as told;
    // refusing too many columns is the job of checkPage1.
    tenColumns.columns = 10;
    LayoutInput tallBox = defaults();
    // A row of 2039 is higher than the 945 pixel area, and plain division would give 0 rows. At
    // least one row is kept, since pages holding no files could never get through the list.
    tallBox.box = QSize(120, 2000);
    LayoutInput threeByTwo = defaults();
    threeByTwo.page = QSize(600, 400);
    threeByTwo.columns = 3;
    const Case cases[] = {
        // header 0..24, area from 30 to 1000-5-15-5 = 975, row 120+15+24
        {"defaults", defaults(), QRect(0, 0, 800, 25), QRect(0, 980, 800, 15), QRect(0, 30, 800, 945), 159, 5, 800,
         5},
        {"spacing 0", noSpacing, QRect(0, 0, 800, 20), QRect(0, 985, 800, 15), QRect(0, 20, 800, 965), 144, 6, 800, 6},
        {"ten columns", tenColumns, QRect(0, 0, 800, 25), QRect(0, 980, 800, 15), QRect(0, 30, 800, 945), 159, 5, 80,
         50},
        {"box taller than the area", tallBox, QRect(0, 0, 800, 25), QRect(0, 980, 800, 15), QRect(0, 30, 800, 945),
         2039, 1, 800, 1},
        // area 30..375 = 345 high: two rows of 159
        {"three by two", threeByTwo, QRect(0, 0, 600, 25), QRect(0, 380, 600, 15), QRect(0, 30, 600, 345), 159, 2, 200,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexLayout l = makeLayout(c.in);
        EXPECT_EQ(l.header, c.header);
        EXPECT_EQ(l.footer, c.footer);
        EXPECT_EQ(l.area, c.area);
        EXPECT_EQ(l.rowHeight, c.rowHeight);
        EXPECT_EQ(l.rowsPerPage, c.rowsPerPage);
        EXPECT_EQ(l.columnWidth, c.columnWidth);
        EXPECT_EQ(l.filesPerPage, c.filesPerPage);
    }
}

TEST(IndexLayout, CellsAndPageBreaks)
{
    LayoutInput in = defaults();
    in.page = QSize(600, 400);
    in.columns = 3;
    const IndexLayout l = makeLayout(in);
    // Seven files over three columns and two rows: two pages, the last with one.
    EXPECT_EQ(l.pageCount(7), 2);
    EXPECT_EQ(7 - l.filesPerPage, 1);
    // The count rounds up but adds no blank page when the files fill the last one exactly. With no
    // files there are no pages at all.
    EXPECT_EQ(l.pageCount(6), 1);
    EXPECT_EQ(l.pageCount(0), 0);
    EXPECT_EQ(l.cell(0), QRect(0, 30, 200, 159));
    EXPECT_EQ(l.cell(2), QRect(400, 30, 200, 159));
    // Cells run along the row first: 4 is row 1, column 1 of three, so x = 200 and y = 30 + 159 =
    // 189.
    EXPECT_EQ(l.cell(4), QRect(200, 189, 200, 159));
    const QRect cell = l.cell(4);
    EXPECT_EQ(l.imageBox(cell), QRect(200, 189, 200, 120));
    // Two caption lines under the box, L below it and L apart.
    EXPECT_EQ(l.captionLine(cell, 0), QRect(200, 189 + 125, 200, 12));
    // The second line starts at 120 + 5 + 12 + 5 = 142 below the cell's top. It ends at 154 of
    // 159, which leaves one spacing before the next row.
    EXPECT_EQ(l.captionLine(cell, 1), QRect(200, 189 + 142, 200, 12));
    EXPECT_LE(l.captionLine(cell, 1).bottom(), cell.bottom() - 5 + 1);
}

// Pictures are only ever reduced here, unlike fitPicture, which also enlarges. The tighter side
// decides: 480x100 is limited by its width to a quarter, 100x400 by its height. A zero side gives
// an invalid size, so nothing is divided by it.
TEST(IndexLayout, FittedSizeAndPlace)
{
    const QSize box(120, 100);
    EXPECT_EQ(fittedSize(QSize(60, 40), box), QSize(60, 40)); // smaller: its own size
    EXPECT_EQ(fittedSize(QSize(480, 100), box), QSize(120, 25)); // wide
    EXPECT_EQ(fittedSize(QSize(100, 400), box), QSize(25, 100)); // tall
    EXPECT_EQ(fittedSize(QSize(0, 400), box), QSize());
    // Centred across the cell's width, and in the box's height.
    EXPECT_EQ(imageRect(QRect(200, 30, 200, 100), QSize(60, 40)), QRect(270, 60, 60, 40));
    // Whole columns only: 800 / 120 is 6.67, so 6. A width of zero gives 0 columns instead of a
    // division by zero.
    EXPECT_EQ(fittingColumns(800, 120), 6);
    EXPECT_EQ(fittingColumns(800, 801), 0);
    EXPECT_EQ(fittingColumns(800, 0), 0);
}

// Codes work in either case, and an ampersand before anything else, or at the very end, stays as
// text. The text must be expanded in one pass: replacing the name first and the page number
// afterwards would turn "&N-&P" with the name "A&PB" into "A2B-2".
TEST(IndexLayout, HeaderCodes)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"&N page &P", "Holiday page 3"},
        {"&n page &p", "Holiday page 3"},
        {"&P/&p &N&n", "3/3 HolidayHoliday"},
        {"no codes & more", "no codes & more"},
        {"", ""},
        {"trailing &", "trailing &"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandHeaderCodes(QString::fromUtf8(c.text), "Holiday", 3), QString::fromUtf8(c.expected)) << c.text;
    // A name holding a code is printed as it stands.
    EXPECT_EQ(ExpandHeaderCodes("&N-&P", "A&PB", 2), "A&PB-2");
}

TEST(IndexLayout, CaptionAndUnits)
{
    // 2648 bytes are 2.59 KB and print as 3, so the size is not simply cut to whole kilobytes.
    EXPECT_EQ(captionProperties(640, 480, 24, 2048 + 600), "640x480x24bit 3KB");
    EXPECT_EQ(captionProperties(1, 1, 8, 0), "1x1x8bit 0KB");
    EXPECT_EQ(unitDisplayNames(),
              QStringList({"Pixels", "Inches", "Millimetres", "Centimetres"}));
    struct Case
    {
        const char* name;
        int unit;
        const char* key;
    };
    // Letter case does not matter, and a name that is not recognised falls back to pixels instead
    // of failing. The key is the short form that savePrintSettings stores as Units.
    const Case cases[] = {
        {"pix", CLengthValue::Pixel, "pix"},      {"Pixels", CLengthValue::Pixel, "pix"},
        {"INCH", CLengthValue::Inch, "inch"},     {"inches", CLengthValue::Inch, "inch"},
        {"mm", CLengthValue::Millimetre, "mm"},   {"Millimetres", CLengthValue::Pixel, "pix"},
        {"Centimetre", CLengthValue::Centimetre, "cm"}, {"junk", CLengthValue::Pixel, "pix"},
    };
    for (const Case& c : cases) {
        const int unit = CLengthValue::unitFromName(QString::fromLatin1(c.name));
        EXPECT_EQ(unit, c.unit) << c.name;
        EXPECT_EQ(CLengthValue::unitKey(unit), QString::fromLatin1(c.key)) << c.name;
    }
}

TEST(IndexLayout, LengthsRoundToTheNearestPrinterPixel)
{
    // The conversions take pixels per millimetre, so dpi is divided by 25.4; 100 dpi is about
    // 3.94.
    const double ppm = 100 / 25.4; // 100 dpi
    EXPECT_EQ(CLengthValue(1.2, CLengthValue::Inch).ToPrinterPixels(ppm), 120);
    EXPECT_EQ(CLengthValue(1, CLengthValue::Millimetre).ToPrinterPixels(ppm), 4); // 3.94
    // A positive length can round to 0 pixels. The page checks below depend on this when they
    // refuse a width of 0.4.
    EXPECT_EQ(CLengthValue(0.4, CLengthValue::Pixel).ToPrinterPixels(ppm), 0);
    // Converting to a unit keeps the fraction, so the result is compared with a tolerance.
    EXPECT_NEAR(CLengthValue(120, CLengthValue::Pixel).ConvertTo(CLengthValue::Inch, ppm), 1.2, 1e-9);
}

TEST(IndexLayout, PrintFontFromTenthsOfAPoint)
{
    LOGFONT lf;
    // Font heights in these settings are tenths of a point and positive, so 125 means 12.5 points.
    lf.lfHeight = 125;
    lf.lfWeight = 700;
    lf.lfItalic = true;
    lf.lfUnderline = true;
    lf.lfStrikeOut = true;
    lf.lfFaceName = "DejaVu Serif";
    const QFont font = printFont(lf);
    // QFont reports the family it was asked for, so this holds even where the face is not
    // installed.
    EXPECT_EQ(font.family(), "DejaVu Serif");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 12.5);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
    // A 10 pt font at 100 dpi has an em of 13.9 pixels, not 1 (a pixel font).
    // Whichever face the machine resolves the default to, its line is at
    // least the em and no more than twice it.
    QImage page(100, 100, QImage::Format_RGB32);
    // 3937 dots a metre are 100 dpi. The resolution belongs to the page, so the height has to be
    // measured against it and not against the screen.
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(3937);
    lf = PrintSettings::defaultFont(100);
    const double em = 10.0 * 100 / 72;
    const int height = textHeight(printFont(lf), &page);
    EXPECT_GE(height, int(em)) << printFont(lf).family().toStdString();
    EXPECT_LE(height, int(2 * em)) << printFont(lf).family().toStdString();
}

// Starts each test with an empty registry, so no stored value leaks from one to the next. Both
// locales are process-wide and are reset even after a failed assertion, which keeps later number
// formatting unaffected.
class PrintSettingsProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication("VelmoraNet", "ZEL 2.3");
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    }
};

TEST_F(PrintSettingsProfile, DefaultsWhenNothingIsStored)
{
    const PrintSettings s = loadPrintSettings();
    EXPECT_EQ(s.Units, CLengthValue::Pixel);
    EXPECT_DOUBLE_EQ(s.TNWidth.m_value, 120);
    EXPECT_DOUBLE_EQ(s.TNHeight.m_value, 120);
    EXPECT_DOUBLE_EQ(s.LineSpacing.m_value, 1);
    EXPECT_EQ(s.TNColumns, 1);
    EXPECT_EQ(s.HeaderFont.lfHeight, 120);
    EXPECT_EQ(s.FooterFont.lfHeight, 80);
    EXPECT_EQ(s.TNFont.lfHeight, 80);
    EXPECT_EQ(s.TNFont.lfWeight, 400);
    EXPECT_EQ(s.HeaderFont.lfFaceName, "Arial");
    EXPECT_EQ(s.TNColor, 0u);
}

// Under a German locale 25.5 would be written as "25,5". The stored strings must keep the point,
// so that settings saved under one locale can be read under another.
TEST_F(PrintSettingsProfile, SavedThenLoadedUnderACommaLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Where the locale is not installed, setlocale returns null and changes nothing; the test then
    // still covers the QLocale half.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where the system has it
    PrintSettings s;
    s.Units = CLengthValue::Millimetre;
    s.TNWidth = CLengthValue(25.5, CLengthValue::Millimetre);
    s.TNHeight = CLengthValue(20, CLengthValue::Millimetre);
    // Lengths are stored in the chosen unit: 10 pixels at 10 pixels a millimetre are saved as
    // "1.0" and come back as 1, not 10.
    s.LineSpacing = CLengthValue(10, CLengthValue::Pixel); // shown in another unit
    s.TNColumns = 4;
    s.Header = "&N page &P";
    s.Footer = "Footer";
    s.HeaderFont.lfHeight = 140;
    s.HeaderFont.lfWeight = 700;
    s.HeaderFont.lfItalic = true;
    s.FooterFont.lfUnderline = true;
    s.TNFont.lfStrikeOut = true;
    // Forty characters are loaded back as 31, the longest face name a Windows LOGFONT holds beside
    // its terminating zero.
    s.TNFont.lfFaceName = QString(40, 'F');
    // Three different colours, so that two swapped keys would be noticed.
    s.HeaderColor = 0x0000FF;
    s.FooterColor = 0x00FF00;
    s.TNColor = 0xFF0000;
    savePrintSettings(s, 10); // 10 pixels a millimetre
    EXPECT_EQ(zel::profile::GetProfileString("PrintSettings", "Units"), "mm");
    EXPECT_EQ(zel::profile::GetProfileString("PrintSettings", "TNSize_cx"), "25.500000");
    EXPECT_EQ(zel::profile::GetProfileString("PrintSettings", "LineSpacing"), "1.0");

    const PrintSettings r = loadPrintSettings();
    EXPECT_EQ(r.Units, CLengthValue::Millimetre);
    EXPECT_DOUBLE_EQ(r.TNWidth.m_value, 25.5);
    EXPECT_EQ(r.TNWidth.m_unit, CLengthValue::Millimetre);
    EXPECT_DOUBLE_EQ(r.TNHeight.m_value, 20);
    EXPECT_DOUBLE_EQ(r.LineSpacing.m_value, 1);
    EXPECT_EQ(r.TNColumns, 4);
    EXPECT_EQ(r.Header, s.Header);
    EXPECT_EQ(r.Footer, s.Footer);
    EXPECT_EQ(r.HeaderFont, s.HeaderFont);
    EXPECT_EQ(r.FooterFont, s.FooterFont);
    EXPECT_EQ(r.TNFont.lfFaceName, QString(31, 'F'));
    EXPECT_TRUE(r.TNFont.lfStrikeOut);
    EXPECT_EQ(r.HeaderColor, s.HeaderColor);
    EXPECT_EQ(r.FooterColor, s.FooterColor);
    EXPECT_EQ(r.TNColor, s.TNColor);
}

} // namespace

namespace {

using zel::print::checkPage1;
using zel::print::Page1Field;
using zel::print::Page1Values;

// The first failed check decides the answer, in this order: printer, width, height, width against
// the page, columns, spacing. Three cases break two values at once to pin that order; "no
// printer", for instance, also has a zero width but must report the printer.
TEST(PrintPage1, ChecksInTheirOrder)
{
    const double ppm = 100 / 25.4; // 100 dpi
    const int pageWidth = 800;
    // Builds a valid page for every case, so that each change is judged alone and no earlier one
    // carries over.
    const auto values = [] {
        Page1Values v;
        v.printerName = "Printer";
        v.width = CLengthValue(120, CLengthValue::Pixel);
        v.height = CLengthValue(120, CLengthValue::Pixel);
        v.spacing = CLengthValue(1, CLengthValue::Pixel);
        v.columns = 3;
        return v;
    };
    struct Case
    {
        const char* name;
        std::function<void(Page1Values&)> change;
        const char* message;
        Page1Field focus;
    };
    // At 100 dpi 9 inches are 900 pixels, more than the 800 of the page, and seven columns of 120
    // need 840 where six need 720. A width of 0.4 is refused because it rounds to no pixels, but a
    // spacing of -0.1 is refused for its sign, although it too would round to 0.
    const Case cases[] = {
        {"fine", [](Page1Values&) {}, "", Page1Field::None},
        {"no printer", [](Page1Values& v) { v.printerName.clear(); v.width.m_value = 0; }, "Please specify printer",
         Page1Field::None},
        {"no width", [](Page1Values& v) { v.width.m_value = 0.4; v.height.m_value = 0; }, "", Page1Field::Width},
        {"no height", [](Page1Values& v) { v.height.m_value = -1; }, "", Page1Field::Height},
        {"wider than the page", [](Page1Values& v) { v.width = CLengthValue(9, CLengthValue::Inch); },
         "With this thumbnail width you can't place thumbnail on page", Page1Field::None},
        {"no columns", [](Page1Values& v) { v.columns = 0; v.spacing.m_value = -1; }, "", Page1Field::Columns},
        {"too many columns", [](Page1Values& v) { v.columns = 7; },
         "Selected thumbnail size allows to print only 6 columns per page.", Page1Field::None},
        {"negative spacing", [](Page1Values& v) { v.spacing.m_value = -0.1; }, "", Page1Field::Spacing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page1Values v = values();
        c.change(v);
        const auto check = checkPage1(v, pageWidth, ppm);
        // A failure in this table gives either a message or a field to focus, so success means
        // that both are absent.
        EXPECT_EQ(check.ok, QString(c.message).isEmpty() && c.focus == Page1Field::None);
        EXPECT_EQ(check.message, QString::fromUtf8(c.message));
        EXPECT_EQ(check.focus, c.focus);
    }
}

// Each text is made from the original length, not from the text shown before. 120 pixels at 300
// dpi are 10.16 mm, shown as "10.2"; going back from that text would give 120.5 pixels, and
// repeated unit changes would drift.
TEST(PrintPage1, UnitChangeShowsTheLengthsAgain)
{
    const double ppm = 300 / 25.4; // a 300 dpi target
    const CLengthValue width(120, CLengthValue::Pixel);
    EXPECT_EQ(zel::print::lengthText(width, CLengthValue::Pixel, ppm), "120.0");
    EXPECT_EQ(zel::print::lengthText(width, CLengthValue::Inch, ppm), "0.4");
    EXPECT_EQ(zel::print::lengthText(width, CLengthValue::Millimetre, ppm), "10.2");
    EXPECT_EQ(zel::print::lengthText(width, CLengthValue::Centimetre, ppm), "1.0");
}

} // namespace
