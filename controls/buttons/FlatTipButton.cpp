/*
 * Draws and runs a button whose look is worked out at paint time from a few state flags. Mouse,
 * focus and change events set or clear the hover flag, a click toggles the check, opens the menu
 * or opens the URL, and most setters store a value and schedule a repaint. paintEvent then calls
 * the Paint methods in order: background, edge, images, caption. The caption rectangle passes
 * through the image step, where PlaceImage cuts out the room an image takes, so the text must come
 * after the images.
 */
#include "controls/buttons/FlatTipButton.h"

#include "controls/paint/Edges.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/PostMessage.h"

// Qt
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QUrl>

using zel::draw::GetSysColor;
using zel::draw::sysColor;
using zel::draw::toQColor;

namespace {

constexpr int WM_COMMAND = 0x0111;

// Makes pixels of the key colour fully transparent. Alpha is ignored in the comparison: with the
// key 0xFF00FF, both 0xFFFF00FF and 0x80FF00FF become 0. An invalid colour leaves the pixels
// alone.
QPixmap withTransparentColour(const QImage& image, const QColor& transparent)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    if (transparent.isValid()) {
        const QRgb key = transparent.rgb() & 0xFFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key)
                    line[x] = 0;
        }
    }
    return QPixmap::fromImage(img);
}

} // namespace

CFlatTipButton::CFlatTipButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, mouseMoveEvent would run only while a mouse button is held.
    setMouseTracking(true);
    SetDefaultColors(false);
    connect(this, &QAbstractButton::clicked, this, &CFlatTipButton::onClicked);
}

CFlatTipButton::~CFlatTipButton() = default;

void CFlatTipButton::SetButtonType(int type)
{
    // Only the low five bits count: 0x21 becomes 1, a default button, which is stored as
    // BS_PUSHBUTTON with m_default set.
    type &= 0x1F;
    m_checkBox = (type & 2) != 0;
    m_default = type == BS_DEFPUSHBUTTON;
    m_buttonType = m_default ? BS_PUSHBUTTON : type;
    update();
}

void CFlatTipButton::SetTipText(const QString& text, bool activate)
{
    if (text.isNull())
        return;
    m_tipText = text;
    m_tipActive = activate;
    // A tip already on screen would keep the old text, so it is closed.
    if (QToolTip::isVisible() && underMouse())
        QToolTip::hideText();
}

void CFlatTipButton::SetCheck(bool checked, bool repaint)
{
    if (!m_checkBox)
        return;
    m_checked = checked;
    if (repaint)
        update();
}

void CFlatTipButton::SetCheckState(int state)
{
    // SetCheck does nothing outside check-box mode, so the mode is switched on for the call. The
    // mode is back before anything is drawn, since update() only schedules the paint.
    const bool wasCheckBox = m_checkBox;
    m_checkBox = true; // the message sets the state whatever the mode
    SetCheck(state == BST_CHECKED || state == BST_INDETERMINATE, true);
    m_checkBox = wasCheckBox;
}

int CFlatTipButton::SetPressedStyle(int style, bool repaint)
{
    switch (style) {
    case 0: m_pressedOffset = QPoint(1, 1); break;
    case 1: m_pressedOffset = QPoint(0, 2); break;
    default: return 6;
    }
    if (repaint)
        update();
    return 0;
}

void CFlatTipButton::SetDefaultColors(bool repaint)
{
    // Even indexes are backgrounds and odd ones foregrounds, filled as the pairs 0/1, 2/3 and 4/5.
    // Earlier SetColor values are overwritten.
    for (int i = 0; i < BTNST_MAX_COLORS; i += 2) {
        m_colors[i] = GetSysColor(COLOR_BTNFACE);
        m_colors[i + 1] = GetSysColor(COLOR_BTNTEXT);
    }
    if (repaint)
        update();
}

void CFlatTipButton::SetColor(int index, COLORREF colour, bool repaint)
{
    if (index < 0 || index >= BTNST_MAX_COLORS)
        return;
    m_colors[index] = colour;
    if (repaint)
        update();
}

COLORREF CFlatTipButton::GetColor(int index) const
{
    return index >= 0 && index < BTNST_MAX_COLORS ? m_colors[index] : CLR_DEFAULT;
}

