#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

// System
#include <condition_variable>
#include <memory>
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
        struct Request
        {
            std::mutex mutex;
            std::condition_variable answered;
            QString text, caption;
            unsigned flags = 0;
            QPointer<QWidget> owner;
            int answer = 0;
        };
        auto request = std::make_shared<Request>();
        {
            std::lock_guard guard(request->mutex);
            request->text = text;
            request->caption = caption;
            request->flags = flags;
            request->owner = parent;
        }
        QMetaObject::invokeMethod(app, [request] {
            std::unique_lock lock(request->mutex);
            const QString text = request->text, caption = request->caption;
            const unsigned flags = request->flags;
            QWidget* owner = request->owner.data();
            lock.unlock();
            const int answer = messageBox(text, caption, flags, owner);
            lock.lock();
            request->answer = answer;
            request->answered.notify_all();
        }, Qt::QueuedConnection);
        if ((flags & 0xF) == MB_OK)
            return IDOK;
        std::unique_lock lock(request->mutex);
        request->answered.wait(lock, [&] { return request->answer != 0; });
        return request->answer;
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

} // namespace zel::ui
