/*
 * Shows delayed tooltips for registered areas of an owner widget, driven by the events the owner
 * relays and by two timers. Create has to come first, because tool rectangles are stored in the
 * owner's coordinates. A relayed mouse move picks the current tool and starts the first timer;
 * OnTimer then shows the tip and starts the second timer, which checks whether it has to go.
 * m_current, m_suppressed and m_elapsed carry the state between these steps.
 */
#include "controls/tips/HelpTipCtrl.h"

// Qt
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

using zel::draw::resolve;
using zel::draw::sysColor;

namespace {

// Used for measuring and for painting: with different flags the text would wrap differently from
// the size worked out for it.
constexpr int kDrawFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

// A single button press is not listed, since RelayEvent decides that case by button and cursor
// position.
bool hidesTip(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick: return true;
    default: return false;
    }
}

} // namespace

CHelpTipCtrl::CHelpTipCtrl() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QWidget::setFont(QToolTip::font());
    // Ids start at 1 and the array at 0, so m_timers[0] reports as InitialTimer and m_timers[1] as
    // CheckTimer.
    for (int i = 0; i < 2; ++i)
        connect(&m_timers[i], &QTimer::timeout, this, [this, i] { OnTimer(i + 1); });
}

CHelpTipCtrl::~CHelpTipCtrl() = default;

bool CHelpTipCtrl::Create(QWidget* owner)
{
    if (!owner)
        return false;
    m_owner = owner;
    // Reparenting replaces the window flags, so they are given again; as a plain child the tip
    // would be clipped to the owner.
    setParent(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    resize(10, 10);
    return true;
}

bool CHelpTipCtrl::addTool(QWidget* window, const QString& text, bool callback, const QRect& rect, int id)
{
    if (!window || !m_owner)
        return false;
    auto tool = std::make_unique<CHelpTipInfo>();
    tool->window = window;
    tool->id = id;
    const QRect local = rect.isEmpty() ? window->rect() : rect;
    // mapTo needs an ancestor, so a window outside the owner's branch goes through global
    // coordinates. For a child at (30, 40) in the owner, a rectangle starting at (5, 5) is stored
    // from (35, 45). The stored position does not follow later moves of the window.
    const QPoint topLeft = window == m_owner              ? local.topLeft()
                           : m_owner->isAncestorOf(window) ? window->mapTo(m_owner.data(), local.topLeft())
                                                           : m_owner->mapFromGlobal(window->mapToGlobal(local.topLeft()));
    tool->rect = QRect(topLeft, local.size());
    tool->textCallback = callback;
    tool->text = text;
    // Width and colours are copied from the current defaults, so a later colour setter reaches
    // only tools added after it.
    tool->maxWidth = m_defaultMaxWidth;
    tool->textColour = m_textColour;
    tool->backColour = m_backColour;
    m_tools.push_back(std::move(tool));
    return true;
}

bool CHelpTipCtrl::AddTool(QWidget* window, const QString& text, const QRect& rect, int id)
{
    return addTool(window, text, false, rect, id);
}

bool CHelpTipCtrl::AddCallbackTool(QWidget* window, const QRect& rect, int id)
{
    return addTool(window, QString(), true, rect, id);
}

void CHelpTipCtrl::SetDelayTime(int kind, int ms)
{
    if (kind == TTDT_AUTOPOP)
        m_displayTime = ms;
    else if (kind == TTDT_INITIAL)
        m_initialDelay = ms;
}

// Tools still on the old default follow the new one, which is why the default is overwritten last.
// 0 means no limit.
void CHelpTipCtrl::SetMaxTipWidth(int width)
{
    for (auto& tool : m_tools)
        if (tool->maxWidth == m_defaultMaxWidth)
            tool->maxWidth = width;
    m_defaultMaxWidth = width;
}

void CHelpTipCtrl::SetTipFont(const QFont& font)
{
    // While this is true, changeEvent replaces the font when the application's font changes; a
    // font set by the caller has to survive that.
    m_defaultFont = font == QToolTip::font();
    QWidget::setFont(font);
}

bool CHelpTipCtrl::isTimerActive(int id) const
{
    return id >= 1 && id <= 2 && m_timers[id - 1].isActive();
}

QPoint CHelpTipCtrl::cursorPos() const
{
    return QCursor::pos();
}

QString CHelpTipCtrl::GetToolText(const CHelpTipInfo& tool)
{
    return tool.text;
}

bool CHelpTipCtrl::cursorOverTip() const
{
    return isVisible() && frameGeometry().contains(cursorPos());
}

// widgetAt names the widget under the point, and the first tool whose window is or contains that
// widget settles the answer by its rectangle. The owner itself and widgets outside it give null.
CHelpTipInfo* CHelpTipCtrl::findTool(const QPoint& global) const
{
    if (!m_owner)
        return nullptr;
    QWidget* under = QApplication::widgetAt(global);
    if (!under || under == m_owner || !m_owner->isAncestorOf(under))
        return nullptr;
    const QPoint inOwner = m_owner->mapFromGlobal(global);
    for (const auto& tool : m_tools) {
        if (!tool->window || (tool->window != under && !tool->window->isAncestorOf(under)))
            continue;
        return tool->rect.contains(inOwner) ? tool.get() : nullptr;
    }
    return nullptr;
}

// The current tool is kept but marked as dismissed, so moving on within it does not bring the tip
// back.
void CHelpTipCtrl::HideTip()
{
    hide();
    m_suppressed = true;
}

void CHelpTipCtrl::RelayEvent(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        CHelpTipInfo* tool = findTool(global);
        if (tool) {
            if (tool == m_current || (m_current && cursorOverTip()))
                return;
            m_current = tool;
            m_timers[0].stop();
            m_timers[1].stop();
            hide();
            m_suppressed = false;
            m_timers[0].start(m_initialDelay);
        } else if (m_suppressed) {
            // Without this, entering the dismissed tool again would end at the same-tool test
            // above and no new delay would start.
            m_current = nullptr;
        }
        return;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // A left press on the tip itself is left to mousePressEvent, which switches the text;
            // other buttons dismiss the tip wherever they are pressed.
            if (!cursorOverTip())
                HideTip();
            return;
        }
        HideTip();
        return;
    }
    default:
        if (hidesTip(event->type()))
            HideTip();
        return;
    }
}

