/*
 * Builds menus from code or from binary menu resources and paints their items itself, in a flat or
 * a 3D look. AppendItem makes a QAction and a record for each item; initStyleOption hands the
 * action to DrawnMenuStyle, which finds the record through it and passes the work to MeasureItem
 * and DrawItem. Images sit in one list shared by all menus and keyed by command id. A record keeps
 * the image index it got when appended, so shared images must be added before the items that look
 * them up. Items whose record lacks MF_OWNERDRAW are left to the ordinary style.
 */
#include "controls/menus/DrawnMenu.h"

#include "controls/menus/MenuResources.h"
#include "controls/paint/Edges.h"

// Qt
#include <QActionGroup>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QtEndian>

// System
#include <algorithm>
#include <optional>

using zel::draw::sysColor;
using zel::draw::toQColor;
using zel::paint::draw3dRect;

// Initialised before main starts, so ClassifyOS cannot count on a QApplication.
int CDrawnMenu::s_osKind = CDrawnMenu::ClassifyOS();

namespace {

// Runs in parallel with g_imageIds: entry n of one belongs to entry n of the other. An image takes
// one slot, or four with the same id when it was added under the flat style: the image, then its
// washed, shadow and greyed variants.
QVector<QImage> g_sharedImages;
QVector<int> g_imageIds;
// Set as soon as one strip without a 16-colour palette is loaded. It then switches the disabled
// look of every image in the 3D style, until ClearSharedImages.
bool g_manyColourImages = false;
// Empty means not asked yet; IsClassicTheme fills it and ResetClassicTheme empties it.
std::optional<bool> g_classicTheme;

QColor qc(COLORREF c)
{
    return toQColor(c);
}

COLORREF sys(int index)
{
    return zel::draw::GetSysColor(index);
}

// A rectangle by its edges, right and bottom exclusive.
QRect edges(int left, int top, int right, int bottom)
{
    // QRect::right() is one less than the exclusive edge used here: edges(2, 0, 10, 5) is 8 wide
    // and its right() is 9. This is why the drawing code computes right and bottom as origin plus
    // size.
    return QRect(left, top, right - left, bottom - top);
}

void frame(QPainter& p, const QRect& r, const QColor& c)
{
    draw3dRect(p, r, c, c);
}

// EDGE_ETCHED along the top of `r`.
void etchedTop(QPainter& p, const QRect& r)
{
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), sysColor(COLOR_3DSHADOW));
    p.fillRect(QRect(r.left(), r.top() + 1, r.width(), 1), sysColor(COLOR_3DHILIGHT));
}

// Text before the first tab left-aligned, after the last tab right-aligned
// 16 pixels in from the right.
void drawItemText(QPainter& p, const QRect& r, const QString& text, const QColor& colour)
{
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    // Anything between the first and the last tab is not drawn: a text of "Open", tab, "x", tab,
    // "Ctrl+O" shows "Open" on the left and "Ctrl+O" on the right.
    const int firstTab = text.indexOf(QLatin1Char('\t'));
    p.setPen(colour);
    p.drawText(r, flags | Qt::AlignLeft, firstTab < 0 ? text : text.left(firstTab));
    if (firstTab >= 0)
        p.drawText(r.adjusted(0, 0, -16, 0), flags | Qt::AlignRight, text.mid(text.lastIndexOf(QLatin1Char('\t')) + 1));
}

// Pixels of the face colour become transparent: the old masked image lists.
QImage maskedOn(const QImage& image, QRgb key)
{
    // ARGB32 provides the alpha channel that the mask needs. Both sides of the comparison are
    // forced opaque, so a pixel matches by its colour alone, and a match becomes fully
    // transparent.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000u) == (key | 0xFF000000u))
                line[x] = 0;
    }
    return out;
}

// Changes the image in place. RGB32 and ARGB32 are kept as they are, since both hold one QRgb per
// pixel; other formats are converted first, because the scan lines are read as QRgb.
template <typename F> void forEachPixel(QImage& image, F f)
{
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = f(line[x]);
    }
}

QRgb faceRgb()
{
    return sysColor(COLOR_3DFACE).rgb();
}

