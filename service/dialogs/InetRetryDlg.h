#pragma once

#include "core/lock/LockAF.h"

// Qt
#include <QDialog>
#include <QString>

class CLabelProgressCtrl;
class QLabel;

// Asks, when a form POST has used up its attempts, whether to retry or to
// give up. Unanswered, it counts down and chooses Retry by itself, so an
// unattended run keeps trying. Esc leaves the result at None (give up).
// Counted on the dialog lock while it exists, so no auto-fulfilment run
// starts under it.
class CInetRetryDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    enum Result { None = 0, Retry = 1, Abort = 2 };

    explicit CInetRetryDlg(QWidget* parent = nullptr);
    ~CInetRetryDlg() override;

    // Set by the caller before the dialog runs.
    QString m_errorText;
    int m_total = 60000;  // countdown, ms
    int m_period = 1000;  // tick, ms
    int m_remaining = 60000;

    int m_result = None;
    bool m_closedByUser = false;

    // "Less then one second", "%d second" or "%d min %d second".
    static QString RemainingText(int remainingMs);

    // One period of the countdown; the dialog's timer calls it.
    void Tick();

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void start();
    void stop();
    void onRetry();
    void onAbort();
    void closeByUser(int result, const char* logText);
    void showRemaining();

    CLabelProgressCtrl* m_bar = nullptr;
    QLabel* m_message = nullptr;
    int m_timerId = 0;
    bool m_started = false;
};

// The client's retry question answered by this dialog: it runs on the UI
// thread (a worker waits there for the answer) with the given countdown and
// tick; true when it chose Retry. What zunt installs with
// CVelmoraServer::setRetryQuestion.
bool AskRetryWithDialog(const QString& errorText, int delayMs, int periodMs);
