#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

// System
#include <condition_variable>
#include <mutex>

namespace zel::ui {

namespace {
std::mutex g_mutex;
MessageBoxHandler g_boxHandler;
DialogHandler g_dialogHandler;

struct ButtonMap
{
    QMessageBox::StandardButton button;
    int id;
};

std::vector<ButtonMap> buttonsFor(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}
} // namespace

void setMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard guard(g_mutex);
    g_boxHandler = std::move(handler);
}

void setDialogHandler(DialogHandler handler)
{
    std::lock_guard guard(g_mutex);
    g_dialogHandler = std::move(handler);
}

int messageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    MessageBoxHandler handler;
    {
        std::lock_guard guard(g_mutex);
        handler = g_boxHandler;
    }
    const QString title = caption.isEmpty() ? QApplication::applicationName() : caption;
    if (handler)
        return handler(MessageBoxCall{text, title, flags});

    // Widgets live on the UI thread only. A worker's box is shown there: a
    // plain report (OK alone) without holding the worker, whose answer could
    // only be OK; a question waits for the user's answer.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QPointer<QWidget> owner(parent);
        if ((flags & 0xF) == MB_OK) {
            QMetaObject::invokeMethod(app, [text, caption, flags, owner] {
                messageBox(text, caption, flags, owner.data());
            }, Qt::QueuedConnection);
            return IDOK;
        }
        return callOnUiThread([&] { return messageBox(text, caption, flags, owner.data()); });
    }

    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title);
    switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const auto buttons = buttonsFor(flags);
    for (const auto& b : buttons)
        box.addButton(b.button);
    const int defaultIndex = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex < static_cast<int>(buttons.size()))
        box.setDefaultButton(buttons[defaultIndex].button);
    const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& b : buttons)
        if (b.button == chosen)
            return b.id;
    // Closed without a button: the old boxes answered Cancel, or OK when alone.
    for (const auto& b : buttons)
        if (b.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

int runModal(QDialog& dialog)
{
    DialogHandler handler;
    {
        std::lock_guard guard(g_mutex);
        handler = g_dialogHandler;
    }
    if (handler)
        return handler(dialog);
    const int r = dialog.exec();
    return r == QDialog::Accepted ? IDOK : r == QDialog::Rejected ? IDCANCEL : r;
}

int callOnUiThread(const std::function<int()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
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
    QMetaObject::invokeMethod(app, [&call, &work] {
        const int result = work();
        std::lock_guard lock(call.mutex);
        call.result = result;
        call.finished = true;
        call.done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(call.mutex);
    call.done.wait(lock, [&] { return call.finished; });
    return call.result;
}

} // namespace zel::ui