// COLORREF keeps red in the lowest byte and QRgb keeps blue there, so the channels are moved one
// by one: COLORREF 0x0000FF becomes 0xFFFF0000, both red. A plain cast would swap red and blue.
QRgb toRgb(COLORREF c)
{
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF fromRgb(QRgb c)
{
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// Faded, shadow and greyed variants of an image, made once when it enters
// the shared list.
QVector<QImage> makeVariants(const QImage& image)
{
    // The image is first laid on the face colour, which then stands for "transparent" while the
    // three copies are recoloured. The recolouring functions leave that colour alone, and maskedOn
    // turns it back into transparency at the end.
    QImage washed = CDrawnMenu::ImageToBitmap(image);
    QImage shadow = washed;
    QImage greyed = washed;
    CDrawnMenu::MakeWashedImage(washed);
    CDrawnMenu::MakeShadowImage(shadow);
    CDrawnMenu::MakeGreyedImage(greyed, 0);
    const QRgb face = faceRgb();
    // The order is fixed: DrawItemFlat reaches these as image index plus 1, plus 2 and plus 3.
    return {maskedOn(washed, face), maskedOn(shadow, face), maskedOn(greyed, face)};
}

// Owner drawing of the items that carry the MF_OWNERDRAW flag; the menu
// puts the item's action into the style option so its record is found.
class DrawnMenuStyle : public QProxyStyle
{
public:
    static DrawnMenuStyle* instance()
    {
        // The application deletes the style with its other children, and the QPointer then turns
        // null, so a later call makes a new one instead of returning a dead pointer. Widgets do
        // not own the style set on them.
        static QPointer<DrawnMenuStyle> style;
        if (!style) {
            style = new DrawnMenuStyle; // owned by the application
            style->setParent(qApp);
        }
        return style;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        // QMenu drops an item of no width; every item spans the menu's
        // width anyway, so a separator's width 0 becomes 1.
        if (type == CT_MenuItem)
            if (auto [menu, data] = find(option, widget); data)
                return menu->MeasureItem(*data).expandedTo(QSize(1, 0));
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuItem) {
            if (auto [menu, data] = find(option, widget); data) {
                // styleObject holds the action here because CDrawnMenu::initStyleOption put it
                // there.
                auto* action = qobject_cast<QAction*>(option->styleObject);
                DrawnMenuItem item;
                item.painter = painter;
                item.data = data;
                item.rcItem = option->rect;
                // Qt's state bits are translated into the owner-draw bits that the drawing methods
                // test. The checked state comes from the action itself, and an exclusive action
                // group is what turns the tick into a radio dot.
                if (option->state & State_Selected)
                    item.itemState |= DrawnMenuItem::ODS_SELECTED;
                if (!(option->state & State_Enabled))
                    item.itemState |= DrawnMenuItem::ODS_GRAYED | DrawnMenuItem::ODS_DISABLED;
                if (action && action->isChecked())
                    item.itemState |= DrawnMenuItem::ODS_CHECKED;
                item.radio = action && action->actionGroup() && action->actionGroup()->isExclusive();
                // The drawing methods change pen and font freely, so the painter's state is kept
                // for the items that follow.
                painter->save();
                painter->setFont(CDrawnMenu::menuFont());
                const_cast<CDrawnMenu*>(menu)->DrawItem(item);
                painter->restore();
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // A disabled item under the mouse is still reported (the 3D look
        // shows it selected; the flat look ignores it).
        if (hint == SH_Menu_AllowActiveAndDisabled && qobject_cast<const CDrawnMenu*>(widget))
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    // Gives null data when the widget is no CDrawnMenu, the action or its record is missing, or
    // the record is not owner drawn. Callers test only the data, and fall back to the base style
    // when it is null.
    static std::pair<const CDrawnMenu*, const CDrawnMenuData*> find(const QStyleOption* option, const QWidget* widget)
    {
        auto* menu = qobject_cast<const CDrawnMenu*>(widget);
        auto* action = option ? qobject_cast<const QAction*>(option->styleObject) : nullptr;
        const CDrawnMenuData* data = menu && action ? menu->recordFor(action) : nullptr;
        if (!data || !(data->flags & MF_OWNERDRAW))
            return {menu, nullptr};
        return {menu, data};
    }
};

} // namespace

// ---- construction and items -------------------------------------------------

CDrawnMenu::CDrawnMenu(QWidget* parent) : QMenu(parent)
{
    setStyle(DrawnMenuStyle::instance());
}

CDrawnMenu::~CDrawnMenu()
{
    DestroyMenu();
}

void CDrawnMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    // The base call must come first: it fills styleObject with the widget, which would overwrite
    // the action.
    QMenu::initStyleOption(option, action);
    // The style sees only the option: it carries the action to the record.
    option->styleObject = const_cast<QAction*>(action);
}

// Searches the map backwards, from record to action, in linear time. Gives null when no action has
// the record.
QAction* CDrawnMenu::actionFor(const CDrawnMenuData* data) const
{
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it)
        if (it.value() == data)
            return const_cast<QAction*>(it.key());
    return nullptr;
}

bool CDrawnMenu::AppendItem(const QString& text, unsigned flags, quintptr id, int imageResource)
{
    // An id of 0 makes the item a separator whatever flags came in, of which only MF_BYPOSITION
    // survives. That suits menu resources, where a separator is an item with id 0.
    if (id != 0)
        flags |= MF_OWNERDRAW;
    else
        flags = MF_SEPARATOR | MF_OWNERDRAW | (flags & MF_BYPOSITION);

    auto record = std::make_unique<CDrawnMenuData>();
    record->text = text;
    record->flags = flags;
    record->id = id;

    // A negative resource means the image should already be in the shared list under this command
    // id. A pop-up gets none, because its id is a pointer and not a command.
    if (imageResource < 0) {
        record->imageIndex = (flags & MF_POPUP) ? -1 : FindSharedImage(static_cast<int>(id));
    } else {
        // Starts at 0 because FindToolbarImage leaves the argument alone for the first button. The
        // strip is then cut into a temporary list, and just this command's image goes into the
        // shared one.
        int imageIndex = 0;
        FindToolbarImage(static_cast<int>(id), imageResource, imageIndex);
        QVector<QImage> list;
        record->imageIndex = AddResourceImage(list, imageResource)
                                 ? AddSharedImage(list, imageIndex, static_cast<int>(id))
                                 : -1;
    }

    QAction* action;
    if (flags & MF_POPUP) {
        // For a pop-up the id carries the address of a CDrawnMenu, and this menu takes it over:
        // DestroyMenu deletes it. The window flags are passed along because setParent without them
        // would turn the pop-up into an embedded child widget.
        auto* sub = reinterpret_cast<CDrawnMenu*>(id);
        sub->setParent(this, sub->windowFlags());
        m_subMenus.append(sub);
        action = addMenu(sub);
        action->setText(text);
    } else if (flags & MF_SEPARATOR) {
        action = addSeparator();
    } else {
        action = addAction(text);
        action->setData(static_cast<int>(id));
        if (flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    // The map holds a bare pointer while m_items owns the record. The pointer is taken before the
    // move, and it stays good because moving a unique_ptr does not move the record.
    m_records.insert(action, record.get());
    m_items.push_back(std::move(record));
    // A pop-up added to a loaded menu belongs to the plain top level, so its owner-draw flag is
    // taken off again. While LoadMenuNamed is still filling the menu, m_loaded is false and this
    // step is skipped.
    if (m_loaded)
        RestoreBarItems();
    return true;
}

void CDrawnMenu::DestroyMenu()
{
    // The actions go first, then the map that is keyed by them and points into m_items, and only
    // then the records. The list of sub-menus is emptied before they are deleted, so no member
    // holds a dead menu meanwhile.
    clear();
    m_records.clear();
    m_items.clear();
    const QVector<CDrawnMenu*> subs = std::exchange(m_subMenus, {});
    qDeleteAll(subs);
    m_loaded = false;
}

bool CDrawnMenu::LoadMenu(int id)
{
    return LoadMenuNamed(QString::number(id));
}

bool CDrawnMenu::LoadMenuNamed(const QString& name)
{
    // The resource is checked before DestroyMenu, so a load that fails here leaves the present
    // menu as it was.
    const std::optional<QByteArray> resource = zel::menus::menuResource(name);
    if (!resource || resource->size() < 4)
        return false;
    DestroyMenu();
    const QByteArray& bytes = *resource;
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    // The second word of the header gives the number of further header bytes. With 0 there, the
    // first item starts at byte 4.
    qsizetype pos = 4 + u16(2);

    // Two stacks of equal height: the menus still being filled, and for each whether its last item
    // has been read. Nested pop-ups follow their parent item directly, so the top of the stack
    // takes the next item.
    std::vector<CDrawnMenu*> menus{this};
    std::vector<bool> ended{false};
    while (!menus.empty() && pos + 2 <= bytes.size()) {
        const unsigned flags = u16(pos);
        pos += 2;
        unsigned id = 0;
        // A pop-up item has no id word; its text follows the flags at once. A command item cut off
        // before its id ends the reading.
        if (!(flags & MF_POPUP)) {
            if (pos + 2 > bytes.size())
                break;
            id = u16(pos);
            pos += 2;
        }
        QString text;
        // The text is UTF-16 up to a zero word. The bound on pos also ends it when the data stop
        // without one.
        while (pos + 2 <= bytes.size()) {
            const quint16 ch = u16(pos);
            pos += 2;
            if (!ch)
                break;
            text.append(QChar(ch));
        }
        const unsigned passed = flags & ~MF_END;
        CDrawnMenu* top = menus.back();
        if (flags & MF_POPUP) {
            // MF_END on a pop-up closes the level that holds it, but the pop-up's own items are
            // still to come. The end is therefore only noted here and acted on once the pop-up is
            // finished.
            if (flags & MF_END)
                ended.back() = true;
            auto* sub = new CDrawnMenu(top); // owned by its parent menu
            top->AppendItem(text, passed, reinterpret_cast<quintptr>(sub), -1);
            menus.push_back(sub);
            ended.push_back(false);
        } else {
            top->AppendItem(text, passed, id, -1);
            if (flags & MF_END)
                ended.back() = true;
            // One last item can close several levels. If "File" is the last item of the bar and
            // "Exit" the last in "File", both marks are true when "Exit" is read, so both menus
            // are popped and the outer loop ends.
            while (!menus.empty() && ended.back()) {
                // Done when a menu closes, since the widest text is known only after its last
                // item.
                menus.back()->AlignAccelerators();
                menus.pop_back();
                ended.pop_back();
            }
        }
    }
    // The top level stays plain: only the pop-ups are drawn by us.
    for (auto& record : m_items)
        record->flags = (record->flags & MF_POPUP) ? (MF_BYPOSITION | MF_POPUP) : MF_BYPOSITION;
    // Set last, so that AppendItem did not restore flags during the load. It is set on this menu
    // alone; the sub-menus made above keep it false, and thus their items stay owner drawn.
    m_loaded = true;
    return true;
}

void CDrawnMenu::AlignAccelerators()
{
    const QFontMetrics fm(menuFont());
    int widest = 0;
    for (const auto& record : m_items) {
        const int tab = record->text.indexOf(QLatin1Char('\t'));
        const QString head = tab < 0 ? record->text : record->text.left(tab);
        // Items without a tab count too, and the extra space keeps a gap after the widest text.
        widest = std::max(widest, fm.horizontalAdvance(head + QLatin1Char(' ')));
    }
    for (const auto& record : m_items) {
        const int tab = record->text.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        QString head = record->text.left(tab);
        // Spaces are added until the text is at least as wide as the widest. With a space of 4
        // pixels, a target of 44 and a text of 35, the widths go 39, 43, 47, so up to one space
        // less a pixel is overshot.
        while (fm.horizontalAdvance(head) < widest)
            head += QLatin1Char(' ');
        record->text = head + record->text.mid(tab);
        if (QAction* action = actionFor(record.get()))
            action->setText(record->text);
    }
}

// Counts the actions put in front of the loaded items by someone else. The first action whose text
// equals a record's text gives the shift: if "File" is record 0 but action 2, the result is 2.
// Without a match, or with a negative shift, it is 0.
int CDrawnMenu::CountLeadingItems() const
{
    if (!m_loaded)
        return 0;
    const QList<QAction*> all = actions();
    for (int position = 0; position < all.size(); ++position) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (all[position]->text() == m_items[i]->text) {
                const int lead = position - static_cast<int>(i);
                return lead > 0 ? lead : 0;
            }
        }
    }
    return 0;
}

void CDrawnMenu::RestoreBarItems()
{
    const QList<QAction*> all = actions();
    // Actions without a sub-menu or without a record keep their state; only pop-ups go back to
    // plain drawing.
    for (int position = CountLeadingItems(); position < all.size(); ++position)
        if (CDrawnMenuData* record = recordFor(all[position]); record && all[position]->menu())
            record->flags = MF_BYPOSITION | MF_POPUP;
}

// ---- look -------------------------------------------------------------------

bool CDrawnMenu::IsClassicTheme()
{
    // The answer is kept, so after a change of application style it stays the old one until
    // ResetClassicTheme is called.
    if (!g_classicTheme) {
        const QStyle* style = QApplication::style();
        g_classicTheme = style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
    }
    return *g_classicTheme;
}

void CDrawnMenu::ResetClassicTheme()
{
    g_classicTheme.reset();
}

QFont CDrawnMenu::menuFont()
{
    return QApplication::font("QMenu");
}

int CDrawnMenu::menuHeight()
{
    return QFontMetrics(menuFont()).height() + 6;
}

COLORREF CDrawnMenu::BlendTowardWhite(COLORREF colour, double f)
{
    // Written as a negated range test so that NaN is turned away together with 0, negative values
    // and values above 1; the colour then comes back unchanged.
    if (!(f > 0 && f <= 1))
        return colour;
    // Moves each channel by the share f of its distance to 255 and cuts off the fraction: 128 with
    // f = 0.5 gives 191.5, thus 191.
    auto ch = [f](int c) { return static_cast<int>(c + (255 - c) * f); };
    return RGB(ch(GetRValue(colour)), ch(GetGValue(colour)), ch(GetBValue(colour)));
}

COLORREF CDrawnMenu::BlendTowardBlack(COLORREF colour, double f)
{
    if (!(f > 0 && f <= 1))
        return colour;
    // The same towards 0: 255 with f = 0.02 gives 249.9, thus 249.
    auto ch = [f](int c) { return static_cast<int>(c - c * f); };
    return RGB(ch(GetRValue(colour)), ch(GetGValue(colour)), ch(GetBValue(colour)));
}

void CDrawnMenu::PaintDot(QPainter& p, int x, int y, COLORREF colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(colour));
    p.drawEllipse(QRect(x, y, 6, 6));
    p.restore();
}