// The first timer fires once and hands over to the check timer. With checks 500 ms apart and a
// display time of 5000 ms, m_elapsed reaches the limit at the tenth check, and the tip goes unless
// the cursor rests on it.
void CHelpTipCtrl::OnTimer(int id)
{
    if (id != InitialTimer && id != CheckTimer)
        return;
    QTimer& timer = m_timers[id - 1];
    if (!m_current || m_suppressed) {
        timer.stop();
        HideTip();
        return;
    }
    const QPoint cursor = cursorPos();
    if (id == InitialTimer) {
        timer.stop();
        if (findTool(cursor) != m_current) {
            // Left before the delay ran out: forget the tool, so entering it
            // again starts a new delay.
            m_current = nullptr;
            hide();
            return;
        }
        ShowTip(cursor + m_cursorOffset, false);
        m_elapsed = 0;
        m_timers[1].start(m_checkPeriod);
        return;
    }
    m_elapsed += m_checkPeriod;
    CHelpTipInfo* now = findTool(cursor);
    // Hidden here counts as dismissed, so the tool is forgotten once the
    // mouse is elsewhere and shows again when entered again.
    if (now && now != m_current) {
        timer.stop();
        HideTip();
        return;
    }
    if (now == m_current && m_elapsed < m_displayTime)
        return;
    // Also reached before the time is up when no tool is under the cursor: leaving the tool ends
    // the tip at the next check, unless the mouse went onto the tip.
    if (!cursorOverTip()) {
        timer.stop();
        HideTip();
    }
}

// Lines are measured one by one: the widest gives the width and the heights add up. An empty line
// is measured as a blank, or it would lose its height.
QRect CHelpTipCtrl::MeasureText(const QString& text, int maxWidth) const
{
    const QFontMetrics fm(font());
    const int width = maxWidth > 0 ? maxWidth : 100000;
    int widest = 0;
    int height = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRect r = fm.boundingRect(QRect(0, 0, width, 100000), kDrawFlags, line.isEmpty() ? QStringLiteral(" ") : line);
        widest = std::max(widest, r.width());
        height += r.height();
    }
    return QRect(0, 0, widest, height);
}

