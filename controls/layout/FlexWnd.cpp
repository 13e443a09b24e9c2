/*
 * Moves and stretches a window's controls as it is resized and, in CFlexWndEx, keeps the window's
 * placement in the profile. Attaching records a reference size and installs an event filter;
 * controls registered after that store their designed rectangle and four percentages. A resize
 * reaches Layout through the filter, which works out new rectangles from the designed ones and the
 * growth since the reference size, so rounding errors do not add up. HandleDestroy saves the
 * placement and forgets the controls, which must be registered again after the next attach.
 */
#include "controls/layout/FlexWnd.h"

#include "controls/layout/FlexGripCtrl.h"
#include "core/ui/TitleFit.h"
#include "platform/registry/Profile.h"

// Qt
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// System
#include <algorithm>
#include <climits>

// The window's normal (not maximised or minimised) rectangle: for a
// top-level window its frame position and client size, so that storing and
// restoring it does not creep by the decorations.
QRect zel::layout::normalRect(QWidget* w)
{
    if (!w->isWindow())
        return w->geometry();
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        // normalGeometry() gives the client area's position while pos() gives the frame's, so the
        // frame's offset is taken off. A client area at (108, 130) with an offset of (8, 30) gives
        // (100, 100).
        const QRect g = w->normalGeometry();
        if (g.isValid())
            return QRect(g.topLeft() - (w->geometry().topLeft() - w->pos()), g.size());
    }
    return QRect(w->pos(), w->size());
}

// A rectangle that lies on no screen is moved onto the nearest one.
QRect zel::layout::ontoScreen(const QRect& r)
{
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return r;
    long best = LONG_MAX;
    QRect target;
    for (QScreen* s : screens) {
        const QRect a = s->availableGeometry();
        // Any overlap is enough: a window that is partly off the screen stays where it is.
        if (a.intersects(r))
            return r;
        const long dx = r.center().x() < a.left() ? a.left() - r.center().x()
                        : r.center().x() > a.right() ? r.center().x() - a.right()
                                                     : 0;
        const long dy = r.center().y() < a.top() ? a.top() - r.center().y()
                        : r.center().y() > a.bottom() ? r.center().y() - a.bottom()
                                                      : 0;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            target = a;
        }
    }
    QRect moved = r;
    // QRect::right() is the last column inside, hence the + 1. On a screen from 0 to 1919, a
    // window 800 wide at 2500 moves to 1920 - 800 = 1120. The inner max keeps the bounds of clamp
    // in order when the window is wider than the screen; it then starts at the screen's left edge.
    moved.moveLeft(std::clamp(r.left(), target.left(), std::max(target.left(), target.right() + 1 - r.width())));
    moved.moveTop(std::clamp(r.top(), target.top(), std::max(target.top(), target.bottom() + 1 - r.height())));
    return moved;
}

using zel::layout::normalRect;
using zel::layout::ontoScreen;

namespace {

bool isGone(const QPointer<QWidget>& w)
{
    return w.isNull();
}

void setNormalRect(QWidget* w, const QRect& r)
{
    if (w->isWindow()) {
        // For a top-level window move() places the frame, whereas setGeometry() would place the
        // client area. This matches what normalRect returns, so a stored rectangle comes back to
        // the same spot.
        w->move(r.topLeft());
        w->resize(r.size());
    } else {
        w->setGeometry(r);
    }
}

} // namespace

// ---- Position -------------------------------------------------------------

void CFlexWnd::Position::SetPercents(int left, int top, int right, int bottom)
{
    // The values are narrowed to a signed byte, so a percentage has to lie between -128 and 127.
    percents[0] = static_cast<qint8>(left);
    percents[1] = static_cast<qint8>(top);
    percents[2] = static_cast<qint8>(right);
    percents[3] = static_cast<qint8>(bottom);
}