void CDrawnMenu::PaintTick(QPainter& p, int x, int y, COLORREF colour, bool narrow)
{
    // Start and exclusive end of the seven one-pixel columns, relative to y. The mark falls to its
    // lowest point in column 2 and rises from there. Each column is 3 pixels high, or 2 when
    // narrow: column 2 covers y + 4 to y + 6, or to y + 5.
    static constexpr int kStart[7] = {2, 3, 4, 3, 2, 1, 0};
    static constexpr int kEnd[7] = {5, 6, 7, 6, 5, 4, 3};
    const int d = narrow ? 1 : 0;
    for (int i = 0; i < 7; ++i) {
        const int from = y + kStart[i];
        const int to = y - d + kEnd[i];
        if (to > from)
            p.fillRect(QRect(x + i, from, 1, to - from), qc(colour));
    }
}

QSize CDrawnMenu::MeasureItem(const CDrawnMenuData& data) const
{
    const bool flat = UseFlatStyle();
    const int margin = flat ? 7 : 4;
    // A separator asks for no width; sizeFromContents raises it to 1. In the 3D look it is at
    // least half a row high: a font of height 16 gives menuHeight 22 and a separator of 11 or
    // more.
    if (data.flags & MF_SEPARATOR)
        return QSize(0, flat ? 3 : std::max(menuHeight() / 2, (kImageHeight + margin) / 2));
    const int textWidth = QFontMetrics(menuFont()).horizontalAdvance(data.text);
    const int width = flat ? kImageWidth + textWidth + margin + 8 : textWidth + 2 * kImageWidth + 1;
    return QSize(width, std::max(menuHeight(), kImageHeight + margin));
}

