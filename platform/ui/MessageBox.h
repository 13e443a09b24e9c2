#pragma once

// Qt
#include <QString>

// System
#include <functional>

class QWidget;
class QDialog;

namespace zel::ui {

// Button sets, icons and answers keep the old numbers, since the system's
// code compares against them.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

enum DialogResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

struct MessageBoxCall
{
    QString text;
    QString caption;
    unsigned flags = 0;
};

// The one message-box call of the program: plain text, never markup.
// Returns the answer as an ID* value. An empty caption shows the
// application's name. Any thread may call it: off the UI thread the box is
// shown on the UI thread, a box with OK alone without waiting (the answer is
// IDOK at once), any other after the user answered.
// The box itself comes from the presenter a program installs
// (platform/ui/WidgetDialogs.h); without one the text goes to standard error
// and the answer is `defaultAnswer(flags)`.
int messageBox(const QString& text, const QString& caption = QString(), unsigned flags = MB_OK,
               QWidget* parent = nullptr);

// Tests replace the box with a handler that records the call and answers.
// An installed handler comes before the presenter.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;
void setMessageBoxHandler(MessageBoxHandler handler);

// What shows a box to the user; called with the caption already filled in.
using MessageBoxPresenter = std::function<int(const MessageBoxCall&, QWidget* parent)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

// The answer of a box nobody can see: No when a Yes/No box defaults to its
// second button, otherwise the first button of its set (OK, Yes, Retry,
// Abort).
int defaultAnswer(unsigned flags);

// Runs a modal dialog and returns its result (IDOK, IDCANCEL or the value
// given to done()). Tests install a handler that fills in the dialog and
// answers it instead of showing it. Without a handler the installed runner
// shows it; without a runner the answer is IDCANCEL.
int runModal(QDialog& dialog);
using DialogHandler = std::function<int(QDialog&)>;
void setDialogHandler(DialogHandler handler);
void setModalRunner(DialogHandler runner);

// Runs `work` on the UI thread and returns its result, for a worker that needs
// the user's answer: the worker waits until it ran. On the UI thread, or
// without an application, it runs at once.
int callOnUiThread(const std::function<int()>& work);

} // namespace zel::ui
