#pragma once

// Qt
#include <QString>

// System
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// The state machine shared by the three transfer dialogs (thumbnail
// synchronisation, full-size upload over HTTP, over FTP): the state, its
// names, the buttons it shows, whether the dialog may close, and how job
// threads are told to pause or stop.
//
// The state is written on the UI thread only. Job threads read it through
// IsWaitingToStop and IsPaused (an atomic load; a job may see a change one
// chunk late) and wait on the resume event, the one object they wait on.

namespace zel::transfer {

enum UploadState : std::int32_t {
    Stopped = 0,       // nothing runs; Start may be pressed; the dialog may close
    Running = 1,       // at least one upload is under way or being prepared
    Paused = 2,        // uploads wait on the resume event before their next chunk
    WaitingToStop = 3, // a stop was asked for; running uploads end at their next chunk
    WaitingTimer = 4,  // the retry countdown runs
};

// "Stopped", "Running", "Paused", "WaitingToStop", "WaitingTimer"; "" for
// any other value.
QString UploadStateName(int state);

// One button's change: an unset field leaves the button as it is.
struct ButtonSetting
{
    std::optional<QString> text;
    std::optional<bool> enabled;
    bool operator==(const ButtonSetting&) const = default;
};

// What a state does to the three buttons: Start/Stop (1175), Pause/Resume
// (1176) and Close (1).
struct UploadButtons
{
    ButtonSetting startStop;
    ButtonSetting pauseResume;
    ButtonSetting close;
    bool operator==(const UploadButtons&) const = default;
};

// The button table; no value for a state above 4, which changes no control.
std::optional<UploadButtons> UploadButtonsFor(int state);

// Closing is refused while a job is active or the retry timer is set.
bool CanCloseTransferDialog(bool jobActive, bool timerSet);
inline const char* const kCloseRefusedText =
    "There is active upload session or waitable timer. Please stop it, then close.";
inline const char* const kCloseRefusedCaption = "Error";
// Shows the refusal (stop icon) through the program's message box and
// returns false when closing is refused; true when the dialog may close.
bool ConfirmTransferDialogClose(bool jobActive, bool timerSet);

// A manual-reset event: set means "go on", reset means "hold". Created not
// set. Any thread.
class ResumeEvent
{
public:
    void set();
    void reset();
    bool isSet() const;
    // Waits until the event is set, without limit.
    void wait() const;
    // Waits up to `ms`; true when the event is set.
    bool waitFor(int ms) const;

private:
    mutable std::mutex m_lock; // guards m_set
    mutable std::condition_variable m_changed;
    bool m_set = false;
};

// The state of one transfer dialog with its resume event.
class UploadStateHolder
{
public:
    // UI thread.
    void SetState(UploadState state) { m_state.store(state); }
    UploadState State() const { return static_cast<UploadState>(m_state.load()); }
    bool IsStopped() const { return State() == Stopped; }
    // Any thread: asked by every job before each chunk.
    bool IsWaitingToStop() const { return m_state.load() == WaitingToStop; }
    // Any thread: true with the resume event to wait on while paused.
    bool IsPaused(const ResumeEvent*& resume) const;

    // The Pause/Resume and Start/Stop moves that touch the event, UI thread.
    // Pause holds the jobs (Running -> Paused) only when a job is active.
    bool Pause(bool jobActive);
    // Paused -> Running, the jobs go on.
    bool Resume();
    // Running or Paused -> WaitingToStop. The event is set first, so that a
    // paused job wakes to see the stop.
    bool RequestStop();

    ResumeEvent& resumeEvent() { return m_resume; }

private:
    std::atomic<std::int32_t> m_state{Stopped};
    ResumeEvent m_resume;
};

// The retry countdown of the WaitingTimer state, as values; the dialog's
// timer calls Tick once per period.
class RetryCountdown
{
public:
    // Period: Inet_TimerPeriod, below 1 gives 1000. Length: the countdown
    // setting, below 1 gives `defaultLength`.
    void Arm(int periodSetting, int lengthSetting, int defaultLength = 15000);
    // One period less, clamped at 0; true when the countdown reached 0.
    bool Tick();
    void Disarm() { m_armed = false; }

    bool IsArmed() const { return m_armed; }
    int Period() const { return m_period; }
    int Length() const { return m_length; }
    int Remaining() const { return m_remaining; }
    // "ZEL will resume uploading in " + the remaining time.
    QString Text() const { return CountdownText(m_remaining); }

    static QString CountdownText(int remainingMs);

private:
    bool m_armed = false;
    int m_period = 1000;
    int m_length = 15000;
    int m_remaining = 0;
};

// A transfer dialog's phase under way on the UI thread: a press of Start or
// Stop, a retry tick, a worker's answer being applied. A message box such a
// phase shows runs a nested event loop; the transfer counts as busy until
// the phase has returned, so that auto-fulfilment puts its run off instead
// of starting it inside the half-done phase. UI thread only.
class TransferPhase
{
public:
    TransferPhase() { ++s_depth; }
    ~TransferPhase() { --s_depth; }
    TransferPhase(const TransferPhase&) = delete;
    TransferPhase& operator=(const TransferPhase&) = delete;
    static bool Active() { return s_depth > 0; }

private:
    static int s_depth;
};

} // namespace zel::transfer