// Adds to each edge its own percentage of the growth. With a control from 10 to 110 and dx = 50,
// percentages 0 and 100 give 10 to 160 (stretched), 100 and 100 give 60 to 160 (moved), and 50 and
// 50 give 35 to 135.
FlexRect CFlexWnd::Position::CalcRect(const CFlexLayoutInfo& info) const
{
    FlexRect r = rect;
    // C++ integer division truncates toward zero, as the edges must: a
    // shrink of 150 at 1 percent moves by -1, not -2.
    const bool addX = !info.scrollMode || info.dx >= 0;
    const bool addY = !info.scrollMode || info.dy >= 0;
    // Scroll mode shifts the control by the scroll offset. An axis that has shrunk then skips its
    // percentages, so the control keeps its designed extent there.
    if (info.scrollMode) {
        r.left -= info.scrollX;
        r.right -= info.scrollX;
        r.top -= info.scrollY;
        r.bottom -= info.scrollY;
    }
    if (addX) {
        r.left += percents[0] * info.dx / 100;
        r.right += percents[2] * info.dx / 100;
    }
    if (addY) {
        r.top += percents[1] * info.dy / 100;
        r.bottom += percents[3] * info.dy / 100;
    }
    // Too small to be of use: parked out of sight rather than squashed.
    if (r.left + minWidth >= r.right) {
        // With minWidth 40, a control left with 10 to 45 goes to -50 to -10, beyond the parent's
        // left edge. The designed rectangle is untouched, so the control returns once there is
        // room again.
        r.right = -10;
        r.left = -10 - minWidth;
    }
    if (r.top + minHeight >= r.bottom) {
        r.bottom = -10;
        r.top = -10 - minHeight;
    }
    return r;
}

// ---- CFlexWnd -------------------------------------------------------------

CFlexWnd::CFlexWnd(int freedom, int flags) : m_freedom(freedom), m_flags(flags) {}

CFlexWnd::~CFlexWnd()
{
    // A derived StorePosition cannot be reached from this destructor. An owner that wants the
    // placement saved calls HandleDestroy earlier, as the CFlexDialog destructor does.
    HandleDestroy();
}

// Gives the percentages for the two edges of one axis: mode 1 stretches with the window, 2 follows
// the far edge, 3 moves by half the growth, and other values leave both edges fixed.
void CFlexWnd::GetModePercents(int mode, int& first, int& second)
{
    switch (mode) {
    case 1: first = 0, second = 100; break;
    case 2: first = 100, second = 100; break;
    case 3: first = 50, second = 50; break;
    default: first = 0, second = 0; break;
    }
}

QSize CFlexWnd::GetClientSize() const
{
    return m_wnd ? m_wnd->size() : QSize();
}

const CFlexWnd::Position* CFlexWnd::position(QWidget* control) const
{
    // The returned pointer leads into m_positions and must not be kept across adding or removing
    // controls.
    auto it = m_positions.constFind(control);
    return it == m_positions.cend() ? nullptr : &it.value();
}

void CFlexWnd::AttachLayout(QWidget* window)
{
    if (!window)
        return;
    // The window may have been sized while detached (by the window system
    // answering late, or by anyone): its controls were not moved with it.
    AttachLayoutSized(window, window == m_resetWnd ? m_reference : window->size());
}

void CFlexWnd::AttachLayoutSized(QWidget* window, QSize initial)
{
    if (!window)
        return;
    // Moving to another window detaches from the old one first, which stores its position.
    // Attaching the same window again keeps the controls already registered.
    if (m_wnd && m_wnd != window)
        HandleDestroy();
    m_wnd = window;
    m_resetWnd = nullptr;
    // Cleared before OnLayoutMinMaxInfo runs below, which does nothing while the flag is set.
    m_destroyed = false;
    m_reference = initial;
    m_minimum = initial;
    window->installEventFilter(this);

    const int before = GetControlCount();
    if (m_flags & FlagSizeGrip) {
        auto* grip = new CFlexGripCtrl(window); // owned by the window, deleted on detach
        if (grip->Create(window, kGripId)) {
            // Registered for the designed size, which the window need not have now.
            grip->move(initial.width() - grip->width(), initial.height() - grip->height());
            m_grip = grip;
            AddControlByPercent(grip, 100, 100, 100, 100);
            grip->show();
        } else {
            delete grip;
        }
    }
    // The size limits come first so that they apply to the restored size. Restoring may resize a
    // window that is still hidden, for which Qt holds back the resize event; the Layout call after
    // it places the grip without waiting for that event.
    OnLayoutMinMaxInfo();
    RestorePosition();
    if (GetControlCount() != before)
        Layout();
}

