/*
 * Shows message boxes and dialogs with Qt Widgets once installWidgetDialogs has registered the two
 * functions for it. showBox first gets itself onto the UI thread, by queuing a second call to
 * itself if needed, then turns the flags into buttons, icon and default. One button table works
 * both ways: it adds the buttons and turns the clicked one back into an ID value.
 */
#include "platform/ui/WidgetDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/HandOver.h"

// Qt
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

// System
#include <vector>

namespace zel::ui {

namespace {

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

int showBox(const MessageBoxCall& call, QWidget* parent)
{
    // Widgets live on the UI thread only. A worker's box is shown there: a
    // plain report (OK alone) without holding the worker, whose answer could
    // only be OK; a question waits for the user's answer.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The parent may be destroyed before the queued call runs; the pointer is then null and
        // the box has no parent.
        QPointer<QWidget> owner(parent);
        if ((call.flags & 0xF) == MB_OK) {
            // Captures copies, since the worker moves on at once; the waiting call below can use
            // references.
            queueCall(app, [call, owner] { showBox(call, owner.data()); });
            return IDOK;
        }
        return callOnUiThread([&] { return showBox(call, owner.data()); });
    }

    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(call.text);
    box.setWindowTitle(call.caption);
    switch (call.flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const auto buttons = buttonsFor(call.flags);
    for (const auto& b : buttons)
        box.addButton(b.button);
    // Flags 0x134 mean Yes and No, a warning icon and index 1, so No is the default. An index past
    // the end, as with MB_DEFBUTTON2 on a lone OK, leaves the choice to Qt.
    const int defaultIndex = (call.flags & MB_DEFBUTTON3) ? 2 : (call.flags & MB_DEFBUTTON2) ? 1 : 0;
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
    // Only sets without Cancel get here: OK alone gives IDOK, while Yes/No and Abort/Retry/Ignore
    // give IDCANCEL although they show no such button.
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

int execDialog(QDialog& dialog)
{
    const int r = dialog.exec();
    // Qt's 1 and 0 become IDOK (1) and IDCANCEL (2); another value given to done(), such as 7,
    // passes unchanged.
    return r == QDialog::Accepted ? IDOK : r == QDialog::Rejected ? IDCANCEL : r;
}

} // namespace

void installWidgetDialogs()
{
    setMessageBoxPresenter(showBox);
    setModalRunner(execDialog);
}

} // namespace zel::ui
