/*
 * Checks a popup menu that draws its own items, in a classic raised look and a flat one. Most
 * tests draw single items into a small picture and read its pixels, so the expected coordinates
 * follow from a 200 x 24 item with 16 x 15 images. Others build menus from binary templates or
 * item by item, and look at the records, sub-menus and shared images that result. The look, the
 * image list and the registered resources are shared by the whole program, so SetUp resets them
 * before each test.
 */
#include "controls/menus/DrawnMenu.h"
#include "controls/menus/MenuResources.h"

// Qt
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QtEndian>

// Test
#include <gtest/gtest.h>

using zel::draw::sysColor;

namespace {

// Takes the index of a system colour. The overload below takes a colour value, and the argument
// type alone decides between them, so a colour held in an int would be read as an index.
QRgb rgbOf(int sysIndex)
{
    return sysColor(sysIndex).rgb();
}

QRgb rgbOf(COLORREF c)
{
    // COLORREF keeps red in the lowest byte and QRgb keeps blue there, so the channels are moved
    // one by one. qRgb also sets full alpha, as pixel() returns for RGB32 images.
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Switches between the classic (3D) and the flat look for one test.
struct Look
{
    explicit Look(bool flat)
    {
        QApplication::setStyle(flat ? QStringLiteral("Fusion") : QStringLiteral("Windows"));
        // The reset has to follow setStyle, because UseFlatStyle depends on the style in force.
        CDrawnMenu::ResetClassicTheme();
    }
    // Restoring in the destructor also covers a test that an ASSERT ends early.
    ~Look()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        CDrawnMenu::ResetClassicTheme();
    }
};

struct TemplateItem
{
    // MF_END marks the last item of its level; MF_POPUP means that the items after it belong to a
    // new level below.
    unsigned flags;
    unsigned id;
    const char* text;
};

// Builds a menu in the binary layout of Windows menu resources: a header, then for each item its
// flags, its id and its text in UTF-16, all little-endian. Nested levels are written in reading
// order, without any length fields. {MF_END, 101, "E&xit"} takes 2 + 2 + 10 + 2 = 16 bytes.
QByteArray menuTemplate(std::initializer_list<TemplateItem> items)
{
    QByteArray out(4, '\0'); // version 0, header size 0
    auto put16 = [&](unsigned v) {
        char b[2];
        qToLittleEndian<quint16>(static_cast<quint16>(v), b);
        out.append(b, 2);
    };
    for (const auto& item : items) {
        put16(item.flags);
        // A popup has no id in this layout; writing one would be read as the first character of
        // its text.
        if (!(item.flags & MF_POPUP))
            put16(item.id);
        for (QChar c : QString::fromUtf8(item.text))
            put16(c.unicode());
        // The zero ends the text. An item with empty text consists of flags, id and this word.
        put16(0);
    }
    return out;
}

class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        CDrawnMenu::ResetClassicTheme();
        CDrawnMenu::ClearSharedImages();
        zel::menus::clearResources();
    }
    // Draws one item into a 200 x 24 picture.
    QImage draw(CDrawnMenu& menu, bool flat, const CDrawnMenuData& data, unsigned state, bool radio = false)
    {
        QImage img(200, 24, QImage::Format_RGB32);
        // Magenta is not expected in any check, so an area the menu fails to paint shows up as a
        // wrong colour.
        img.fill(Qt::magenta);
        QPainter p(&img);
        QFont font = CDrawnMenu::menuFont();
        font.setStyleStrategy(QFont::NoAntialias); // exact text colours to look for
        p.setFont(font);
        DrawnMenuItem item;
        // The item only points to the painter and the data, so both must live until the draw call
        // returns.
        item.painter = &p;
        item.data = &data;
        item.rcItem = img.rect();
        item.itemState = state;
        item.radio = radio;
        // The look is picked by the argument here, not by the style. Tests set a matching Look as
        // well, since the style decides whether shared images get variants.
        if (flat)
            menu.DrawItemFlat(item);
        else
            menu.DrawItem3D(item);
        return img;
    }
    static int count(const QImage& img, QRect r, QRgb c)
    {
        int n = 0;
        // Clipping keeps pixel() inside the picture, and an area wholly outside counts as 0. Both
        // loops include the last row and column, as QRect's bottom and right are inside it.
        r &= img.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixel(x, y) == c;
        return n;
    }
    static QImage solid(QColor c)
    {
        QImage img(16, 15, QImage::Format_ARGB32);
        img.fill(c);
        return img;
    }
    // An image index of -1 means an item without an image.
    static CDrawnMenuData item(const char* text, unsigned flags = MF_OWNERDRAW, int image = -1)
    {
        CDrawnMenuData d;
        d.text = QString::fromUtf8(text);
        d.flags = flags;
        d.id = 100;
        d.imageIndex = image;
        return d;
    }
};

