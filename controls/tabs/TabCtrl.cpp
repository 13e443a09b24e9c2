/*
 * Draws a row of tabs, tracks the selected one and answers clicks and arrow keys. paintEvent
 * either lets the Qt style paint frame and tabs or, in mode 2, paints everything through virtual
 * hooks, which take their colours from the virtual GetTabColor and GetTabTextColor; a subclass can
 * thus change colours without touching the drawing. Tab rectangles are worked out afresh from
 * text, images and item size on each request, so painting and hit testing agree. The look flags
 * and the panel's colour source are process-wide, and setting either repaints nothing by itself.
 */
#include "controls/tabs/TabCtrl.h"

#include "controls/paint/Edges.h"
#include "core/ui/Contrast.h"

// Qt
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QStylePainter>

// System
#include <algorithm>

using zel::draw::GetSysColor;
using zel::draw::toQColor;

namespace {

QColor qc(COLORREF c)
{
    return toQColor(c);
}

// Falls back to the primary screen when the widget has none, and to 32 bits when there is no
// screen at all.
int displayDepth(const QWidget* w)
{
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->depth() : 32;
}

// Shared by every CShadedTabCtrl. The constructor reads it once to choose the drawing style, the
// colours read it at each paint, so set it before creating the tabs.
unsigned g_lookFlags = 0;
CPanelTabCtrl::ColorSource g_colorSource;

} // namespace

COLORREF DarkenColour(COLORREF colour, double factor)
{
    // The clamp keeps each scaled channel within 0..255; the cast then drops the fraction, so 255
    // at 0.5 gives 127.
    factor = std::clamp(factor, 0.0, 1.0);
    return RGB(static_cast<int>(GetRValue(colour) * factor), static_cast<int>(GetGValue(colour) * factor),
               static_cast<int>(GetBValue(colour) * factor));
}

COLORREF LightenColour(COLORREF colour, double factor)
{
    factor = std::max(factor, 1.0);
    // Channels are capped one by one: at 1.4, 200 would become 280 and stays at 255, while 100
    // becomes 140. A strong factor can therefore shift the hue as well as the brightness.
    auto ch = [factor](int v) { return std::min(static_cast<int>(v * factor), 255); };
    return RGB(ch(GetRValue(colour)), ch(GetGValue(colour)), ch(GetBValue(colour)));
}

// ---- COwnerTabCtrl ----------------------------------------------------------

COwnerTabCtrl::COwnerTabCtrl(int drawMode, QWidget* parent) : QWidget(parent)
{
    // The arrow keys arrive only with keyboard focus, which this policy grants both by click and
    // by the Tab key.
    setFocusPolicy(Qt::StrongFocus);
    SetOwnerDrawMode(drawMode);
}

bool COwnerTabCtrl::SetOwnerDrawMode(int mode)
{
    if (mode < 0 || mode > 2)
        return false;
    m_drawMode = mode;
    // Modes 1 and 2 both turn the DrawItem hook on. This overwrites an earlier
    // setOwnerDrawStyle(), so a subclass that wants the hook in mode 0 has to set the flag after
    // this call.
    m_ownerDrawStyle = mode != 0;
    update();
    return true;
}

int COwnerTabCtrl::InsertItem(int index, const QString& text, int image)
{
    // An index out of range goes to the nearer end; the caller learns the real place from the
    // return value.
    index = std::clamp(index, 0, GetItemCount());
    m_items.insert(index, Item{text, image});
    // The first tab becomes the current one. After that, an insert at or before the current tab
    // moves the selection along with its tab: with tab 1 current, an insert at 1 makes it 2.
    // selChanged is not emitted.
    if (m_current < 0)
        m_current = 0;
    else if (index <= m_current && GetItemCount() > 1)
        ++m_current;
    update();
    return index;
}

bool COwnerTabCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= GetItemCount())
        return false;
    m_items.remove(index);
    // The item is already gone, so the count is the new one. With three tabs and tab 2 current,
    // deleting tab 0 or tab 2 leaves tab 1 current; deleting the only tab gives -1. When the
    // current tab goes from the middle, the index stays and the next tab takes its place.
    if (m_current >= GetItemCount() || index < m_current)
        m_current = std::min(m_current > index ? m_current - 1 : m_current, GetItemCount() - 1);
    update();
    return true;
}