void CDrawnMenu::DrawItem(const DrawnMenuItem& item)
{
    // True colour: the palette-device case of the old look never arises.
    if (UseFlatStyle())
        DrawItemFlat(item);
    else
        DrawItem3D(item);
}

void CDrawnMenu::paintImage(QPainter& p, int index, int x, int y) const
{
    // The test covers -1, which stands for no image, and an index beyond the end of a list that
    // has been cleared since.
    if (index >= 0 && index < g_sharedImages.size())
        p.drawImage(x, y, g_sharedImages[index]);
}

void CDrawnMenu::PaintCheck3D(QPainter& p, const QRect& box, bool selected, bool radio, COLORREF background)
{
    // Unselected, the box is lighter than the menu, which makes it look pressed in; the dark top
    // and left edges below add to that.
    p.fillRect(box, qc(selected ? background : BlendTowardWhite(background, 0.6)));
    if (IsShell4OrLater())
        draw3dRect(p, box, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DHILIGHT));
    if (radio)
        PaintDot(p, box.left() + 5, box.top() + 4, sys(COLOR_MENUTEXT));
    else
        PaintTick(p, box.left() + 4, box.top() + 4, sys(COLOR_MENUTEXT), false);
}

void CDrawnMenu::PaintCheckFlat(QPainter& p, const QRect& box, bool selected, bool radio)
{
    p.fillRect(box, qc(BlendTowardWhite(sys(COLOR_HIGHLIGHT), selected ? 0.8 : 0.85)));
    frame(p, box, sysColor(COLOR_HIGHLIGHT));
    // Half the box less 3 centres a mark about 6 pixels wide: in a box 20 wide the dot starts 7
    // pixels in. The lower bound of 0 keeps the mark from starting outside a very small box.
    const int x = box.left() + std::max(box.width() / 2 - 3, 0);
    const int y = box.top() + std::max(box.height() / 2 - 3, 0);
    if (radio)
        PaintDot(p, x, y, sys(COLOR_MENUTEXT));
    else
        PaintTick(p, x, y, sys(COLOR_MENUTEXT), true);
}

