#include "controls/grid/CellTip.h"

// Local
#include "controls/grid/TableCtrl.h"

// Qt
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>

// System
#include <algorithm>

CCellTip::CCellTip(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
}

bool CCellTip::Create(QWidget* parent)
{
    m_pParentWnd = parent;
    return true;
}

void CCellTip::Show(RECT rectTitle, const QString& text, int xoffset, const RECT* hover, const LOGFONT* font,
                    COLORREF textClr, COLORREF backClr)
{
    if (rectTitle.isEmpty() || isVisible() || !m_pParentWnd)
        return;
    m_rectHover = hover ? *hover : rectTitle;
    m_rectHover.right++;
    m_rectHover.bottom++;
    // Nothing shows while the application is not the one the user works
    // in. Which of its widgets holds the keyboard focus does not matter: a
    // window a window manager has just activated may have none yet.
    if (!QApplication::activeWindow())
        return;

    m_text = QStringLiteral(" ") + text + QStringLiteral(" ");
    m_font = font ? zel::draw::toQFont(*font) : m_pParentWnd->font();
    const QFontMetrics fm(m_font);
    const int textWidth = fm.horizontalAdvance(m_text);
    const int titleWidth = rectTitle.right - rectTitle.left;
    const int height = rectTitle.bottom - rectTitle.top;
    // Shown only when the text does not fit the title rectangle.
    if (textWidth + xoffset + xoffset <= titleWidth - xoffset)
        return;
    m_rectTitle = rectTitle;
    m_textColor = textClr == CLR_DEFAULT ? zel::draw::sysColor(COLOR_INFOTEXT) : zel::draw::toQColor(textClr);
    m_backColor = backClr == CLR_DEFAULT ? zel::draw::sysColor(COLOR_INFOBK) : zel::draw::toQColor(backClr);
    QRect place(m_pParentWnd->mapToGlobal(QPoint(rectTitle.left + xoffset, rectTitle.top)),
                QSize(textWidth + xoffset, height));
    // A text wider than the screen is wrapped onto more lines, so all of it
    // stays readable; the tip is kept on the screen.
    m_wrapped = false;
    const QScreen* s = QGuiApplication::screenAt(place.topLeft());
    if (!s)
        s = m_pParentWnd->screen();
    if (s) {
        const QRect area = s->availableGeometry();
        if (place.width() > area.width()) {
            const QRect lines = fm.boundingRect(QRect(0, 0, area.width(), 0), WrapFlags, m_text);
            place.setSize(QSize(area.width(), std::max(height, lines.height() + 2)));
            m_wrapped = true;
        }
        place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
        if (place.bottom() > area.bottom())
            place.moveBottom(std::max(area.top() + place.height() - 1, area.bottom()));
    }
    setGeometry(place);
    show();
    raise();
    update();
}

void CCellTip::Hide()
{
    if (isVisible())
        hide();
}

void CCellTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_backColor);
    p.setFont(m_font);
    p.setPen(m_textColor);
    p.drawText(rect(), m_wrapped ? WrapFlags : Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

void CCellTip::Forward(QEvent::Type type, QMouseEvent* e)
{
    if (!m_pParentWnd)
        return;
    auto* grid = qobject_cast<CTableCtrl*>(m_pParentWnd->parentWidget());
    QWidget* target = grid ? grid->viewport() : m_pParentWnd.data();
    const QPoint local = target->mapFromGlobal(e->globalPosition().toPoint());
    QMouseEvent forwarded(type, QPointF(local), e->globalPosition(), e->button(), e->buttons(), e->modifiers());
    QApplication::sendEvent(target, &forwarded);
}

void CCellTip::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pParentWnd)
        return;
    const QPoint p = m_pParentWnd->mapFromGlobal(e->globalPosition().toPoint());
    if (m_rectHover.contains(p.x(), p.y()))
        return;
    Hide();
    Forward(QEvent::MouseMove, e);
}

bool CCellTip::IsUnderCursor() const
{
    return isVisible() && geometry().contains(QCursor::pos());
}

void CCellTip::HideOffHover(QPoint point)
{
    if (isVisible() && !m_rectHover.contains(point.x(), point.y()))
        Hide();
}

void CCellTip::leaveEvent(QEvent*)
{
    // Off the tip and off the cell it belongs to, the tip goes; back over
    // the cell the grid's own moves take over again.
    if (!m_pParentWnd)
        return;
    HideOffHover(m_pParentWnd->mapFromGlobal(QCursor::pos()));
}

void CCellTip::mousePressEvent(QMouseEvent* e)
{
    Hide();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool dbl = e->button() == Qt::LeftButton && m_lastClick >= 0 &&
                     now - m_lastClick < QApplication::styleHints()->mouseDoubleClickInterval();
    if (e->button() == Qt::LeftButton)
        m_lastClick = now;
    Forward(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, e);
}

void CCellTip::keyPressEvent(QKeyEvent* e)
{
    Hide();
    if (m_pParentWnd)
        QApplication::sendEvent(m_pParentWnd, e);
}