TEST_F(MenuTest, BlendsAndTick)
{
    struct Row
    {
        const char* name;
        COLORREF got, expected;
    };
    // Each channel moves by its share of the distance and is cut down: half way to white takes 100
    // to 177.5, so 177, and 0 to 127. Toward black, 0.02 takes 200 to 196. Amounts outside 0 to 1
    // leave the colour as it was.
    const COLORREF c = RGB(100, 0, 200);
    const Row rows[] = {
        {"white by half", CDrawnMenu::BlendTowardWhite(c, 0.5), RGB(177, 127, 227)},
        {"white fully", CDrawnMenu::BlendTowardWhite(c, 1), RGB(255, 255, 255)},
        {"white by zero unchanged", CDrawnMenu::BlendTowardWhite(c, 0), c},
        {"white above one unchanged", CDrawnMenu::BlendTowardWhite(c, 1.5), c},
        {"black by 0.02", CDrawnMenu::BlendTowardBlack(c, 0.02), RGB(98, 0, 196)},
        {"black negative unchanged", CDrawnMenu::BlendTowardBlack(c, -0.5), c},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.name;

    // Column i of the tick runs from start[i] to end[i] (exclusive), one
    // shorter at the bottom when narrow.
    const int start[7] = {2, 3, 4, 3, 2, 1, 0};
    const int end[7] = {5, 6, 7, 6, 5, 4, 3};
    for (bool narrow : {false, true}) {
        QImage img(10, 10, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        CDrawnMenu::PaintTick(p, 1, 1, RGB(0, 0, 0), narrow);
        // Painting must be finished before the pixels are read.
        p.end();
        for (int i = 0; i < 7; ++i)
            for (int y = 0; y < 10; ++y) {
                // The tick is painted at (1, 1), so 1 is added to the table rows. Column 0 covers
                // rows 3 to 5, or 3 and 4 when narrow.
                const bool inked = y >= 1 + start[i] && y < 1 + end[i] - (narrow ? 1 : 0);
                EXPECT_EQ(img.pixel(1 + i, y) == qRgb(0, 0, 0), inked) << "narrow " << narrow << " column " << i
                                                                        << " row " << y;
            }
    }
}

TEST_F(MenuTest, MeasureItemInBothLooks)
{
    // The text is measured with the tab in it, as one string.
    const int text = QFontMetrics(CDrawnMenu::menuFont()).horizontalAdvance(QStringLiteral("Open\tCtrl+O"));
    const int menuHeight = CDrawnMenu::menuHeight();
    EXPECT_EQ(menuHeight, QFontMetrics(CDrawnMenu::menuFont()).height() + 6);
    struct Row
    {
        bool flat;
        unsigned flags;
        QSize expected;
    };
    // Heights follow the font but have a floor, 22 in the flat look and 19 in the classic one,
    // which leaves room for an image. The flat separator has a fixed height of 3, while the
    // classic one takes half a line, at least 9.
    const Row rows[] = {
        {true, MF_SEPARATOR | MF_OWNERDRAW, QSize(0, 3)},
        {false, MF_SEPARATOR | MF_OWNERDRAW, QSize(0, std::max(menuHeight / 2, 9))},
        {true, MF_OWNERDRAW, QSize(16 + text + 7 + 8, std::max(menuHeight, 22))},
        {false, MF_OWNERDRAW, QSize(text + 33, std::max(menuHeight, 19))},
    };
    for (const auto& r : rows) {
        // The look must be in place before measuring, and it ends with each row.
        Look look(r.flat);
        EXPECT_EQ(CDrawnMenu::UseFlatStyle(), r.flat);
        CDrawnMenu menu;
        EXPECT_EQ(menu.MeasureItem(item("Open\tCtrl+O", r.flags)), r.expected) << "flat " << r.flat << " flags " << r.flags;
    }
}

TEST_F(MenuTest, ThreeDLook)
{
    Look look(false);
    CDrawnMenu menu;
    const QRgb bg = rgbOf(COLOR_MENU);
    const QRgb highlight = rgbOf(COLOR_HIGHLIGHT);
    // The classic look stores the image alone, without variants.
    const int image = CDrawnMenu::AddSharedImage({solid(Qt::red)}, 0, 500);
    ASSERT_GE(image, 0);
    EXPECT_FALSE(CDrawnMenu::HasImageVariants(image));

    QImage img = draw(menu, false, item("Open\tCtrl+O"), 0);
    EXPECT_EQ(img.pixel(100, 12), bg);
    // Glyph shapes depend on the font, so the text checks ask for more than 5 pixels of the exact
    // colour within an area, not for given pixels.
    EXPECT_GT(count(img, QRect(25, 0, 60, 24), rgbOf(COLOR_MENUTEXT)), 5);
    EXPECT_GT(count(img, QRect(110, 0, 74, 24), rgbOf(COLOR_MENUTEXT)), 5) << "accelerator on the right";
    EXPECT_EQ(count(img, QRect(185, 0, 15, 24), rgbOf(COLOR_MENUTEXT)), 0) << "16 pixels kept free";

    img = draw(menu, false, item("Open"), DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(2, 12), highlight) << "no image: selected from the left";
    EXPECT_GT(count(img, QRect(25, 0, 60, 24), rgbOf(COLOR_HIGHLIGHTTEXT)), 5);

    // With an image the highlight starts to the right of the image box, and the box itself is
    // drawn raised: light on the left edge, dark on the right.
    img = draw(menu, false, item("Open", MF_OWNERDRAW, image), DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(22, 12), highlight);
    EXPECT_EQ(img.pixel(0, 2), rgbOf(COLOR_3DHILIGHT)) << "raised image box";
    EXPECT_EQ(img.pixel(19, 20), rgbOf(COLOR_3DSHADOW));
    EXPECT_EQ(img.pixel(5, 8), qRgb(255, 0, 0));

    // Checking reverses the edges to a sunken box and fills it with the menu colour blended 0.6
    // toward white.
    img = draw(menu, false, item("Open", MF_OWNERDRAW, image), DrawnMenuItem::ODS_CHECKED);
    EXPECT_EQ(img.pixel(0, 2), rgbOf(COLOR_3DSHADOW)) << "sunken box when checked";
    EXPECT_EQ(img.pixel(1, 3), rgbOf(CDrawnMenu::BlendTowardWhite(zel::draw::GetSysColor(COLOR_MENU), 0.6)));

    img = draw(menu, false, item("Open"), DrawnMenuItem::ODS_CHECKED);
    EXPECT_EQ(img.pixel(7, 12), rgbOf(COLOR_MENUTEXT)) << "tick";
    EXPECT_EQ(img.pixel(1, 4), rgbOf(COLOR_3DSHADOW)) << "check box edge";

    const unsigned grey = DrawnMenuItem::ODS_GRAYED | DrawnMenuItem::ODS_DISABLED;
    img = draw(menu, false, item("Open"), grey);
    // Greyed text is drawn in two colours, the grey and a highlight copy, which gives the engraved
    // effect.
    EXPECT_GT(count(img, QRect(25, 0, 60, 24), rgbOf(COLOR_GRAYTEXT)), 5);
    EXPECT_GT(count(img, QRect(25, 0, 60, 24), rgbOf(COLOR_3DHILIGHT)), 5);
    img = draw(menu, false, item("Open"), grey | DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(100, 12), highlight) << "a disabled item under the mouse shows selected";
    EXPECT_EQ(count(img, QRect(25, 0, 60, 24), rgbOf(COLOR_GRAYTEXT)), 0);
    EXPECT_GT(count(img, QRect(25, 0, 60, 24), bg), 5) << "its text in the background colour";

    img = draw(menu, false, item("", MF_SEPARATOR | MF_OWNERDRAW), 0);
    // The groove lies in the middle of the 24 rows: a dark line at 12 with a light one under it.
    EXPECT_EQ(img.pixel(50, 12), rgbOf(COLOR_3DSHADOW));
    EXPECT_EQ(img.pixel(50, 13), rgbOf(COLOR_3DHILIGHT));
    EXPECT_EQ(img.pixel(50, 5), bg);
}

TEST_F(MenuTest, FlatLook)
{
    Look look(true);
    CDrawnMenu menu;
    // The flat look mixes its colours from system ones: the background is the window colour 2
    // percent darker, and a selection is the highlight colour moved 0.7 of the way to white.
    const QRgb menuColour = rgbOf(CDrawnMenu::BlendTowardBlack(zel::draw::GetSysColor(COLOR_WINDOW), 0.02));
    const QRgb column = rgbOf(COLOR_3DFACE);
    const QRgb selection = rgbOf(CDrawnMenu::BlendTowardWhite(zel::draw::GetSysColor(COLOR_HIGHLIGHT), 0.7));
    const int image = CDrawnMenu::AddSharedImage({solid(Qt::red)}, 0, 500);
    ASSERT_TRUE(CDrawnMenu::HasImageVariants(image));

    QImage img = draw(menu, true, item("Open\tCtrl+O"), 0);
    EXPECT_EQ(img.pixel(100, 12), menuColour);
    EXPECT_EQ(img.pixel(5, 12), column);
    EXPECT_GT(count(img, QRect(31, 0, 60, 24), rgbOf(COLOR_MENUTEXT)), 5);

    img = draw(menu, true, item("Open"), DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(100, 12), selection);
    EXPECT_EQ(img.pixel(0, 0), rgbOf(COLOR_HIGHLIGHT));

    img = draw(menu, true, item("Open", MF_OWNERDRAW, image), DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(3, 4), qRgb(255, 0, 0)) << "image raised one pixel up and left";
    // A 16 x 15 image that covers (3, 4) can reach (18, 18) at most, so this pixel belongs to the
    // shadow.
    EXPECT_EQ(img.pixel(20, 20), rgbOf(COLOR_3DSHADOW)) << "its shadow one pixel down and right";

    img = draw(menu, true, item("Open", MF_OWNERDRAW, image), 0);
    // An unselected item shows a paler copy: red at 0.3 toward white is (255, 76, 76).
    EXPECT_EQ(img.pixel(4, 5), rgbOf(CDrawnMenu::BlendTowardWhite(RGB(255, 0, 0), 0.3))) << "faded variant";

    img = draw(menu, true, item("Open"), DrawnMenuItem::ODS_CHECKED);
    EXPECT_EQ(img.pixel(1, 1), rgbOf(COLOR_HIGHLIGHT));
    EXPECT_EQ(img.pixel(3, 3), rgbOf(CDrawnMenu::BlendTowardWhite(zel::draw::GetSysColor(COLOR_HIGHLIGHT), 0.85)));
    // The flat look uses the narrow tick, whose columns are one pixel shorter, so row 16 below
    // must stay free of ink.
    EXPECT_EQ(img.pixel(10, 13), rgbOf(COLOR_MENUTEXT)) << "narrow tick";
    EXPECT_NE(img.pixel(10, 16), rgbOf(COLOR_MENUTEXT));

    img = draw(menu, true, item("Open", MF_OWNERDRAW, image), DrawnMenuItem::ODS_CHECKED);
    // A checked image is drawn in full colour at the raised place, as when selected.
    EXPECT_EQ(img.pixel(3, 4), qRgb(255, 0, 0));

    const unsigned grey = DrawnMenuItem::ODS_GRAYED | DrawnMenuItem::ODS_DISABLED;
    // Here the flat look differs from the classic one, where a disabled item under the mouse is
    // still highlighted.
    img = draw(menu, true, item("Open", MF_OWNERDRAW, image), grey | DrawnMenuItem::ODS_SELECTED);
    EXPECT_EQ(img.pixel(100, 12), menuColour) << "never selected when disabled";
    EXPECT_GT(count(img, QRect(31, 0, 60, 24), rgbOf(COLOR_GRAYTEXT)), 5);
    EXPECT_EQ(count(img, img.rect(), qRgb(255, 0, 0)), 0) << "greyed variant";

    img = draw(menu, true, item("", MF_SEPARATOR | MF_OWNERDRAW), 0);
    // The image column runs on through a separator, and the line itself leaves a gap after the
    // column.
    EXPECT_EQ(img.pixel(5, 12), column);
    EXPECT_EQ(img.pixel(26, 12), menuColour);
    EXPECT_EQ(img.pixel(40, 12), rgbOf(COLOR_3DSHADOW));
}

TEST_F(MenuTest, TemplateBuildsNestedPopups)
{
    CDrawnMenu menu;
    // Loading before anything is registered has to fail; the same call succeeds after the
    // registration under the name "128".
    EXPECT_FALSE(menu.LoadMenu(128)) << "the program has no menu resources";
    zel::menus::registerMenuResource(QStringLiteral("128"),
                                     menuTemplate({{MF_POPUP, 0, "&File"},
                                                   {0, 100, "&Open\tCtrl+O"},
                                                   {0, 0, ""},
                                                   {MF_END, 101, "E&xit"},
                                                   {MF_POPUP | MF_END, 0, "&View"},
                                                   {MF_CHECKED, 200, "&Large"},
                                                   {MF_POPUP | MF_END, 0, "&More"},
                                                   {MF_END | MF_GRAYED, 300, "Deep"}}));
    ASSERT_TRUE(menu.LoadMenu(128));
    EXPECT_TRUE(menu.isLoaded());
    ASSERT_EQ(menu.records().size(), 2u);
    // Records of the top level carry no MF_OWNERDRAW, while those inside the popups do. MF_END is
    // gone from the records too, as it serves only to read the template.
    EXPECT_EQ(menu.records()[0]->flags, MF_BYPOSITION | MF_POPUP) << "the bar stays plain";
    EXPECT_EQ(menu.records()[1]->flags, MF_BYPOSITION | MF_POPUP);
    ASSERT_EQ(menu.subMenus().size(), 2);

    const CDrawnMenu* file = menu.subMenus()[0];
    ASSERT_EQ(file->records().size(), 3u);
    EXPECT_EQ(file->records()[0]->flags, MF_OWNERDRAW);
    EXPECT_EQ(file->records()[0]->id, 100u);
    // The text no longer equals the template's: spaces are added before the tab so that
    // accelerators line up.
    EXPECT_TRUE(file->records()[0]->text.startsWith(QStringLiteral("&Open ")));
    // An item with flags 0, id 0 and empty text becomes a separator.
    EXPECT_EQ(file->records()[1]->flags, MF_SEPARATOR | MF_OWNERDRAW);
    EXPECT_EQ(file->records()[2]->id, 101u);

    const CDrawnMenu* view = menu.subMenus()[1];
    ASSERT_EQ(view->records().size(), 2u);
    EXPECT_EQ(view->records()[0]->flags, MF_CHECKED | MF_OWNERDRAW);
    // The template nests "More" as the last item of View, so its own MF_END closes View while the
    // items after it still go to the new level.
    EXPECT_EQ(view->records()[1]->flags, MF_POPUP | MF_OWNERDRAW);
    ASSERT_EQ(view->subMenus().size(), 1);
    const CDrawnMenu* more = view->subMenus()[0];
    ASSERT_EQ(more->records().size(), 1u);
    EXPECT_EQ(more->records()[0]->text, QStringLiteral("Deep"));
    // MF_GRAYED must also reach the Qt action, or the item could still be chosen.
    EXPECT_FALSE(more->actions().first()->isEnabled());

    menu.DestroyMenu();
    EXPECT_TRUE(menu.records().empty());
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(MenuTest, AcceleratorsLineUp)
{
    CDrawnMenu menu;
    menu.AppendItem(QStringLiteral("Open\tCtrl+O"), 0, 1);
    menu.AppendItem(QStringLiteral("Save As...\tCtrl+Shift+S"), 0, 2);
    menu.AppendItem(QStringLiteral("Close"), 0, 3);
    menu.AlignAccelerators();
    const QFontMetrics fm(CDrawnMenu::menuFont());
    int widest = 0;
    for (const char* head : {"Open", "Save As...", "Close"})
        widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(head) + QLatin1Char(' ')));
    for (int i = 0; i < 2; ++i) {
        const QString text = menu.records()[i]->text;
        const QString head = text.left(text.indexOf(QLatin1Char('\t')));
        EXPECT_GE(fm.horizontalAdvance(head), widest) << i;
        // With one character fewer the head would be too narrow, so no more spaces were added than
        // needed.
        EXPECT_LT(fm.horizontalAdvance(head.chopped(1)), widest) << i;
    }
    EXPECT_EQ(menu.records()[0]->text.mid(menu.records()[0]->text.indexOf(QLatin1Char('\t'))), QStringLiteral("\tCtrl+O"));
    // Without a tab there is nothing to line up, and the text stays as it was.
    EXPECT_EQ(menu.records()[2]->text, QStringLiteral("Close"));
}

TEST_F(MenuTest, SharedImagesReplaceInPlace)
{
    Look look(true);
    const int first = CDrawnMenu::AddSharedImage({solid(Qt::red)}, 0, 700);
    const int other = CDrawnMenu::AddSharedImage({solid(Qt::green)}, 0, 701);
    const qsizetype ids = CDrawnMenu::imageIds().size();
    // The flat look stores four entries for an image, so two images make 8. The paler variant sits
    // right after its image, which is why first + 1 is read below.
    EXPECT_EQ(ids, 8) << "image and three variants each";
    // Adding an image under a known id replaces it and its variants in the same slots, so menu
    // items that hold the index stay valid and other images do not move.
    EXPECT_EQ(CDrawnMenu::AddSharedImage({solid(Qt::blue)}, 0, 700), first);
    EXPECT_EQ(CDrawnMenu::imageIds().size(), ids);
    EXPECT_EQ(CDrawnMenu::sharedImages()[first].pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(CDrawnMenu::sharedImages()[first + 1].pixel(3, 3),
              rgbOf(CDrawnMenu::BlendTowardWhite(RGB(0, 0, 255), 0.3)));
    EXPECT_EQ(CDrawnMenu::sharedImages()[other].pixel(3, 3), qRgb(0, 255, 0));
    // Index 3 lies beyond a list of one image, so nothing is added and -1 is returned.
    EXPECT_EQ(CDrawnMenu::AddSharedImage({solid(Qt::red)}, 3, 702), -1) << "no such image";
    EXPECT_EQ(CDrawnMenu::FindSharedImage(701), other);
}

TEST_F(MenuTest, ToolbarAndBitmapResources)
{
    Look look(false);
    // A toolbar strip of two 16-colour images: the standard greys become
    // system colours and the face becomes transparent.
    QImage strip(32, 15, QImage::Format_Indexed8);
    QVector<QRgb> table(16, qRgb(0, 0, 128));
    table[0] = qRgb(0xC0, 0xC0, 0xC0);
    table[1] = qRgb(0x80, 0x80, 0x80);
    table[2] = qRgb(0, 0, 0);
    strip.setColorTable(table);
    strip.fill(0);
    // The second image begins at x = 16, so these two pixels land at (4, 5) and (5, 5) of the
    // separate image.
    strip.setPixel(20, 5, 1);
    strip.setPixel(21, 5, 2);
    zel::menus::registerBitmapResource(435, strip);
    // The 0 is a separator, which has no image in the strip. Command 32856 is third in the list
    // but has image 1.
    zel::menus::registerToolbarResource(435, {32855, 0, 32856});

    // The start value of -7 shows whether a failed search writes to the index.
    int index = -7;
    EXPECT_FALSE(CDrawnMenu::FindToolbarImage(99999, 435, index));
    EXPECT_EQ(index, -7) << "a toolbar without the command leaves the index";
    EXPECT_TRUE(CDrawnMenu::FindToolbarImage(32856, 435, index));
    EXPECT_EQ(index, 1);

    CDrawnMenu menu;
    // The last argument names the toolbar in which to look up the image for this command.
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("Deselect All"), 0, 32856, 435));
    const int at = menu.records()[0]->imageIndex;
    ASSERT_GE(at, 0);
    const QImage& image = CDrawnMenu::sharedImages()[at];
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "face is transparent";
    EXPECT_EQ(image.pixel(4, 5), rgbOf(COLOR_BTNSHADOW));
    EXPECT_EQ(image.pixel(5, 5), rgbOf(COLOR_BTNTEXT));
    EXPECT_FALSE(CDrawnMenu::manyColourImages());

    // A true-colour bitmap: light grey becomes the face (transparent) and
    // disabled images are drawn greyed from then on.
    QImage colourful(16, 15, QImage::Format_RGB32);
    colourful.fill(qRgb(0xC0, 0xC0, 0xC0));
    colourful.setPixel(3, 3, qRgb(10, 20, 30));
    zel::menus::registerBitmapResource(600, colourful);
    // No toolbar is registered under 600, so the bitmap itself serves as the image of the item.
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("Print"), 0, 600, 600));
    EXPECT_TRUE(CDrawnMenu::manyColourImages());
    const QImage& print = CDrawnMenu::sharedImages()[menu.records()[1]->imageIndex];
    EXPECT_EQ(qAlpha(print.pixel(0, 0)), 0);
    // In a true-colour bitmap the other colours pass through unchanged.
    EXPECT_EQ(print.pixel(3, 3), qRgb(10, 20, 30));
}