void CDrawnMenu::DrawItem3D(const DrawnMenuItem& item)
{
    QPainter& p = *item.painter;
    const CDrawnMenuData& data = *item.data;
    const QRect& r = item.rcItem;
    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    const COLORREF background = sys(IsThemedXP() ? COLOR_3DFACE : COLOR_MENU);
    const QColor bg = qc(background);
    // Centres the image box, which is 4 pixels higher than the image, in the row. A row too low
    // for it gives 0, so the box starts at the top.
    const int dy = std::max((r.height() - kImageHeight - 4) / 2, 0);

    if (data.flags & MF_SEPARATOR) {
        p.fillRect(r, bg);
        etchedTop(p, edges(left, top + r.height() / 2, right, bottom));
        return;
    }
    const bool disabled = item.itemState & (DrawnMenuItem::ODS_GRAYED | DrawnMenuItem::ODS_DISABLED);
    const bool selected = item.itemState & DrawnMenuItem::ODS_SELECTED;
    const bool checked = item.itemState & DrawnMenuItem::ODS_CHECKED;
    const bool hasImage = data.imageIndex >= 0 && data.imageIndex < g_sharedImages.size();
    // The mark is drawn only where there is no image. An item with both shows its checked state
    // through the sunken box around the image.
    const bool hasCheck = checked && !hasImage;

    QColor textColour;
    if (selected) {
        p.fillRect(r, bg);
        // The highlight starts one pixel to the right of the image box, so the box keeps the
        // menu's background even when the item is selected.
        p.fillRect(edges((hasImage || hasCheck) ? left + kImageWidth + 5 : left, top, right, bottom),
                   sysColor(COLOR_HIGHLIGHT));
        textColour = sysColor(COLOR_HIGHLIGHTTEXT);
    } else {
        p.fillRect(r, bg);
        frame(p, r, bg);
        textColour = sysColor(COLOR_MENUTEXT);
    }

    if (hasImage || hasCheck)
        frame(p, edges(left + 1, top + dy + 1, left + kImageWidth + 3, top + dy + kImageHeight + 3), bg);
    if (hasImage) {
        const int x = left + 2, y = top + dy + 2;
        const QImage& image = g_sharedImages[data.imageIndex];
        // A disabled image gets no box. The choice between greying and embossing depends on the
        // shared flag, not on this image.
        if (disabled) {
            if (g_manyColourImages)
                PaintGreyed(p, x, y, image, background);
            else
                PaintEmbossed(p, x, y, image, background);
        } else {
            const QRect box = edges(left, top + dy, left + kImageWidth + 4, top + dy + kImageHeight + 4);
            // Selecting an unchecked item raises its box, with the light edge on top and left; a
            // checked one stays sunken by swapping the two colours.
            if (selected) {
                p.fillRect(box, bg);
                if (IsShell4OrLater()) {
                    if (checked)
                        draw3dRect(p, box, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DHILIGHT));
                    else
                        draw3dRect(p, box, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW));
                }
            } else if (checked) {
                p.fillRect(box, qc(BlendTowardWhite(background, 0.6)));
                if (IsShell4OrLater())
                    draw3dRect(p, box, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DHILIGHT));
            } else {
                p.fillRect(box, bg);
                frame(p, box, bg);
            }
            paintImage(p, data.imageIndex, x, y);
        }
    } else if (hasCheck) {
        PaintCheck3D(p, edges(left + 1, top + dy + 2, left + kImageWidth + 1, top + dy + kImageHeight + 2), selected,
                     item.radio, background);
    }

    const QRect text = edges(left + kImageWidth + 9, top, right, bottom);
    if (!disabled) {
        drawItemText(p, text, data.text, textColour);
    } else if (selected) {
        drawItemText(p, text, data.text, bg);
    } else {
        // The light copy, one pixel down and to the right, must be drawn first: the grey text then
        // covers most of it and leaves an etched rim. On the highlight bar a single text in the
        // background colour is used instead.
        drawItemText(p, text.translated(1, 1), data.text, sysColor(COLOR_3DHILIGHT));
        drawItemText(p, text, data.text, sysColor(COLOR_GRAYTEXT));
    }
}