// Can be called repeatedly: once m_wnd is null there is nothing left to store or reset. With
// resetToReference the window and its controls go back to their designed geometry, so a dialog
// that is closed and shown again can register its controls from the same starting point.
void CFlexWnd::HandleDestroy(bool resetToReference)
{
    if (m_wnd) {
        // Has to run while m_wnd is still set and before the reset below changes the size and
        // state to be saved.
        StorePosition();
        // Taken off before the resize below, which would otherwise run Layout.
        m_wnd->removeEventFilter(this);
        if (resetToReference) {
            if (m_wnd->isWindow())
                m_wnd->setWindowState(Qt::WindowNoState);
            // The limits are lifted before resizing because Qt would clamp the new size to them.
            m_wnd->setMinimumSize(0, 0);
            m_wnd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            m_wnd->resize(m_reference);
            for (auto it = m_positions.cbegin(); it != m_positions.cend(); ++it)
                it.key()->setGeometry(it.value().rect.toQRect());
            m_resetWnd = m_wnd;
        }
    }
    m_destroyed = true;
    m_wnd = nullptr;
    m_positions.clear();
    delete m_grip.data();
    m_grip = nullptr;
}

// A width or height of zero or less sets no limit in that direction. The size can be given before
// a window is attached: it is kept and applied on attaching.
void CFlexWnd::setMaximumClientSize(QSize size)
{
    m_maximum = size;
    OnLayoutMinMaxInfo();
}

// Fails until a window is attached, so registration follows AttachLayout. Adding a control a
// second time replaces its earlier entry.
bool CFlexWnd::AddControl(QWidget* control, const Position& position, bool moveNow)
{
    if (isGone(m_wnd) || !control)
        return false;
    m_positions.insert(control, position);
    if (moveNow)
        UpdateControlPosition(control);
    return true;
}

bool CFlexWnd::AddControlByPercent(QWidget* control, int left, int top, int right, int bottom, QSize minimum,
                                   bool moveNow)
{
    if (!control)
        return false;
    Position p;
    // The present geometry is taken as the place designed for the reference size. If the window
    // has already grown from 300 to 340, a control at 200 with 100 percent on both sides is moved
    // to 240 by the next layout.
    p.rect = FlexRect::from(control->geometry());
    p.SetPercents(left, top, right, bottom);
    p.minWidth = minimum.isValid() ? minimum.width() : 0;
    p.minHeight = minimum.isValid() ? minimum.height() : 0;
    return AddControl(control, p, moveNow);
}

void CFlexWnd::AddAllControls(int left, int top, int right, int bottom, bool overwrite, bool layoutAfterwards)
{
    if (isGone(m_wnd))
        return;
    bool added = false;
    for (QObject* o : m_wnd->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Child windows such as popups are left out, since they are not positioned inside the
        // client area.
        if (!w || w->isWindow() || (!overwrite && m_positions.contains(w)))
            continue;
        added |= AddControlByPercent(w, left, top, right, bottom, QSize(0, 0), true);
    }
    if (added && layoutAfterwards)
        Layout();
}

void CFlexWnd::RemoveControl(QWidget* control)
{
    m_positions.remove(control);
    if (m_positions.isEmpty())
        m_positions.squeeze();
}

CFlexLayoutInfo CFlexWnd::CreateLayoutInfo() const
{
    CFlexLayoutInfo info;
    if (isGone(m_wnd) || m_wnd->isMinimized())
        return info;
    info.client = m_wnd->size();
    info.reference = m_reference;
    // Negative when the window is smaller than its reference: 400 by 300 shown at 500 by 280 gives
    // dx = 100 and dy = -20.
    info.dx = info.client.width() - m_reference.width();
    info.dy = info.client.height() - m_reference.height();
    info.controlCount = GetControlCount();
    info.scrollMode = m_scrollMode;
    return info;
}

bool CFlexWnd::CalcControlRect(QWidget* control, FlexRect& rect, const CFlexLayoutInfo& info) const
{
    const Position* p = position(control);
    if (!p)
        return false;
    rect = p->CalcRect(info);
    return true;
}

void CFlexWnd::Layout()
{
    if (isGone(m_wnd) || m_positions.isEmpty())
        return;
    const CFlexLayoutInfo info = CreateLayoutInfo();
    if (info.client.isEmpty())
        return;
    // Going through the window's present children leaves out a registered control that has since
    // been given another parent.
    for (QObject* o : m_wnd->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        FlexRect r;
        if (!w || !CalcControlRect(w, r, info))
            continue;
        const QRect target = r.toQRect();
        if (target != w->geometry())
            w->setGeometry(target);
    }
}

void CFlexWnd::UpdateControlPosition(QWidget* control)
{
    if (isGone(m_wnd) || !control)
        return;
    const CFlexLayoutInfo info = CreateLayoutInfo();
    FlexRect r;
    // At the reference size and unscrolled, the control already stands where it was designed to
    // be.
    const bool needed = info.dx != 0 || info.dy != 0 || (info.scrollMode && (info.scrollX || info.scrollY)) ||
                        info.client.isEmpty();
    if (!needed || !CalcControlRect(control, r, info))
        return;
    if (r.toQRect() != control->geometry())
        control->setGeometry(r.toQRect());
}