void COwnerTabCtrl::DeleteAllItems()
{
    m_items.clear();
    m_current = -1;
    update();
}

QString COwnerTabCtrl::GetItemText(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[index].text : QString();
}

int COwnerTabCtrl::GetItemImage(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[index].image : -1;
}

void COwnerTabCtrl::SetItemSize(QSize size)
{
    m_itemSize = size;
    updateGeometry();
    update();
}

int COwnerTabCtrl::rowHeight() const
{
    if (m_itemSize.isValid())
        return m_itemSize.height();
    int h = fontMetrics().height() + 8;
    // Only the first image is measured, here and in itemWidth(), so the list should hold images of
    // one size.
    if (!m_images.isEmpty())
        h = std::max(h, m_images.first().height() + 6);
    return h;
}

// Does no range check of its own; the index must be that of an existing tab.
int COwnerTabCtrl::itemWidth(int index) const
{
    if (m_itemSize.isValid())
        return m_itemSize.width();
    int w = fontMetrics().horizontalAdvance(m_items[index].text) + 12;
    if (!m_images.isEmpty())
        w += m_images.first().width() + 3;
    return w;
}

QRect COwnerTabCtrl::GetItemRect(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return QRect();
    // Tabs start 2 pixels in and stand side by side, so the position is the sum of the widths
    // before it. With a fixed size of 80 x 20, tab 2 is at x = 2 + 160 = 162.
    int x = 2;
    for (int i = 0; i < index; ++i)
        x += itemWidth(i);
    return QRect(x, 2, itemWidth(index), rowHeight());
}

QRect COwnerTabCtrl::GetDisplayRect() const
{
    // Leaves 4 pixels free on each side of the page. With 20-pixel tabs in a control 200 high, the
    // tabs end at 22 and the page runs from 26 for 170 pixels. The maximum keeps a tiny control
    // from giving negative sizes.
    const int tabsBottom = 2 + rowHeight();
    return QRect(4, tabsBottom + 4, std::max(0, width() - 8), std::max(0, height() - tabsBottom - 8));
}

int COwnerTabCtrl::SetCurSel(int index)
{
    if (index < 0 || index >= GetItemCount())
        return -1;
    // Once there are tabs one of them is always current, so a result of -1 can only mean that the
    // index was refused.
    const int previous = m_current;
    m_current = index;
    update();
    return previous;
}

void COwnerTabCtrl::SetImageList(const QVector<QPixmap>& images)
{
    m_images = images;
    updateGeometry();
    update();
}

void COwnerTabCtrl::SetBackColor(COLORREF colour)
{
    m_backColor = colour;
    update();
}

COLORREF COwnerTabCtrl::backOrFace() const
{
    return hasBackColor() ? m_backColor : GetSysColor(COLOR_3DFACE);
}

COLORREF COwnerTabCtrl::GetTabColor(bool) const
{
    return GetSysColor(COLOR_3DFACE);
}

COLORREF COwnerTabCtrl::GetTabTextColor(bool) const
{
    return GetSysColor(COLOR_WINDOWTEXT);
}

QSize COwnerTabCtrl::sizeHint() const
{
    // The 4 is the 2-pixel margin at either end of the row; the 60 below leaves some room for a
    // page.
    int w = 4;
    for (int i = 0; i < GetItemCount(); ++i)
        w += itemWidth(i);
    return QSize(std::max(w, 100), rowHeight() + 60);
}

// The path for changes made by the user. Indices outside the row are refused quietly, which lets
// the arrow keys pass the current index plus or minus one without checking; the selection does not
// wrap around.
bool COwnerTabCtrl::trySelect(int index)
{
    if (index < 0 || index >= GetItemCount() || index == m_current)
        return false;
    if (m_selChanging && m_selChanging(index))
        return false;
    // Stored before the signal goes out, so a slot that calls GetCurSel() already sees the new
    // tab.
    m_current = index;
    update();
    emit selChanged(index);
    return true;
}

void COwnerTabCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        for (int i = 0; i < GetItemCount(); ++i) {
            if (GetItemRect(i).contains(event->position().toPoint())) {
                trySelect(i);
                break;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void COwnerTabCtrl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: trySelect(m_current - 1); break;
    case Qt::Key_Right: trySelect(m_current + 1); break;
    default: QWidget::keyPressEvent(event); return;
    }
    // An arrow key counts as handled even when the selection stayed put, so it does not travel on
    // to the parent widget.
    event->accept();
}

// The area around the tabs is filled with the back colour so that the tabs
// stand on the owner's colour rather than the style's.
void COwnerTabCtrl::EraseBackground(QPainter& p)
{
    p.fillRect(rect(), qc(GetSysColor(COLOR_3DFACE)));
    QRect all;
    // The union of all tab rectangles marks the row; the fills below colour the strip above it,
    // the 2 pixels to its left and the rest of the width to its right.
    for (int i = 0; i < GetItemCount(); ++i)
        all |= GetItemRect(i);
    const QColor back = qc(backOrFace());
    p.fillRect(QRect(0, 0, width(), all.top()), back);
    p.fillRect(QRect(0, 0, 2, all.height() + 2), back);
    p.fillRect(QRect(all.width() + 2, 0, width() - all.width() - 2, all.height() + 2), back);
}

void COwnerTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_drawMode == 2)
        paintOwn(p);
    else
        paintStyled(p);
}

void COwnerTabCtrl::paintOwn(QPainter& p)
{
    EraseBackground(p);
    p.setFont(font());
    TabDrawItem item;
    item.painter = &p;
    const int tabsBottom = 2 + rowHeight();
    item.rcItem = QRect(0, tabsBottom + 2, width(), height() - tabsBottom - 2);
    DrawMainBorder(item);
    // Painted from last to first, with the current tab left out and drawn after the loop, so that
    // it lies over its neighbours.
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        if (i == m_current)
            continue;
        item.itemID = i;
        item.itemState = 0;
        item.rcItem = GetItemRect(i).adjusted(0, 0, 0, -2);
        DrawItem(item);
        DrawItemBorder(item);
    }
    if (m_current >= 0) {
        item.itemID = m_current;
        item.itemState = ODS_SELECTED;
        // The current tab stands 2 pixels higher and reaches 2 pixels lower than the row. With
        // 20-pixel tabs it covers y 0 to 23, right down to the page border at 24, while the others
        // cover 2 to 19.
        item.rcItem = GetItemRect(m_current).adjusted(0, -2, 0, 2);
        DrawItem(item);
        DrawItemBorder(item);
    }
}

void COwnerTabCtrl::paintStyled(QPainter& p)
{
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int tabsBottom = 2 + rowHeight();
    frame.rect = QRect(0, tabsBottom, width(), height() - tabsBottom);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
    for (int i = 0; i < GetItemCount(); ++i) {
        QStyleOptionTab tab;
        tab.initFrom(this);
        tab.shape = QTabBar::RoundedNorth;
        tab.rect = GetItemRect(i);
        tab.text = m_items[i].text;
        if (i == m_current)
            tab.state |= QStyle::State_Selected;
        else
            tab.state &= ~QStyle::State_Selected;
        tab.position = GetItemCount() == 1 ? QStyleOptionTab::OnlyOneTab
                       : i == 0             ? QStyleOptionTab::Beginning
                       : i == GetItemCount() - 1 ? QStyleOptionTab::End
                                                 : QStyleOptionTab::Middle;
        style()->drawControl(QStyle::CE_TabBarTabShape, &tab, &p, this);
        // The hook replaces only the label step, but it runs after the tab shape and may paint
        // over it. The border hooks and EraseBackground are not used on this path.
        if (m_ownerDrawStyle) {
            TabDrawItem item;
            item.painter = &p;
            item.itemID = i;
            item.itemState = i == m_current ? ODS_SELECTED : 0;
            item.rcItem = tab.rect;
            DrawItem(item);
        } else {
            style()->drawControl(QStyle::CE_TabBarTabLabel, &tab, &p, this);
        }
    }
}