void CFlatTipButton::SetFlat(bool flat)
{
    m_flat = flat;
    // enterEvent starts hover only on a flat button, so a flag left set would light a raised one
    // until the next endHover.
    if (!flat)
        m_mouseOnButton = false;
    update();
}

void CFlatTipButton::SetAlign(int align)
{
    if (align >= ST_ALIGN_HORIZ && align <= ST_ALIGN_HORIZ_RIGHT)
        m_align = align;
    update();
}

void CFlatTipButton::SetIcon(const QPixmap& in, const QPixmap& out)
{
    m_icons[0] = in;
    m_icons[1] = out;
    update();
}

void CFlatTipButton::SetBitmaps(const QImage& in, QColor transparentIn, const QImage& out, QColor transparentOut)
{
    m_bitmaps[0] = in.isNull() ? QPixmap() : withTransparentColour(in, transparentIn);
    m_bitmaps[1] = out.isNull() ? QPixmap() : withTransparentColour(out, transparentOut);
    update();
}

void CFlatTipButton::FreeResources(bool)
{
    for (int i = 0; i < 2; ++i) {
        m_icons[i] = QPixmap();
        m_bitmaps[i] = QPixmap();
    }
}

void CFlatTipButton::SetMenu(std::unique_ptr<QMenu> menu, QObject* owner)
{
    // Destroys the previous menu. The owner sits in a QPointer, so if it is deleted first,
    // onClicked posts nothing.
    m_menu = std::move(menu);
    m_menuOwner = owner;
}

void CFlatTipButton::SetBtnCursor(const QCursor& cursor)
{
    setCursor(cursor);
}

void CFlatTipButton::SetSound(const QString& name, bool hover)
{
    m_sounds[hover ? 0 : 1] = name;
}

bool CFlatTipButton::isPressedLook() const
{
    // The menu flag is left out here because onClicked returns before the menu in check-box mode.
    if (m_checkBox)
        return isDown() || m_checked;
    return isDown() || m_menuShown;
}

bool CFlatTipButton::skinned() const
{
    // The skin host styles a button by a style sheet of its own or by
    // marking it; such a button paints through the style.
    return property("zelSkin").toBool() || !styleSheet().isEmpty();
}

// The first mode that applies wins: check box, then menu, then URL. A button with a menu therefore
// does not open its URL.
void CFlatTipButton::onClicked()
{
    setFocus(Qt::MouseFocusReason);
    if (m_checkBox) {
        m_checked = !m_checked;
        update();
        return;
    }
    if (m_menu) {
        m_menuShown = true;
        repaint();
        if (m_menuCallback)
            m_menuCallback(m_menu.get());
        // exec runs its own event loop, in which the button may be deleted, so the guard is tested
        // before a member is touched again.
        QPointer<CFlatTipButton> self(this);
        QAction* chosen = m_menu->exec(mapToGlobal(QPoint(0, height())));
        if (!self)
            return;
        m_menuShown = false;
        repaint();
        if (chosen && m_menuOwner)
            zel::ui::postMessage(m_menuOwner, WM_COMMAND, static_cast<quintptr>(chosen->data().toInt()));
        return;
    }
    if (!m_url.isEmpty())
        zel::shell::openUrl(QUrl::fromUserInput(m_url));
}

void CFlatTipButton::endHover()
{
    if (!m_mouseOnButton)
        return;
    m_mouseOnButton = false;
    update();
}

void CFlatTipButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    // Unless m_alwaysTrack is set, hover starts only while one of the application's windows is
    // active.
    if (!m_flat || (!m_alwaysTrack && !QApplication::activeWindow()))
        return;
    if ((QApplication::mouseButtons() & Qt::LeftButton) && !m_mouseOnButton)
        return;
    if (!m_mouseOnButton) {
        m_mouseOnButton = true;
        update();
    }
}

void CFlatTipButton::mouseMoveEvent(QMouseEvent* event)
{
    QToolButton::mouseMoveEvent(event);
    // While the left button is held the widget keeps the mouse, so moves outside its rectangle
    // arrive here before a leaveEvent does.
    if (m_mouseOnButton && !rect().contains(event->position().toPoint()))
        endHover();
}

void CFlatTipButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    endHover();
}

void CFlatTipButton::focusOutEvent(QFocusEvent* event)
{
    QToolButton::focusOutEvent(event);
    endHover();
    // Qt marks the widget disabled before it takes the focus away, so this tells a loss caused by
    // disabling from an ordinary one. changeEvent reads the flag when EnabledChange follows.
    if (!isEnabled())
        m_lostFocusWhileDisabled = true;
}

void CFlatTipButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            endHover();
            // Qt has already moved the focus to the next tab stop when there
            // is one; with none, the focus goes to the parent.
            if (m_lostFocusWhileDisabled && !window()->focusWidget() && parentWidget())
                parentWidget()->setFocus(Qt::TabFocusReason);
        }
        m_lostFocusWhileDisabled = false;
        break;
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            endHover();
        break;
    // m_colors holds numbers copied from the palette, so they must be read again. This replaces
    // colours set through SetColor too.
    case QEvent::PaletteChange: SetDefaultColors(true); break;
    default: break;
    }
}

bool CFlatTipButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        if (m_tipActive && !m_tipText.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), m_tipText, this, rect());
        else
            QToolTip::hideText();
        // Returning here keeps the base class from showing the widget's own toolTip() text.
        return true;
    }
    return QToolButton::event(event);
}

// ---- painting ---------------------------------------------------------------

void CFlatTipButton::paintEvent(QPaintEvent* event)
{
    if (skinned()) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    const bool pressed = isPressedLook();
    const bool focused = hasFocus();
    QRect item = rect();

    // The black frame takes one pixel on each side and the rest is drawn inside it: an 80 by 24
    // button leaves an item of 78 by 22 at (1, 1).
    if (!m_flat && (focused || m_default)) {
        zel::paint::draw3dRect(p, item, Qt::black, Qt::black);
        item.adjust(1, 1, -1, -1);
    }
    if (!m_transparent)
        PaintBackground(p, item);

    // Raised and up gets a double edge, flat and up a single edge under the mouse, flat and
    // pressed that edge with its colours swapped, raised and pressed one shadow frame.
    // m_drawBorder matters only to the flat cases.
    if (!pressed && !m_flat) {
        zel::paint::draw3dRect(p, item, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DDKSHADOW));
        zel::paint::draw3dRect(p, item.adjusted(1, 1, -1, -1), sysColor(COLOR_3DLIGHT), sysColor(COLOR_3DSHADOW));
    } else if (!pressed) {
        if (m_mouseOnButton && m_drawBorder)
            PaintEdge(p, item);
    } else if (m_flat) {
        if (m_drawBorder)
            PaintEdge(p, item);
    } else {
        zel::paint::draw3dRect(p, item, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DSHADOW));
    }

    const bool hasCaption = !text().isEmpty();
    // Starts as the whole item; an icon and a bitmap together cut it down twice.
    QRect caption = item;
    if (!m_icons[0].isNull())
        PaintIcon(p, hasCaption, item, caption);
    if (!m_bitmaps[0].isNull())
        PaintBitmap(p, hasCaption, item, caption);
    if (hasCaption)
        PaintText(p, item, caption);

    if ((!m_flat || m_flatFocus) && focused) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = item.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void CFlatTipButton::PaintBackground(QPainter& p, const QRect& rect)
{
    const int index = (m_mouseOnButton || isPressedLook()) ? BTNST_COLOR_BK_IN
                      : hasFocus()                          ? BTNST_COLOR_BK_FOCUS
                                                            : BTNST_COLOR_BK_OUT;
    p.fillRect(rect, toQColor(m_colors[index]));
}

void CFlatTipButton::PaintEdge(QPainter& p, const QRect& rect)
{
    if (isPressedLook())
        zel::paint::draw3dRect(p, rect, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DHILIGHT));
    else
        zel::paint::draw3dRect(p, rect, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW));
}