void CDrawnMenu::DrawItemFlat(const DrawnMenuItem& item)
{
    QPainter& p = *item.painter;
    const CDrawnMenuData& data = *item.data;
    const QRect& r = item.rcItem;
    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    const QColor menuColour = qc(BlendTowardBlack(sys(COLOR_WINDOW), 0.02));
    const COLORREF column = sys(COLOR_3DFACE);
    const QColor selection = qc(BlendTowardWhite(sys(COLOR_HIGHLIGHT), 0.7));
    const int columnWidth = kImageWidth + 7;
    const QRect columnRect = edges(left, top, left + columnWidth, bottom);

    if (data.flags & MF_SEPARATOR) {
        p.fillRect(r, menuColour);
        p.fillRect(columnRect, qc(column));
        // The line starts to the right of the image column, which therefore runs on unbroken
        // between the items.
        etchedTop(p, edges(left + columnWidth + 7, top + r.height() / 2, right, bottom));
        return;
    }
    const bool disabled = item.itemState & (DrawnMenuItem::ODS_GRAYED | DrawnMenuItem::ODS_DISABLED);
    // The flat look never shows a disabled item selected.
    const bool selected = (item.itemState & DrawnMenuItem::ODS_SELECTED) && !disabled;
    const bool checked = item.itemState & DrawnMenuItem::ODS_CHECKED;
    const bool hasImage = data.imageIndex >= 0 && data.imageIndex < g_sharedImages.size();
    // Without variants, as for an image added while the 3D look was in use, the branches below
    // fall back to the plain image or to embossing at paint time.
    const bool variants = hasImage && HasImageVariants(data.imageIndex);

    // The selection covers the image column as well; otherwise the column is painted over the menu
    // colour on the left.
    if (selected) {
        p.fillRect(r, selection);
        frame(p, r, sysColor(COLOR_HIGHLIGHT));
    } else {
        p.fillRect(r, menuColour);
        p.fillRect(columnRect, qc(column));
    }

    // The column is 7 wider than the image, so this comes to (7 + 1) * 0.5 = 4 pixels from the
    // left. The vertical place follows the row height in the same way.
    const int x = left + std::max(static_cast<int>((columnWidth - kImageWidth + 1) * 0.5), 0);
    const int y = top + std::max(static_cast<int>((r.height() - kImageHeight + 1) * 0.5), 0);
    const QRect box = edges(left + 1, top + 1, left + columnWidth - 2, bottom - 1);
    const QColor highlight = sysColor(COLOR_HIGHLIGHT);

    if (hasImage && disabled) {
        if (variants)
            paintImage(p, data.imageIndex + 3, x, y);
        else if (m_monoEmboss)
            PaintEmbossedMono(p, x, y, g_sharedImages[data.imageIndex], column);
        else
            PaintEmbossed(p, x, y, g_sharedImages[data.imageIndex], column);
    } else if (hasImage && selected) {
        if (checked) {
            p.fillRect(box, qc(BlendTowardWhite(sys(COLOR_HIGHLIGHT), 0.55)));
            frame(p, box, highlight);
            paintImage(p, data.imageIndex, x - 1, y - 1);
        } else {
            p.fillRect(box, selection);
            if (variants) {
                // The shadow goes down first, one pixel right and below, then the image one pixel
                // left and above. The two pixels between them make the image seem lifted.
                paintImage(p, data.imageIndex + 2, x + 1, y + 1);
                paintImage(p, data.imageIndex, x - 1, y - 1);
            } else {
                paintImage(p, data.imageIndex, x, y);
            }
        }
    } else if (hasImage) {
        if (checked) {
            p.fillRect(box, qc(BlendTowardWhite(sys(COLOR_HIGHLIGHT), 0.85)));
            frame(p, box, highlight);
            paintImage(p, data.imageIndex, x - 1, y - 1);
        } else {
            p.fillRect(box, qc(column));
            // At rest the washed variant is shown, so the full colours appear only when the item
            // is selected or checked.
            paintImage(p, variants ? data.imageIndex + 1 : data.imageIndex, x, y);
        }
    } else if (checked) {
        PaintCheckFlat(p, box, selected, item.radio);
    }

    const QRect text = edges(left + columnWidth + 8, top, right, bottom);
    drawItemText(p, text, data.text, sysColor(disabled ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
}

// ---- images -----------------------------------------------------------------

const QVector<QImage>& CDrawnMenu::sharedImages()
{
    return g_sharedImages;
}

const QVector<int>& CDrawnMenu::imageIds()
{
    return g_imageIds;
}

bool CDrawnMenu::manyColourImages()
{
    return g_manyColourImages;
}

void CDrawnMenu::ClearSharedImages()
{
    // Both lists must be emptied together to stay in step. Indices already held by menu records
    // are not touched.
    g_sharedImages.clear();
    g_imageIds.clear();
    g_manyColourImages = false;
}

int CDrawnMenu::FindSharedImage(int commandId)
{
    // Gives the first slot of an image's group, the plain image, or -1 when the id is unknown.
    return static_cast<int>(g_imageIds.indexOf(commandId));
}

bool CDrawnMenu::HasImageVariants(int index)
{
    // Looking at the next two ids is enough, because AddSharedImage appends either one slot or
    // four for an id. The index must be that of the plain image, not of a variant.
    return index >= 0 && index + 2 < g_imageIds.size() && g_imageIds[index + 1] == g_imageIds[index] &&
           g_imageIds[index + 2] == g_imageIds[index];
}

int CDrawnMenu::AddSharedImage(const QVector<QImage>& list, int index, int commandId)
{
    // An index outside the list or an empty image adds nothing, and -1 tells the caller's record
    // that it has no image.
    if (index < 0 || index >= list.size() || list[index].isNull())
        return -1;
    const QImage image = list[index].convertToFormat(QImage::Format_ARGB32);
    const bool withVariants = UseFlatStyle();
    const QVector<QImage> variants = withVariants ? makeVariants(image) : QVector<QImage>();
    const int found = FindSharedImage(commandId);
    // A known command keeps its slot, so menus that already hold the index show the new image.
    // Variants are replaced only where slots for them exist; inserting new ones would shift the
    // indices of later images.
    if (found >= 0) {
        g_sharedImages[found] = image;
        if (withVariants && HasImageVariants(found))
            for (int k = 0; k < 3 && found + 1 + k < g_sharedImages.size(); ++k)
                g_sharedImages[found + 1 + k] = variants[k];
        return found;
    }
    const int at = static_cast<int>(g_sharedImages.size());
    g_sharedImages.append(image);
    g_imageIds.append(commandId);
    for (const QImage& variant : variants) {
        g_sharedImages.append(variant);
        g_imageIds.append(commandId);
    }
    return at;
}

bool CDrawnMenu::FindToolbarImage(int commandId, int toolbarId, int& imageIndex)
{
    const std::optional<QVector<int>> buttons = zel::menus::toolbarResource(toolbarId);
    if (!buttons)
        return false;
    // Counts images rather than buttons, since separators take no place in the strip: with ids 10,
    // 0, 11, 12 the command 12 has image 2.
    int image = 0;
    for (int id : *buttons) {
        if (id == 0) // a separator has no image
            continue;
        if (id == commandId) {
            if (image > 0)
                imageIndex = image;
            return true;
        }
        ++image;
    }
    return false;
}

QImage CDrawnMenu::LoadSixteenColourBitmap(int resourceId)
{
    QImage image = zel::menus::bitmapResource(resourceId);
    // The null image tells AddResourceImage to take the bitmap by its other path, with the full
    // colours.
    if (image.isNull() || image.colorCount() != 16)
        return QImage();
    // The standard greys become the system colours they stood for.
    QVector<QRgb> table = image.colorTable();
    // Changing the palette recolours every pixel that uses an entry, so it has to happen before
    // the conversion to 32 bits drops the palette. The mask leaves alpha out of the comparison.
    for (QRgb& c : table) {
        switch (c & 0xFFFFFF) {
        case 0x000000: c = sysColor(COLOR_BTNTEXT).rgb(); break;
        case 0x808080: c = sysColor(COLOR_BTNSHADOW).rgb(); break;
        case 0xC0C0C0: c = sysColor(COLOR_BTNFACE).rgb(); break;
        case 0xFFFFFF: c = sysColor(COLOR_BTNHIGHLIGHT).rgb(); break;
        default: break;
        }
    }
    image.setColorTable(table);
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool CDrawnMenu::AddResourceImage(QVector<QImage>& list, int resourceId) const
{
    QImage strip = LoadSixteenColourBitmap(resourceId);
    if (strip.isNull()) {
        strip = zel::menus::bitmapResource(resourceId);
        if (strip.isNull())
            return false;
        // The method is const, but this flag is shared by all menus and stays set after the call.
        g_manyColourImages = true;
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        ReplaceGreyWithFace(strip);
    }
    // The colour that becomes transparent is the one set for this menu, or else the face colour,
    // to which the light grey was mapped above.
    const QRgb key = m_imageBackgroundSet ? toRgb(m_imageBackground) : faceRgb();
    const qsizetype first = list.size();
    // A remainder on the right is dropped: a strip three and a half images wide gives three. One
    // narrower than an image still gives one, because of the lower bound of 1.
    const int count = std::max(1, strip.width() / kImageWidth);
    for (int i = 0; i < count; ++i)
        list.append(maskedOn(strip.copy(i * kImageWidth, 0, std::min(kImageWidth, strip.width()), kImageHeight), key));
    // Under the flat look the list ends with three variants of the first image added here, so its
    // size is then larger than the number of images in the strip.
    if (UseFlatStyle())
        list.append(makeVariants(list[first]));
    return true;
}

QImage CDrawnMenu::ImageToBitmap(const QImage& image)
{
    // The result has a fixed size and no transparency: larger images are cut off, smaller ones
    // leave a margin, and every transparent spot takes the face colour.
    QImage out(kImageWidth, kImageHeight, QImage::Format_RGB32);
    out.fill(sysColor(COLOR_3DFACE));
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

void CDrawnMenu::MakeWashedImage(QImage& bitmap)
{
    const QRgb face = faceRgb();
    forEachPixel(bitmap, [face](QRgb c) {
        // Face pixels must stay exactly as they are, or maskedOn would no longer recognise them as
        // transparent.
        return (c | 0xFF000000u) == (face | 0xFF000000u) ? c : toRgb(BlendTowardWhite(fromRgb(c), 0.3));
    });
}

void CDrawnMenu::MakeShadowImage(QImage& bitmap)
{
    const QRgb face = faceRgb();
    COLORREF shadow = sys(COLOR_3DSHADOW);
    if (!IsThemedXP())
        shadow = BlendTowardWhite(shadow, 0.49);
    const QRgb colour = toRgb(shadow);
    // All other pixels get one and the same colour, which leaves a flat silhouette of the image.
    forEachPixel(bitmap, [face, colour](QRgb c) { return (c | 0xFF000000u) == (face | 0xFF000000u) ? c : colour; });
}

void CDrawnMenu::MakeGreyedImage(QImage& bitmap, COLORREF replacement)
{
    const QRgb face = faceRgb();
    const COLORREF shadow = sys(COLOR_3DSHADOW);
    forEachPixel(bitmap, [&](QRgb c) {
        // A replacement of 0 means "keep the face colour", which makeVariants needs for its mask.
        // PaintGreyed passes the menu's background instead, so the surroundings of the image blend
        // in.
        if ((c | 0xFF000000u) == (face | 0xFF000000u))
            return replacement != 0 ? toRgb(replacement) : c;
        const int mean = (qRed(c) + qGreen(c) + qBlue(c)) / 3;
        // Brightness decides how far the shadow colour moves towards white. With a shadow channel
        // of 128, a mean of 51 gives f = 0.2 and 153; a mean of 0 leaves 128, and 255 gives white.
        return toRgb(BlendTowardWhite(shadow, mean / 255.0));
    });
}

void CDrawnMenu::ReplaceGreyWithFace(QImage& bitmap)
{
    const QRgb face = faceRgb();
    // The alpha test leaves fully transparent pixels out, which would otherwise turn into visible
    // face colour.
    forEachPixel(bitmap, [face](QRgb c) { return (c & 0xFFFFFF) == 0xC0C0C0 && qAlpha(c) ? face : c; });
}

// Transparent parts take the face colour before the test, so they stay unetched as long as that
// colour counts as light: a face of 192, 192, 192 adds up to 576.
void CDrawnMenu::PaintEmbossedMono(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background)
{
    // Method A: every dark pixel (r + g + b <= 382) is drawn etched.
    const QImage opaque = ImageToBitmap(bitmap);
    p.fillRect(QRect(x, y, opaque.width(), opaque.height()), qc(background));
    p.drawImage(x, y, zel::paint::disabledLook(opaque, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW),
                                               [](QRgb c) { return !zel::paint::isLight(c); }));
}

void CDrawnMenu::PaintEmbossed(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background)
{
    // Method B: every pixel that is neither the face nor the highlight
    // colour is drawn etched.
    const QImage opaque = ImageToBitmap(bitmap);
    // Alpha is cut from both colours and from the tested pixel, so only the colour counts.
    // Transparent parts have become the face colour by now and are passed over.
    const QRgb face = faceRgb() & 0xFFFFFF;
    const QRgb highlight = sysColor(COLOR_3DHILIGHT).rgb() & 0xFFFFFF;
    p.fillRect(QRect(x, y, opaque.width(), opaque.height()), qc(background));
    p.drawImage(x, y, zel::paint::disabledLook(opaque, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW),
                                               [face, highlight](QRgb c) {
                                                   const QRgb rgb = c & 0xFFFFFF;
                                                   return rgb != face && rgb != highlight;
                                               }));
}

void CDrawnMenu::PaintGreyed(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background)
{
    // Works on a copy, so the shared image keeps its colours. The copy is opaque and covers its
    // whole rectangle, which is why no background is filled in first.
    QImage copy = ImageToBitmap(bitmap);
    MakeGreyedImage(copy, background);
    p.drawImage(x, y, copy);
}
