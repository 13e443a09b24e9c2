/*
 * Implements a progress bar that borrows a place in a status bar, and a label that paints itself.
 * Create records the pane's text and inserts the bar; the destructor later uses the same pane
 * number to put text back. The label's paintEvent draws from the public fields, while the blink
 * timer flips the phase and forces a repaint. A left press either opens the label's text as a URL
 * or emits notify, depending on m_bLink.
 */
#include "controls/browse/SmallControls.h"

#include "platform/shell/ShellOps.h"

// Qt
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QUrl>

namespace {

// Panes count from 1, so pane 1 is labels[0]. Pane 0 and numbers past the last label give null,
// which callers must handle. Labels nested inside other widgets are not counted.
QLabel* paneLabel(QStatusBar* bar, int pane)
{
    const QList<QLabel*> labels = bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return pane >= 1 && pane <= labels.size() ? labels[pane - 1] : nullptr;
}

} // namespace

CProgressBar::CProgressBar(QWidget* parent) : QProgressBar(parent) {}

// The first main window found wins, and QMainWindow::statusBar() creates a bar if there is none.
// The search by object name runs only without a main window, and null means neither pass found
// one.
QStatusBar* CProgressBar::mainStatusBar()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top))
            return main->statusBar();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* bar = top->findChild<QStatusBar*>(QStringLiteral("59393")))
            return bar;
    }
    return nullptr;
}

bool CProgressBar::Create(QStatusBar* statusBar, int pane, const QString& message)
{
    if (!statusBar)
        return false;
    m_statusBar = statusBar;
    m_pane = pane;
    m_message = message;
    if (QLabel* label = paneLabel(statusBar, pane))
        m_prevText = label->text();
    else
        m_prevText = statusBar->currentMessage();
    // Reparents the progress bar to the status bar, which then deletes it with its other children.
    statusBar->addWidget(this, 1);
    m_rect = geometry();
    show();
    return true;
}

// m_statusBar is a QPointer, so it is also null once the status bar has been destroyed, and
// nothing is restored then.
CProgressBar::~CProgressBar()
{
    // Only a bar that was put into a pane gives the pane its text back.
    if (!m_statusBar)
        return;
    hide();
    if (m_pane == 0)
        m_statusBar->showMessage(QStringLiteral("For Help, press F1"));
    else if (QLabel* label = paneLabel(m_statusBar, m_pane))
        label->setText(m_prevText);
    m_statusBar->repaint();
}

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent) {}

void CLinkLabel::SetBlink(bool on, int periodMs)
{
    m_nBlinkType = on ? 1 : 0;
    // Each change starts in the visible phase. At 500 ms the text shows for 500 ms, then hides for
    // 500 ms.
    m_bBlinkState = true;
    if (on)
        m_blinkTimer.start(periodMs, this);
    else
        m_blinkTimer.stop();
    update();
}

void CLinkLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Worked out even for a transparent label, because the off phase of the blink takes its text
    // colour from this brush.
    const QBrush background = m_brBackground.style() != Qt::NoBrush
                                  ? m_brBackground
                                  : QBrush(zel::draw::sysColor(COLOR_3DFACE, palette()));
    if (!m_bTransparent)
        painter.fillRect(rect(), background);
    QColor textColour = zel::draw::toQColor(m_crText);
    if (!m_bBlinkState && m_nBlinkType == 1)
        textColour = background.color(); // the text vanishes in the off phase
    painter.setFont(font());

    int flags = 0;
    if (!wordWrap())
        flags |= Qt::TextSingleLine;
    else
        flags |= Qt::TextWordWrap;
    const Qt::Alignment align = alignment();
    flags |= int(align & Qt::AlignHorizontal_Mask);
    if (!text().contains(QLatin1String("\r\n")) && (align & Qt::AlignVCenter))
        flags |= Qt::AlignVCenter;
    else
        flags |= int(align & Qt::AlignVertical_Mask);

    auto draw = [&](const QColor& colour, const QPoint& offset) {
        painter.setPen(colour);
        if (m_bRotation) {
            const QPoint centre = rect().center() + offset;
            painter.drawText(QRect(centre - QPoint(width(), height()), QSize(2 * width(), 2 * height())),
                             Qt::AlignCenter, text());
        } else {
            painter.drawText(rect().translated(offset), flags, text());
        }
    };
    draw(textColour, {});
    // Drawn after the main text, so it covers that text where they overlap: one pixel down and
    // right when raised, up and left otherwise.
    if (m_b3DText && !m_bRotation)
        draw(zel::draw::toQColor(m_cr3DHiliteColor), m_bRaised ? QPoint(1, 1) : QPoint(-1, -1));
}

void CLinkLabel::timerEvent(QTimerEvent* event)
{
    // Timers other than the blink timer belong to QLabel and must reach it.
    if (event->timerId() != m_blinkTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    m_bBlinkState = !m_bBlinkState;
    repaint();
}

void CLinkLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // fromUserInput also accepts text without a scheme, such as a bare host name.
    if (m_bLink)
        zel::shell::openUrl(QUrl::fromUserInput(text())); // a failure is not reported
    else
        emit notify(0x8200);
}

void CLinkLabel::enterEvent(QEnterEvent* event)
{
    if (m_bHasCursor)
        setCursor(m_cursor);
    QLabel::enterEvent(event);
}

void CLinkLabel::changeEvent(QEvent* event)
{
    // A system colour change repaints with the new face colour at once.
    if (event->type() == QEvent::PaletteChange)
        repaint();
    QLabel::changeEvent(event);
}