// Returns the image's place and trims caption to what is left. With an 80 by 24 item at (0, 0), a
// 16 by 16 image and the origin (3, 3), ST_ALIGN_HORIZ puts the image at (3, 4) and the caption's
// left edge at 19. Without a caption the image is centred in each alignment.
QRect CFlatTipButton::PlaceImage(bool hasCaption, const QRect& item, QRect& caption, QSize image) const
{
    const int left = item.left();
    const int top = item.top();
    const int w = image.width();
    const int h = image.height();
    const int centredX = left + (item.width() - w) / 2;
    const int centredY = top + (item.height() - h) / 2;
    QPoint at;
    switch (m_align) {
    case ST_ALIGN_VERT:
        at.setX(centredX);
        if (hasCaption) {
            at.setY(m_imageOrigin.y());
            caption.setTop(caption.top() + h);
        } else {
            at.setY(centredY);
        }
        break;
    case ST_ALIGN_HORIZ_RIGHT:
        if (hasCaption) {
            // Must come before setLeft, as it reads caption.left(). In the same example it gives
            // 80 - (3 + 16) = 61, and the caption ends at 60 because QRect's right edge is
            // inclusive.
            const int right = caption.left() + caption.width() - (caption.left() + m_imageOrigin.x() + w);
            caption.setLeft(m_imageOrigin.x());
            caption.setRight(right - 1);
            at.setX(width() - m_imageOrigin.x() - w);
        } else {
            at.setX(centredX);
        }
        at.setY(centredY);
        break;
    default:
        if (hasCaption) {
            at.setX(left + m_imageOrigin.x());
            caption.setLeft(caption.left() + m_imageOrigin.x() + w);
        } else {
            at.setX(centredX);
        }
        at.setY(centredY);
        break;
    }
    // PaintText adds the same offset to the caption itself, so image and text move together.
    if (isPressedLook() && !m_checkBox)
        at += m_pressedOffset;
    return QRect(at, image);
}

bool CFlatTipButton::useNormalImage() const
{
    // A check box changes image with its pressed or checked state and ignores the mouse hovering
    // over it.
    if (m_checkBox)
        return !isPressedLook();
    return !m_mouseOnButton && !isPressedLook();
}

void CFlatTipButton::PaintIcon(QPainter& p, bool hasCaption, const QRect& item, QRect& caption)
{
    const QPixmap& icon = (!m_icons[1].isNull() && useNormalImage()) ? m_icons[1] : m_icons[0];
    const QRect at = PlaceImage(hasCaption, item, caption, icon.size());
    if (!isEnabled())
        p.drawImage(at.topLeft(), zel::paint::disabledLook(icon.toImage(), sysColor(COLOR_3DHILIGHT),
                                                           sysColor(COLOR_3DSHADOW)));
    else
        p.drawPixmap(at.topLeft(), icon);
}

void CFlatTipButton::PaintBitmap(QPainter& p, bool hasCaption, const QRect& item, QRect& caption)
{
    const QPixmap& bitmap = (!m_bitmaps[1].isNull() && useNormalImage()) ? m_bitmaps[1] : m_bitmaps[0];
    const QRect at = PlaceImage(hasCaption, item, caption, bitmap.size());
    if (!isEnabled() && m_showDisabledBitmap)
        p.drawImage(at.topLeft(), zel::paint::disabledLook(bitmap.toImage(), sysColor(COLOR_3DHILIGHT),
                                                           sysColor(COLOR_3DSHADOW)));
    else
        p.drawPixmap(at.topLeft(), bitmap);
}

void CFlatTipButton::PaintText(QPainter& p, const QRect&, const QRect& caption)
{
    QRect r = caption;
    if (isPressedLook() && !m_checkBox)
        r.translate(m_pressedOffset);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    p.setFont(font());
    if (!isEnabled()) {
        // The highlight copy goes first, one pixel right and down, so that the shadow copy lies
        // over it and the text looks engraved.
        p.setPen(sysColor(COLOR_3DHILIGHT));
        p.drawText(r.translated(1, 1), flags, text());
        p.setPen(sysColor(COLOR_3DSHADOW));
        p.drawText(r, flags, text());
        return;
    }
    const bool in = m_mouseOnButton || isPressedLook();
    p.setPen(toQColor(m_colors[in ? BTNST_COLOR_FG_IN : BTNST_COLOR_FG_OUT]));
    p.drawText(r, flags, text());
}
