#pragma once

// Qt
#include <QApplication>
#include <QThread>

// The wait cursor while a request blocks the user-interface thread; worker
// threads have no cursor to change.
class RequestWaitCursor
{
public:
    RequestWaitCursor()
        : m_active(qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                   QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_active)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~RequestWaitCursor()
    {
        if (m_active)
            QApplication::restoreOverrideCursor();
    }
    RequestWaitCursor(const RequestWaitCursor&) = delete;
    RequestWaitCursor& operator=(const RequestWaitCursor&) = delete;

private:
    bool m_active;
};