// The left edge is corrected after the right, so a tip wider than the screen keeps its beginning
// visible. A tip reaching below the screen goes above the tool's window: with the window's top at
// y 1000 its last row is 999.
QRect CHelpTipCtrl::PlaceTip(const QRect& tip, const QPoint& at) const
{
    QRect r(at, tip.size());
    const QScreen* screen = m_current && m_current->window ? m_current->window->screen() : this->screen();
    if (!screen)
        return r;
    const QRect s = screen->geometry();
    if (r.right() > s.right())
        r.moveRight(s.right());
    if (r.left() < s.left())
        r.moveLeft(s.left());
    if (r.bottom() > s.bottom() && m_current && m_current->window)
        r.moveBottom(m_current->window->mapToGlobal(QPoint(0, 0)).y() - 1);
    return r;
}

void CHelpTipCtrl::ShowTip(const QPoint& at, bool expanded)
{
    if (!m_enabled || !m_current)
        return;
    m_expanded = expanded;
    QString text = m_current->textCallback ? GetToolText(*m_current) : m_current->text;
    // "Size\rSize in bytes" shows "Size" and two blanks when collapsed, and two blanks and "Size
    // in bytes" when expanded. paintEvent draws its mark into those blanks.
    const int cr = text.indexOf(QLatin1Char('\r'));
    m_hasSecondPart = cr >= 0;
    if (m_hasSecondPart)
        text = expanded ? QStringLiteral("  ") + text.mid(cr + 1) : text.left(cr) + QStringLiteral("  ");
    m_shownText = text;
    if (text.isEmpty())
        return;
    const QRect textRect = MeasureText(text, m_current->maxWidth);
    const QRect tip = textRect.marginsAdded(m_margins);
    hide();
    setGeometry(PlaceTip(tip, at));
    show();
}

void CHelpTipCtrl::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Read before ShowTip hides and shows the window, so the focus can go back to the widget that
    // had it.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (m_current && !m_suppressed && m_hasSecondPart)
        ShowTip(pos(), !m_expanded);
    if (focus && focus != this)
        focus->setFocus(Qt::OtherFocusReason);
}

void CHelpTipCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The default font follows the application's tooltip font.
    if (event->type() == QEvent::ApplicationFontChange && m_defaultFont)
        QWidget::setFont(QToolTip::font());
}

void CHelpTipCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor back = m_current ? resolve(m_current->backColour, sysColor(COLOR_INFOBK)) : sysColor(COLOR_INFOBK);
    const QColor fore = m_current ? resolve(m_current->textColour, sysColor(COLOR_INFOTEXT)) : sysColor(COLOR_INFOTEXT);
    p.fillRect(rect(), back);
    p.setPen(Qt::black);
    // drawRect draws its right and bottom lines one pixel past the rectangle's size, so it is
    // shrunk by one to keep them inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect text = rect().marginsRemoved(m_margins);
    p.setFont(font());
    p.setPen(fore);
    p.drawText(text, kDrawFlags, m_shownText);
    if (!m_hasSecondPart)
        return;
    // The expand/collapse mark in the two reserved blanks: pointing down at
    // the end of the short text, up at the start of the long one.
    const QFontMetrics fm(font());
    const int h = fm.height();
    // Blanks 8 pixels wide give a mark of 6; it does not get narrower than 4.
    const int w = std::max(4, fm.horizontalAdvance(QStringLiteral("  ")) - 2);
    const int x = m_expanded ? text.left() : text.right() - w;
    const int y = m_expanded ? text.top() : text.bottom() + 1 - h;
    QPolygon mark;
    if (m_expanded)
        mark << QPoint(x, y + h * 2 / 3) << QPoint(x + w, y + h * 2 / 3) << QPoint(x + w / 2, y + h / 3)
             << QPoint(x, y + h * 2 / 3);
    else
        mark << QPoint(x, y + h / 3) << QPoint(x + w, y + h / 3) << QPoint(x + w / 2, y + h * 2 / 3)
             << QPoint(x, y + h / 3);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(mark);
}
