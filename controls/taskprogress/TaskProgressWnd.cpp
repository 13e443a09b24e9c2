/*
 * Shows the progress of a long loop that runs on the GUI thread and lets the user cancel it. The
 * constructor builds and shows the window; the loop then calls SetPos or StepIt, calls
 * PumpMessages so that clicks and repaints get through, and reads IsCancelled. Cancelling only
 * sets a flag and hides the window, so stopping is up to the loop. The flag is never cleared,
 * which makes one object good for one run. The window's place is kept in the profile between runs.
 */
#include "controls/taskprogress/TaskProgressWnd.h"

// Local
#include "platform/registry/Profile.h"

// Qt
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// System
#include <cstdarg>

namespace {

QWidget* mainWindow()
{
    // The window type test leaves out dialogs, tool windows and popups. With no match the caller
    // gets null and the window is placed by the primary screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && !w->inherits("CTaskProgressWnd") && w->windowType() == Qt::Window && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// The parent is kept only as a QPointer and not given to QWidget, so the window is not its child
// and the pointer turns null if the parent is destroyed first.
CTaskProgressWnd::CTaskProgressWnd(QWidget* parent, const QString& title, bool smooth)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pParent(parent)
{
    if (!title.isEmpty())
        m_strTitle = title;
    CreateWnd(m_strTitle, smooth);
}

CTaskProgressWnd::~CTaskProgressWnd()
{
    DestroyWindow();
}

bool CTaskProgressWnd::CreateWnd(const QString& title, bool smooth)
{
    if (m_bCreated)
        return true;
    if (!m_pParent)
        m_pParent = mainWindow();
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::BusyCursor);
    setWindowTitle(title);

    m_pText = new QLabel(this); // owned by the window, as every child here
    m_pText->setObjectName(QStringLiteral("11"));
    // Plain text shows characters such as < and & as they are instead of reading them as markup.
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setWordWrap(false);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("12"));
    m_pBar->setTextVisible(false);
    m_pBar->setRange(m_nLower, m_nUpper);
    Q_UNUSED(smooth); // Qt's bar is always drawn smooth
    m_pCancel = new QPushButton(m_strCancel, this);
    m_pCancel->setObjectName(QStringLiteral("10"));
    connect(m_pCancel, &QPushButton::clicked, this, &CTaskProgressWnd::OnCancel);

    // A text area for a few lines, the bar beside the button below it.
    const QFontMetrics fm(m_pText->font());
    m_pText->setMinimumHeight(fm.height() * m_nTextLines);
    m_pText->setMinimumWidth(1);
    // With the width ignored, a long line is clipped and cannot push against the fixed window
    // width.
    m_pText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_pText);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_pBar, 1);
    row->addWidget(m_pCancel);
    layout->addLayout(row);
    setFixedWidth(390);
    // The size has to be final before RestorePosition(), which centres the window by its own
    // rectangle.
    adjustSize();

    m_bCreated = true;
    if (m_bSavePosition)
        RestorePosition();
    show();
    return true;
}

void CTaskProgressWnd::RestorePosition()
{
    // The default of -1 stands for nothing stored. Negative coordinates are treated the same way,
    // so such a place falls back to centring.
    const int x = zel::profile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("X"), -1);
    const int y = zel::profile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Y"), -1);
    // Only a place on a screen that is there now.
    if (x >= 0 && y >= 0 && QGuiApplication::screenAt(QPoint(x, y))) {
        move(x, y);
        return;
    }
    const QScreen* screen = m_pParent ? m_pParent->screen() : QGuiApplication::primaryScreen();
    const QRect area = m_pParent && m_pParent->isVisible() ? m_pParent->frameGeometry()
                                                           : (screen ? screen->availableGeometry() : QRect());
    // Puts centre on centre: over a 1000 x 800 area at the origin, a 390 x 150 window goes to 499
    // - 194 = 305 and 399 - 74 = 325.
    if (area.isValid())
        move(area.center() - rect().center());
}

void CTaskProgressWnd::StorePosition()
{
    if (!m_bSavePosition || !m_bCreated)
        return;
    // pos() of a top-level window includes its frame, as move() does, so the window does not drift
    // from run to run.
    zel::profile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("X"), pos().x());
    zel::profile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Y"), pos().y());
}