TEST_F(MenuTest, VariantAndEmbossPixels)
{
    Look look(true);
    const QRgb face = rgbOf(COLOR_3DFACE);
    QImage tiny(16, 15, QImage::Format_RGB32);
    // The face colour stands for the background of an image; the four other pixels are a dark, a
    // light, a highlight and a coloured one, so each rule below has something to act on.
    tiny.fill(face);
    tiny.setPixel(1, 1, qRgb(0, 0, 0));
    tiny.setPixel(5, 5, qRgb(200, 200, 200));
    tiny.setPixel(8, 8, rgbOf(COLOR_3DHILIGHT));
    tiny.setPixel(11, 11, qRgb(100, 50, 0));

    QImage washed = tiny;
    CDrawnMenu::MakeWashedImage(washed);
    // Black at 0.3 toward white is 76.5, cut to 76. Face pixels are left alone, or the background
    // of the image would show as a pale square.
    EXPECT_EQ(washed.pixel(1, 1), qRgb(76, 76, 76));
    EXPECT_EQ(washed.pixel(0, 0), face);

    QImage shadow = tiny;
    CDrawnMenu::MakeShadowImage(shadow);
    // The shadow keeps the outline only: a pixel that is not face turns into the shadow colour,
    // whatever it was.
    EXPECT_EQ(shadow.pixel(11, 11), rgbOf(COLOR_3DSHADOW));
    EXPECT_EQ(shadow.pixel(0, 0), face);

    QImage greyed = tiny;
    CDrawnMenu::MakeGreyedImage(greyed, RGB(1, 2, 3));
    // The brighter the source pixel, the further the shadow colour moves to white: (100, 50, 0)
    // gives 50 / 255 and black gives nothing. Face pixels take the background passed in, here (1,
    // 2, 3).
    EXPECT_EQ(greyed.pixel(11, 11), rgbOf(CDrawnMenu::BlendTowardWhite(zel::draw::GetSysColor(COLOR_3DSHADOW), 50 / 255.0)));
    EXPECT_EQ(greyed.pixel(1, 1), rgbOf(COLOR_3DSHADOW)) << "black: no blend";
    EXPECT_EQ(greyed.pixel(0, 0), qRgb(1, 2, 3));

    const QRgb bg = qRgb(9, 9, 9);
    // Both ways of embossing fill the background with the colour passed in. They differ in which
    // pixels count: the mono one takes dark pixels, the other takes whatever is neither face nor
    // highlight.
    auto emboss = [&](bool mono) {
        QImage out(20, 20, QImage::Format_RGB32);
        out.fill(Qt::magenta);
        QPainter p(&out);
        if (mono)
            CDrawnMenu::PaintEmbossedMono(p, 0, 0, tiny, RGB(9, 9, 9));
        else
            CDrawnMenu::PaintEmbossed(p, 0, 0, tiny, RGB(9, 9, 9));
        return out;
    };
    const QImage a = emboss(true);
    EXPECT_EQ(a.pixel(1, 1), rgbOf(COLOR_3DSHADOW)) << "A: dark";
    // The light copy is drawn one pixel down and to the right of the black pixel at (1, 1).
    EXPECT_EQ(a.pixel(2, 2), rgbOf(COLOR_3DHILIGHT)) << "A: its highlight";
    EXPECT_EQ(a.pixel(5, 5), bg) << "A: light pixels are not drawn";
    EXPECT_EQ(a.pixel(11, 11), rgbOf(COLOR_3DSHADOW));
    EXPECT_EQ(a.pixel(0, 0), bg);

    const QImage b = emboss(false);
    EXPECT_EQ(b.pixel(1, 1), rgbOf(COLOR_3DSHADOW));
    EXPECT_EQ(b.pixel(5, 5), rgbOf(COLOR_3DSHADOW)) << "B: any colour but face and highlight";
    EXPECT_EQ(b.pixel(8, 8), bg) << "B: highlight is not drawn";
    EXPECT_EQ(b.pixel(0, 0), bg);
}