void CFlexWnd::OnLayoutSize()
{
    if (m_destroyed || isGone(m_wnd) || m_wnd->isMinimized())
        return;
    Layout();
}

// The minimum is the initial client size; an axis the window may not grow
// along gets its maximum equal to its minimum.
void CFlexWnd::OnLayoutMinMaxInfo()
{
    if (m_destroyed || isGone(m_wnd))
        return;
    m_wnd->setMinimumSize(m_minimum);
    const int maxW = !(m_freedom & FreedomHorizontal) ? m_minimum.width()
                     : m_maximum.width() > 0          ? m_maximum.width()
                                                      : QWIDGETSIZE_MAX;
    const int maxH = !(m_freedom & FreedomVertical) ? m_minimum.height()
                     : m_maximum.height() > 0       ? m_maximum.height()
                                                    : QWIDGETSIZE_MAX;
    m_wnd->setMaximumSize(maxW, maxH);
}

void CFlexWnd::OnLayoutParentNotify(QObject* child)
{
    // The child is half destroyed here: it is only compared as a QObject.
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it) {
        if (static_cast<QObject*>(it.key()) == child) {
            // The loop must end here, as the erased iterator cannot be advanced; a control has one
            // entry at most.
            m_positions.erase(it);
            break;
        }
    }
}

bool CFlexWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wnd) {
        switch (event->type()) {
        case QEvent::Resize:
        // A size the window took while minimised is laid out when it comes
        // back, which brings no resize of its own.
        case QEvent::WindowStateChange: OnLayoutSize(); break;
        case QEvent::ChildRemoved: OnLayoutParentNotify(static_cast<QChildEvent*>(event)->child()); break;
        case QEvent::Close:
            // Dialogs detach in done(), which only runs when the close is
            // accepted; other windows detach as they close.
            if (!m_wnd->inherits("QDialog"))
                HandleDestroy();
            break;
        default: break;
        }
    }
    // The base class returns false, so the window still receives the events handled above.
    return QObject::eventFilter(watched, event);
}

// ---- CFlexWndEx -----------------------------------------------------------

CFlexWndEx::CFlexWndEx(int freedom, int flags, const QString& positionName)
    : CFlexWnd(freedom, flags), m_positionName(positionName)
{
}

// Template id 101 names its dialog "ID=0x00000065", which gives "WindowPositions\ID=0x00000065".
QString CFlexWndEx::sectionName() const
{
    QString section = QStringLiteral("WindowPositions");
    if (!section.endsWith(QLatin1Char('\\')))
        section += QLatin1Char('\\');
    return section + m_positionName;
}

bool CFlexWndEx::writeProfileInt(const QString& section, const QString& entry, int value)
{
    return zel::profile::WriteProfileInt(section, entry, value);
}

void CFlexWndEx::RestorePosition()
{
    if (m_positionName.isEmpty() || !window() || zel::profile::registryKey().isEmpty())
        return;
    // The 3 asks for both the window state and the visibility. Without a valid saved placement the
    // window is centred and then grown evenly about its centre: a frame of 400 by 300 gains 40 by
    // 30.
    if (!LoadWindowPlacement(sectionName(), 3)) {
        CenterWindow();
        GrowWindowPercent(10);
    }
}

void CFlexWndEx::StorePosition()
{
    if (m_positionName.isEmpty() || !window() || zel::profile::registryKey().isEmpty())
        return;
    SaveWindowPlacement(sectionName());
}

bool CFlexWndEx::SaveWindowPlacement(const QString& section)
{
    QWidget* w = window();
    if (!w)
        return false;
    const QRect r = normalRect(w);
    // A child's isVisible() is also false while its parent is hidden, so for a child the explicit
    // hidden flag is stored instead.
    const bool visible = w->isWindow() ? w->isVisible() : !w->isHidden();
    // 0 stands for minimised, 1 for maximised and -1 for neither; LoadWindowPlacement reads the
    // same values.
    const int state = w->isMinimized() ? 0 : w->isMaximized() ? 1 : -1;
    // "(valid)" is cleared first and set last, so a save that stops half-way
    // is never taken for a good one.
    return writeProfileInt(section, QStringLiteral("(valid)"), 0) &&
           writeProfileInt(section, QStringLiteral("Left"), r.x()) &&
           writeProfileInt(section, QStringLiteral("Right"), r.x() + r.width()) &&
           writeProfileInt(section, QStringLiteral("Top"), r.y()) &&
           writeProfileInt(section, QStringLiteral("Bottom"), r.y() + r.height()) &&
           writeProfileInt(section, QStringLiteral("Visibility"), visible ? 1 : 0) &&
           writeProfileInt(section, QStringLiteral("State"), state) &&
           writeProfileInt(section, QStringLiteral("(valid)"), 1);
}