// Returns at once, unlike a dialog's exec(): the caller's loop goes on and input is handled only
// while PumpMessages() runs.
bool CTaskProgressWnd::BeginModal(const QString& title, bool smooth)
{
    if (!m_bCreated && !CreateWnd(title.isEmpty() ? m_strTitle : title, smooth))
        return false;
    // Qt applies the modality when a window is shown, so it shows again.
    hide();
    setWindowModality(Qt::ApplicationModal);
    setEnabled(true);
    show();
    activateWindow();
    m_bModal = true;
    return true;
}

void CTaskProgressWnd::SetRange(int lower, int upper, int step)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nStep = step;
    // The bar's maximum is never below its minimum, while the members keep the values as given;
    // SetPos() then reports 0 percent for an empty or reversed range.
    if (m_pBar)
        m_pBar->setRange(lower, std::max(lower, upper));
}

int CTaskProgressWnd::SetPos(int position)
{
    if (!m_bCreated)
        return m_nPos;
    // Brings a hidden window back, also one hidden by a cancel, so the loop should read
    // IsCancelled() before it moves the bar again.
    Show();
    const int previous = m_nPos;
    m_nPos = position;
    // Rounded to the nearest percent for positions in range: 33 of 0..200 is 16.5 and gives 17.
    // The multiplication is done in double so that large positions cannot overflow it.
    const int percent = m_nUpper > m_nLower
                            ? static_cast<int>(static_cast<double>(position - m_nLower) * 100.0 /
                                                   static_cast<double>(m_nUpper - m_nLower) +
                                               0.5)
                            : 0;
    // The title is set only when the whole percentage changes, which spares the window system an
    // update per step.
    if (percent != m_nPercent) {
        m_nPercent = percent;
        setWindowTitle(QStringLiteral("%1 [%2%]").arg(m_strTitle).arg(percent));
    }
    // Only the bar is clamped; m_nPos and the percentage follow the position as passed.
    m_pBar->setValue(std::clamp(position, m_pBar->minimum(), m_pBar->maximum()));
    return previous;
}

int CTaskProgressWnd::StepIt()
{
    if (!m_bCreated)
        return m_nPos;
    Show();
    // Returns the position before the step: from 40 with a step of 5 the bar goes to 45 and the
    // result is 40.
    return SetPos(m_nPos + m_nStep);
}

void CTaskProgressWnd::FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    SetText(text);
}

void CTaskProgressWnd::SetText(const QString& text)
{
    if (m_bCreated && m_pText)
        m_pText->setText(text);
}

QString CTaskProgressWnd::GetText() const
{
    return m_pText ? m_pText->text() : QString();
}

void CTaskProgressWnd::Show()
{
    if (m_bCreated && !isVisible())
        show();
}

void CTaskProgressWnd::Hide()
{
    if (isVisible())
        hide();
}

bool CTaskProgressWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bPumping) {
        if (event->type() == QEvent::Quit) {
            // Only noted and not swallowed, so Qt still acts on the quit; later PumpMessages()
            // calls return early because of the flag.
            m_bQuitRequested = true;
        } else if (event->type() == QEvent::KeyPress && m_bCancelOnEsc &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            OnCancel();
            // Swallows the key, so the focused widget does not act on it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CTaskProgressWnd::PumpMessages(bool cancelOnEsc)
{
    if (m_bModal && !isActiveWindow())
        activateWindow();
    if (m_bCancelled || m_bQuitRequested)
        return;
    m_bPumping = true;
    m_bCancelOnEsc = cancelOnEsc;
    // On the application object the filter sees events for every widget, so Esc works wherever the
    // focus is. It is installed just for this one pass and leaves other event processing alone.
    qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    m_bPumping = false;
}

void CTaskProgressWnd::OnCancel()
{
    // Stored while the window is still in place; the parent is brought forward only after the
    // window is gone.
    StorePosition();
    m_bCancelled = true;
    Hide();
    if (m_pParent) {
        m_pParent->raise();
        m_pParent->activateWindow();
    }
}

void CTaskProgressWnd::DestroyWindow()
{
    if (!m_bCreated)
        return;
    // Has to come before m_bCreated is cleared, as StorePosition() does nothing without it. The
    // cleared flag also turns the destructor's call into a no-op after an explicit one.
    StorePosition();
    if (m_bModal) {
        m_bModal = false;
        hide();
        setWindowModality(Qt::NonModal);
    }
    hide();
    m_bCreated = false;
}
