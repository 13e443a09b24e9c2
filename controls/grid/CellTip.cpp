#include "controls/grid/CellTip.h"

// Local
#include "controls/grid/TableCtrl.h"

// Qt
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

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
    // Nothing shows while the application has no focus.
    if (!QApplication::focusWidget())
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
    const QPoint topLeft = m_pParentWnd->mapToGlobal(QPoint(rectTitle.left + xoffset, rectTitle.top));
    setGeometry(QRect(topLeft, QSize(textWidth + xoffset, height)));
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
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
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
