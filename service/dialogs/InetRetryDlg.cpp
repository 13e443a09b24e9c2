/*
 * Shows an error with a draining bar and turns a click, or the end of the countdown, into a choice
 * between retrying and giving up. AskRetryWithDialog fills the public fields, runs the dialog
 * modally and reads m_result afterwards. The first showing starts a timer, and its ticks lower
 * m_remaining until it reaches zero. The buttons and the timer all finish through accept(), so
 * m_result carries the choice and the dialog code does not.
 */
#include "service/dialogs/InetRetryDlg.h"

#include "controls/progress/LabelProgressCtrl.h"
#include "core/trace/Trace.h"
#include "core/ui/SkinHost.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "platform/ui/MessageBox.h"
#include "service/client/ServiceText.h"

// Qt
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {
constexpr const char* Group = "Velmora";
constexpr const char* Who = "Retry dialog";
} // namespace

CInetRetryDlg::CInetRetryDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("489");
    setWindowTitle("Internet Error.");
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel("You can retry or abort connection, or ZEL will automatically retry in :", this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    m_bar = new CLabelProgressCtrl(this);
    m_bar->setObjectName("1177");
    m_bar->setMinimumSize(260, 20);
    layout->addWidget(m_bar);
    m_message = new QLabel("Error msg...", this);
    m_message->setObjectName("1264");
    // The error text comes from the service: never read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    auto* retry = new QPushButton("Retry", this);
    retry->setObjectName("1189");
    auto* abort = new QPushButton("Abort", this);
    abort->setObjectName("1263");
    buttons->addStretch();
    buttons->addWidget(retry);
    buttons->addWidget(abort);
    layout->addLayout(buttons);
    connect(retry, &QPushButton::clicked, this, &CInetRetryDlg::onRetry);
    connect(abort, &QPushButton::clicked, this, &CInetRetryDlg::onAbort);
}

CInetRetryDlg::~CInetRetryDlg() = default;

// Whole seconds, rounded down: 999 ms gives the "less than" text, 59,999 ms gives 59 seconds, and
// 90,500 ms gives "1 min 30 second".
QString CInetRetryDlg::RemainingText(int remainingMs)
{
    const int s = remainingMs / 1000;
    if (s == 0)
        return "Less then one second";
    if (s < 60)
        return QString("%1 second").arg(s);
    return QString("%1 min %2 second").arg(s / 60).arg(s % 60);
}

void CInetRetryDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps a later showing from starting a second
    // timer.
    if (!m_started)
        start();
}

void CInetRetryDlg::start()
{
    m_started = true;
    if (SkinDialogForm(this))
        SkinDialogControls(this);
    m_message->setText(m_errorText);
    // With a period of zero Tick would subtract nothing and the countdown would never end.
    if (m_period < 1)
        m_period = 1000;
    m_timerId = startTimer(m_period);
    m_bar->EnableText(true);
    // The full 32-bit range: a countdown longer than 65535 ms must not wrap.
    m_bar->SetRange32(0, m_total);
    m_bar->SetPos(m_total);
    showRemaining();
    WriteTrace('I', zel::trace::level(), Group, "%s: Wait %s msec", Who,
               FormatSignedThousands(m_total).toUtf8().constData());
}

void CInetRetryDlg::stop()
{
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void CInetRetryDlg::showRemaining()
{
    m_bar->SetWindowText(RemainingText(m_remaining));
}

void CInetRetryDlg::timerEvent(QTimerEvent* event)
{
    // Only the countdown's own timer may reach Tick; timers of the base class go on to it.
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QDialog::timerEvent(event);
        return;
    }
    Tick();
}

void CInetRetryDlg::Tick()
{
    if (m_remaining > 0) {
        // The last step may be shorter than a period: 2500 ms with a 1000 ms tick runs 1500, 500,
        // 0, so the retry comes at about 3000 ms.
        m_remaining = std::max(0, m_remaining - m_period);
        m_bar->SetPos(m_remaining);
        showRemaining();
    }
    // Tested after the subtraction, so the tick that reaches zero also closes the dialog. A delay
    // of zero or less closes on the first tick.
    if (m_remaining <= 0) {
        stop();
        m_closedByUser = false;
        m_result = Retry;
        WriteTrace('I', zel::trace::level(), Group, "%s: RETRY by timer", Who);
        accept();
    }
}

void CInetRetryDlg::closeByUser(int result, const char* logText)
{
    WriteTrace('I', zel::trace::level(), Group, "%s: %s", Who, logText);
    // The timer ends before the answer is stored, so no later tick can replace an Abort with
    // Retry.
    stop();
    m_result = result;
    m_closedByUser = true;
    accept();
}

void CInetRetryDlg::onRetry() { closeByUser(Retry, "User clicked RETRY"); }
void CInetRetryDlg::onAbort() { closeByUser(Abort, "User clicked ABORT"); }

bool AskRetryWithDialog(const QString& errorText, int delayMs, int periodMs)
{
    return zel::ui::callOnUiThread([&] {
        CInetRetryDlg dialog;
        dialog.m_errorText = errorText;
        dialog.m_total = delayMs;
        dialog.m_period = periodMs;
        // Set along with m_total, because start() does not derive one from the other; different
        // values would start the text and the bar apart.
        dialog.m_remaining = delayMs;
        zel::ui::runModal(dialog);
        return dialog.m_result;
    }) == CInetRetryDlg::Retry;
}