// ---- CShadedTabCtrl ---------------------------------------------------------

CShadedTabCtrl::CShadedTabCtrl(QWidget* parent) : COwnerTabCtrl(0, parent)
{
    // The base was built in mode 0, so the style still draws the frame and the tab shapes; this
    // only hands the inside of each tab to DrawItem.
    if (g_lookFlags != 0)
        setOwnerDrawStyle(true);
}

void CShadedTabCtrl::SetLookFlags(bool enable, unsigned flags)
{
    g_lookFlags = enable ? flags : 0;
}

unsigned CShadedTabCtrl::GetLookFlags()
{
    return g_lookFlags;
}

COLORREF CShadedTabCtrl::GetTabColor(bool selected) const
{
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    const COLORREF base = (g_lookFlags & LookBackBase) && hasBackColor() ? GetBackColor() : face;
    if (!selected) {
        // The plain back colour is used only for flat tabs. Raised ones get the darkened base, so
        // 200 becomes 180 per channel.
        if ((g_lookFlags & LookUnselectedBack) && !(g_lookFlags & LookRaisedUnselected))
            return backOrFace();
        return DarkenColour(base, 0.9);
    }
    return (g_lookFlags & LookLightenSelected) ? LightenColour(base, 1.4) : face;
}

COLORREF CShadedTabCtrl::GetTabTextColor(bool selected) const
{
    if (selected)
        return GetSysColor(COLOR_WINDOWTEXT);
    // Unselected labels are a half-bright version of the back colour when a flag brings that
    // colour into the tabs, otherwise of the face colour.
    if (g_lookFlags & (LookUnselectedBack | LookBackBase))
        return DarkenColour(backOrFace(), 0.5);
    return DarkenColour(GetSysColor(COLOR_3DFACE), 0.5);
}

