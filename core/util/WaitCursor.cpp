#include "core/util/WaitCursor.h"

// Qt
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace zel::util {

WaitCursor::WaitCursor()
{
    // A headless program (a plain QCoreApplication) has no cursor to change.
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui && QThread::currentThread() == gui->thread()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace zel::util
