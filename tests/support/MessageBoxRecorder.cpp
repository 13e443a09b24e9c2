/*
 * Installs handlers that answer message boxes and dialogs in place of a user. Each box is recorded
 * first, then a pending action runs, and only then is the answer taken from the script or, if that
 * is empty, from the box's first button. The destructors install handlers that no longer refer to
 * the object.
 */
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QStringList>

// System
#include <utility>

namespace zel::test {

using namespace zel::ui;

namespace {
int firstButton(unsigned flags)
{
    // The low four bits pick the button set; icon flags lie above them.
    switch (flags & 0xF) {
    case MB_OKCANCEL: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}
} // namespace

MessageBoxRecorder::MessageBoxRecorder()
{
    setMessageBoxHandler([this](const MessageBoxCall& call) {
        m_calls.push_back(call);
        // Emptied before it runs, so a box raised by the action doesn't start it again.
        if (auto action = std::exchange(m_whileShown, nullptr))
            action();
        if (m_answers.empty())
            return firstButton(call.flags);
        const int id = m_answers.front();
        m_answers.pop_front();
        return id;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Anything shown after the recorder is gone would block a headless run.
    setMessageBoxHandler([](const MessageBoxCall& call) { return firstButton(call.flags); });
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList out;
    for (const auto& c : m_calls)
        out << c.text;
    return out;
}

DialogAnswerer::DialogAnswerer(DialogHandler handler)
{
    setDialogHandler(std::move(handler));
}

DialogAnswerer::~DialogAnswerer()
{
    setDialogHandler([](QDialog&) { return IDCANCEL; });
}

} // namespace zel::test