void CShadedTabCtrl::DrawItem(const TabDrawItem& item)
{
    QPainter& p = *item.painter;
    const bool selected = item.itemID == GetCurSel();
    QRect rc = selected ? item.rcItem.adjusted(0, 0, 0, -1) : item.rcItem.adjusted(0, 0, 0, 2);

    const COLORREF start = GetTabColor(selected);
    // Below 16 bits per pixel the bands would show as coarse steps, so the tab gets its start
    // colour throughout.
    const bool gradient = (g_lookFlags & LookGradient) && displayDepth(this) > 15;
    const COLORREF end = selected ? GetSysColor(COLOR_3DFACE) : DarkenColour(backOrFace(), 0.7);
    if (gradient) {
        const int h = rc.height();
        // Bands of 2 pixels, the last cut to 1 when the height is odd. Each channel moves in
        // proportion to y: from 200 to 100 over 20 pixels it is 150 at y = 10 and 110 in the last
        // band, so the end colour itself is not reached. An empty rectangle skips the loop and
        // with it the division by h.
        for (int y = 0; y < h; y += 2) {
            auto ch = [&](int s, int e) { return s + (e - s) * y / h; };
            const COLORREF band = RGB(ch(GetRValue(start), GetRValue(end)), ch(GetGValue(start), GetGValue(end)),
                                      ch(GetBValue(start), GetBValue(end)));
            p.fillRect(QRect(rc.left(), rc.top() + y, rc.width(), std::min(2, h - y)), qc(band));
        }
    } else {
        p.fillRect(rc, qc(start));
    }

    int left = rc.left() + 3;
    const int top = rc.top() + (selected ? 4 : 3);
    const QVector<QPixmap>& images = GetImageList();
    if (!images.isEmpty()) {
        // Images come in pairs, the selected look first: a tab with image 4 shows 4 when selected
        // and 5 otherwise.
        const int image = GetItemImage(item.itemID) + (selected ? 0 : 1);
        if (image >= 0 && image < images.size())
            p.drawPixmap(left, top, images[image]);
        // The space is kept even when this tab's image is outside the list, so labels line up
        // across tabs.
        left += images.first().width() + 3;
    }
    const int right = rc.left() + rc.width() - 3;
    const QRect textRect(left, top, std::max(0, right - left), std::max(0, rc.top() + rc.height() - top));
    const QString text = p.fontMetrics().elidedText(GetItemText(item.itemID).left(99), Qt::ElideRight,
                                                    textRect.width());
    // The label reads on the tab it stands on, whatever colours the tab and
    // its text were given (the panel's light text on its light grey tab).
    const QColor behind = gradient ? qc(RGB((GetRValue(start) + GetRValue(end)) / 2, (GetGValue(start) + GetGValue(end)) / 2,
                                            (GetBValue(start) + GetBValue(end)) / 2))
                                   : qc(start);
    // On a gradient the contrast is judged against the midpoint of both ends, 150 for 200 and 100.
    p.setPen(zel::ui::readableTextColour(behind, qc(GetTabTextColor(selected))));
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void CShadedTabCtrl::DrawMainBorder(const TabDrawItem& item)
{
    // The page frame is shaded from the unselected tab's colour, whichever tab is current.
    const COLORREF c = GetTabColor(false);
    zel::paint::draw3dRect(*item.painter, item.rcItem, qc(LightenColour(c, 1.5)), qc(DarkenColour(c, 0.75)));
}

void CShadedTabCtrl::DrawItemBorder(const TabDrawItem& item)
{
    QPainter& p = *item.painter;
    const bool selected = item.itemState & ODS_SELECTED;
    const COLORREF c = GetTabColor(selected);
    const QColor light = qc(LightenColour(c, 1.5));
    const QColor dark = qc(DarkenColour(c, 0.75));
    QRect rc = item.rcItem;
    if (!selected && !(g_lookFlags & LookRaisedUnselected)) {
        // The left line lies one pixel outside the tab, on the last column of its neighbour, so
        // two flat tabs share a single separator: a tab at x = 82 draws it at 81, where an 80-wide
        // tab starting at 2 ends.
        p.fillRect(QRect(rc.left() - 1, rc.top(), 1, rc.height()), dark);
        p.fillRect(QRect(rc.left() + rc.width() - 1, rc.top(), 1, rc.height()), dark);
        return;
    }
    // Raised tabs get no bottom edge, which leaves them open towards the page. The dark right edge
    // is drawn last and so owns the top corner.
    rc.setBottom(rc.bottom() + (selected ? -1 : 1));
    p.fillRect(QRect(rc.left(), rc.top(), 1, rc.height()), light);
    p.fillRect(QRect(rc.left(), rc.top(), rc.width(), 1), light);
    p.fillRect(QRect(rc.left() + rc.width() - 1, rc.top(), 1, rc.height()), dark);
}

// ---- CPanelTabCtrl ----------------------------------------------------------

CPanelTabCtrl::CPanelTabCtrl(QWidget* parent) : CShadedTabCtrl(parent) {}

void CPanelTabCtrl::setColorSource(ColorSource source)
{
    g_colorSource = std::move(source);
}

PanelTabColors CPanelTabCtrl::colors()
{
    // The source is called anew for each colour query, several times per paint, so it should be
    // quick; new settings show at the next repaint.
    if (g_colorSource)
        return g_colorSource();
    // The same four colours that CShadedTabCtrl gives when no look flag is set.
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    return {face, DarkenColour(face, 0.9), GetSysColor(COLOR_WINDOWTEXT), DarkenColour(face, 0.5)};
}

COLORREF CPanelTabCtrl::GetTabColor(bool selected) const
{
    const PanelTabColors c = colors();
    return selected ? c.selTab : c.unselTab;
}

COLORREF CPanelTabCtrl::GetTabTextColor(bool selected) const
{
    const PanelTabColors c = colors();
    return selected ? c.selTabText : c.unselTabText;
}

void CPanelTabCtrl::EraseBackground(QPainter& p)
{
    // Ignores SetBackColor(): the whole control takes the selected tab's colour, so that tab
    // blends into its surroundings.
    p.fillRect(rect(), qc(colors().selTab));
}
