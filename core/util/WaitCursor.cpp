#include "core/util/WaitCursor.h"

// Qt
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace zel::util {

WaitCursor::WaitCursor()
{
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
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