// Notes the text of each item drawn and then lets the base class draw it, so the picture is the
// same as without the counting.
class CountingMenu : public CDrawnMenu
{
public:
    QStringList drawn;
    void DrawItem(const DrawnMenuItem& item) override
    {
        drawn << item.data->text;
        CDrawnMenu::DrawItem(item);
    }
};

TEST_F(MenuTest, RealPopupItemsReachDrawItem)
{
    CountingMenu menu;
    menu.AppendItem(QStringLiteral("Select All"), 0, 32855);
    // Empty text with flags and id 0 makes a separator, just as in a template.
    menu.AppendItem(QString(), 0, 0);
    menu.AppendItem(QStringLiteral("Delete selected"), MF_GRAYED, 32846);
    menu.resize(menu.sizeHint());
    // Grabbing paints the widget into a picture without showing it, so the real paint path runs.
    // It needs a size first, or items could fall outside.
    const QImage img = menu.grab().toImage();
    EXPECT_TRUE(menu.drawn.contains(QStringLiteral("Select All")));
    EXPECT_TRUE(menu.drawn.contains(QStringLiteral("Delete selected")));
    // Three entries for three items: the separator goes through DrawItem too, and none is drawn
    // twice.
    EXPECT_EQ(menu.drawn.size(), 3);
    const QList<QAction*> actions = menu.actions();
    // Qt's layout of the popup must use the height from MeasureItem, otherwise items would be
    // drawn into areas of another size.
    EXPECT_EQ(menu.actionGeometry(actions[0]).height(), menu.MeasureItem(*menu.records()[0]).height());
    EXPECT_EQ(menu.actionGeometry(actions[1]).height(), 3) << "flat separator";
    const QRect first = menu.actionGeometry(actions[0]);
    EXPECT_EQ(img.pixel(first.left() + 5, first.center().y()), rgbOf(COLOR_3DFACE)) << "the image column";
}

} // namespace
