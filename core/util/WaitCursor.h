#pragma once

namespace zel::util {

// Shows the wait cursor for its lifetime when it runs on the user-interface
// thread of a GUI application; elsewhere (worker threads, tests without a GUI
// application) it does nothing.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown = false;
};

} // namespace zel::util
