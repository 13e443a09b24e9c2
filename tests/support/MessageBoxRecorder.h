#pragma once

#include "platform/ui/MessageBox.h"

// Qt
#include <QList>

// System
#include <deque>
#include <functional>

namespace zel::test {

// Records every message box and answers with scripted buttons (IDOK, or the
// first button of the set, when the script is empty). Installed for its
// lifetime; the previous handler is not restored, the test main's is.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();

    void answer(int id) { m_answers.push_back(id); }
    // Runs `action` while the next box is shown, before it is answered (what
    // the program may do meanwhile: a timer, the folder monitor).
    void whileNextShown(std::function<void()> action) { m_whileShown = std::move(action); }
    const QList<zel::ui::MessageBoxCall>& calls() const { return m_calls; }
    QStringList texts() const;
    void clear() { m_calls.clear(); }

private:
    QList<zel::ui::MessageBoxCall> m_calls;
    std::deque<int> m_answers;
    std::function<void()> m_whileShown;
};

// Answers modal dialogs with a function for its lifetime.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(zel::ui::DialogHandler handler);
    ~DialogAnswerer();
};

} // namespace zel::test
