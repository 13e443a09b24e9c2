/*
 * Maps each upload state to its name and button changes, moves a job between running, paused and
 * stopping, and counts down to a retry. The state is an atomic value and the pause a separate
 * event, so the order in which a move touches the two decides what a job thread sees. The
 * countdown keeps no clock; its caller's ticks drive it.
 */
#include "service/transfer/UploadState.h"

#include "platform/ui/MessageBox.h"

// System
#include <algorithm>
#include <chrono>

namespace zel::transfer {

QString UploadStateName(int state)
{
    switch (state) {
    case Stopped: return QStringLiteral("Stopped");
    case Running: return QStringLiteral("Running");
    case Paused: return QStringLiteral("Paused");
    case WaitingToStop: return QStringLiteral("WaitingToStop");
    case WaitingTimer: return QStringLiteral("WaitingTimer");
    default: return QString();
    }
}

std::optional<UploadButtons> UploadButtonsFor(int state)
{
    const QString start = QStringLiteral("Start"), stop = QStringLiteral("Stop"), wait = QStringLiteral("Wait");
    const QString pause = QStringLiteral("Pause"), resume = QStringLiteral("Resume");
    switch (state) {
    case Stopped: return UploadButtons{{start, true}, {pause, false}, {std::nullopt, true}};
    case Running: return UploadButtons{{stop, true}, {pause, true}, {std::nullopt, false}};
    // Start/Stop keeps both its text and its enabled flag here, so after Running it still reads
    // Stop and can end a paused job.
    case Paused: return UploadButtons{{std::nullopt, std::nullopt}, {resume, true}, {std::nullopt, false}};
    case WaitingToStop: return UploadButtons{{wait, false}, {std::nullopt, false}, {std::nullopt, false}};
    case WaitingTimer: return UploadButtons{{stop, true}, {std::nullopt, false}, {std::nullopt, false}};
    default: return std::nullopt;
    }
}

bool CanCloseTransferDialog(bool jobActive, bool timerSet) { return !jobActive && !timerSet; }

bool ConfirmTransferDialogClose(bool jobActive, bool timerSet)
{
    if (CanCloseTransferDialog(jobActive, timerSet))
        return true;
    zel::ui::messageBox(kCloseRefusedText, kCloseRefusedCaption, zel::ui::MB_OK | zel::ui::MB_ICONSTOP);
    return false;
}

void ResumeEvent::set()
{
    {
        std::lock_guard guard(m_lock);
        m_set = true;
    }
    m_changed.notify_all();
}

void ResumeEvent::reset()
{
    std::lock_guard guard(m_lock);
    m_set = false;
}

bool ResumeEvent::isSet() const
{
    std::lock_guard guard(m_lock);
    return m_set;
}

void ResumeEvent::wait() const
{
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_set; });
}

bool ResumeEvent::waitFor(int ms) const
{
    std::unique_lock guard(m_lock);
    // A negative time counts as 0, which only tests the event; the predicate keeps a spurious
    // wake-up from ending the wait early.
    return m_changed.wait_for(guard, std::chrono::milliseconds(std::max(0, ms)), [this] { return m_set; });
}

bool UploadStateHolder::IsPaused(const ResumeEvent*& resume) const
{
    if (m_state.load() != Paused)
        return false;
    resume = &m_resume;
    return true;
}

bool UploadStateHolder::Pause(bool jobActive)
{
    const UploadState s = State();
    if ((s != Running && s != Stopped) || !jobActive)
        return false;
    // Reset before the state changes: a job that saw Paused with the event still set would pass
    // straight through its wait.
    m_resume.reset();
    SetState(Paused);
    return true;
}

bool UploadStateHolder::Resume()
{
    if (State() != Paused)
        return false;
    m_resume.set();
    SetState(Running);
    return true;
}

bool UploadStateHolder::RequestStop()
{
    const UploadState s = State();
    if (s != Running && s != Paused)
        return false;
    // The state first: a paused job that wakes reads it at once and must
    // see the stop, not the pause it slept in.
    SetState(WaitingToStop);
    if (s == Paused)
        m_resume.set();
    return true;
}

void RetryCountdown::Arm(int periodSetting, int lengthSetting, int defaultLength)
{
    m_period = periodSetting < 1 ? 1000 : periodSetting;
    m_length = lengthSetting < 1 ? defaultLength : lengthSetting;
    m_remaining = m_length;
    m_armed = true;
}

bool RetryCountdown::Tick()
{
    if (!m_armed)
        return false;
    // With 10000 ms left and a period of 4000, the ticks leave 6000, 2000 and 0, and the third
    // returns true; later ticks do too until Disarm or Arm.
    m_remaining = std::max(0, m_remaining - m_period);
    return m_remaining == 0;
}

QString RetryCountdown::CountdownText(int remainingMs)
{
    // Whole seconds, rounded down: 75500 ms gives 75 and reads "1 min 15 second", while 999 ms
    // gives 0.
    const int s = std::max(0, remainingMs) / 1000;
    QString tail;
    if (s == 0)
        tail = QStringLiteral("less then one second");
    else if (s < 60)
        tail = QString::asprintf("%d second", s);
    else
        tail = QString::asprintf("%d min %d second", s / 60, s % 60);
    return QStringLiteral("ZEL will resume uploading in ") + tail;
}

// A count, not a flag, so that a phase nested in another's message box does not end the outer one.
int TransferPhase::s_depth = 0;

} // namespace zel::transfer
