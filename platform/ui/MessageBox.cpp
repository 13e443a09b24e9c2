/*
 * Routes message boxes and modal dialogs to the functions installed for them, so this code needs
 * no widgets of its own. Four function slots share one mutex; messageBox and runModal try the
 * handler, then the presenter or runner, then fall back to a fixed answer. callOnUiThread is
 * separate: it queues work to the application's thread and blocks the caller until the result is
 * in.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/HandOver.h"

// Qt
#include <QCoreApplication>
#include <QThread>

// System
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace zel::ui {

namespace {
std::mutex g_mutex;
MessageBoxHandler g_boxHandler;
MessageBoxPresenter g_boxPresenter;
DialogHandler g_dialogHandler;
DialogHandler g_modalRunner;

template <typename T> T current(const T& slot)
{
    // Returns a copy so that the lock is free before the function runs: a box may stay open for
    // long, and a handler that itself calls messageBox or a setter would lock g_mutex twice.
    std::lock_guard guard(g_mutex);
    return slot;
}
} // namespace

void setMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard guard(g_mutex);
    g_boxHandler = std::move(handler);
}

void setMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard guard(g_mutex);
    g_boxPresenter = std::move(presenter);
}

void setDialogHandler(DialogHandler handler)
{
    std::lock_guard guard(g_mutex);
    g_dialogHandler = std::move(handler);
}

void setModalRunner(DialogHandler runner)
{
    std::lock_guard guard(g_mutex);
    g_modalRunner = std::move(runner);
}

int defaultAnswer(unsigned flags)
{
    // The low four bits hold the button set: 0x104 gives 4, MB_YESNO, and the 0x100 bit then makes
    // the answer IDNO.
    switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return (flags & MB_DEFBUTTON2) ? int(IDNO) : int(IDYES);
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int messageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    const QString title = caption.isEmpty() ? QCoreApplication::applicationName() : caption;
    const MessageBoxCall call{text, title, flags};
    if (const auto handler = current(g_boxHandler))
        return handler(call);
    if (const auto presenter = current(g_boxPresenter))
        return presenter(call, parent);
    // A program without widgets: nobody could answer.
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    return defaultAnswer(flags);
}

int runModal(QDialog& dialog)
{
    if (const auto handler = current(g_dialogHandler))
        return handler(dialog);
    if (const auto runner = current(g_modalRunner))
        return runner(dialog);
    return IDCANCEL;
}

int callOnUiThread(const std::function<int()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Queuing from the application's own thread would wait for a call that only this thread can
    // run.
    if (!app || QThread::currentThread() == app->thread())
        return work();
    struct Call
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int result = 0;
    };
    // The call lives on this stack: the UI thread touches it only until it
    // says it has finished, and this thread waits for that.
    Call call;
    queueCall(app, [&call, &work] {
        const int result = work();
        std::lock_guard lock(call.mutex);
        call.result = result;
        call.finished = true;
        // Notified under the lock, so the waiting thread cannot return and destroy the condition
        // variable too early.
        call.done.notify_all();
    });
    std::unique_lock lock(call.mutex);
    // The predicate covers spurious wake-ups and a call that finished before the wait began.
    call.done.wait(lock, [&] { return call.finished; });
    return call.result;
}

} // namespace zel::ui