// Returns false and leaves the window alone unless "(valid)" is 1. Bit 1 of flags restores the
// maximised or minimised state, bit 2 the visibility. Missing edges default to the window's
// current ones.
bool CFlexWndEx::LoadWindowPlacement(const QString& section, int flags)
{
    using namespace zel::profile;
    QWidget* w = window();
    if (!w || GetProfileInt(section, QStringLiteral("(valid)"), 0) != 1)
        return false;
    const QRect current = normalRect(w);
    const int state = GetProfileInt(section, QStringLiteral("State"), -1);
    int left = GetProfileInt(section, QStringLiteral("Left"), current.x());
    int right = GetProfileInt(section, QStringLiteral("Right"), current.x() + current.width());
    int top = GetProfileInt(section, QStringLiteral("Top"), current.y());
    int bottom = GetProfileInt(section, QStringLiteral("Bottom"), current.y() + current.height());
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);

    QRect r(left, top, right - left, bottom - top);
    // The screen it was saved on may be gone. A child's rectangle is relative to its parent and is
    // not checked against the screens.
    if (w->isWindow())
        r = ontoScreen(r);
    // Set before the state below, so that this is the rectangle a maximised window returns to.
    setNormalRect(w, r);
    // The saved size wins over the widening for the title.
    w->setProperty(zel::ui::kSavedSizeProperty, true);
    if (flags & 1) {
        if (state == 1)
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        else if (state == 0)
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
    }
    if (flags & 2) {
        // A missing entry reads as -1 and changes nothing. For a CFlexDialog, show() comes back
        // through setVisible while OnInitDialog is still running; m_initialised is already set by
        // then, which stops a second initialisation.
        const int visibility = GetProfileInt(section, QStringLiteral("Visibility"), -1);
        if (visibility == 1 && w->isHidden())
            w->show();
        else if (visibility == 0 && !w->isHidden())
            w->hide();
    }
    return true;
}

void CFlexWndEx::CenterWindow()
{
    QWidget* w = window();
    if (!w)
        return;
    const QSize size = w->isWindow() ? w->frameGeometry().size() : w->size();
    QRect around;
    // A child is centred in its parent, a top-level window over its owner's frame if the owner is
    // visible, and otherwise on its screen. A window 400 wide over an owner at 100 that is 1000
    // wide starts at 100 + 600 / 2 = 400.
    if (!w->isWindow()) {
        around = w->parentWidget() ? w->parentWidget()->rect() : QRect();
    } else if (QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
               owner && owner->isVisible()) {
        around = owner->frameGeometry();
    } else if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        around = s->availableGeometry();
    }
    if (around.isNull())
        return;
    QPoint topLeft(around.x() + (around.width() - size.width()) / 2,
                   around.y() + (around.height() - size.height()) / 2);
    if (w->isWindow())
        topLeft = ontoScreen(QRect(topLeft, size)).topLeft();
    w->move(topLeft);
}

bool CFlexWndEx::GrowWindowPercent(int percent)
{
    QWidget* w = window();
    if (!w)
        return false;
    const QSize whole = w->isWindow() ? w->frameGeometry().size() : w->size();
    return GrowWindow(whole.width() * percent / 100, whole.height() * percent / 100);
}

// Adds ex to the width and ey to the height, half on each side; an odd pixel goes right or down,
// so ex = 5 moves the left edge by 2 and the right by 3. Negative amounts shrink, and a result
// without width or height is refused with the window unchanged.
bool CFlexWndEx::GrowWindow(int ex, int ey)
{
    QWidget* w = window();
    if (!w)
        return false;
    FlexRect r = FlexRect::from(normalRect(w));
    r.left -= ex / 2;
    r.right += (ex + 1) / 2;
    r.top -= ey / 2;
    r.bottom += (ey + 1) / 2;
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    setNormalRect(w, r.toQRect());
    return true;
}
