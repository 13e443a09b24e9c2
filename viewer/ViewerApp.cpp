/*
 * Runs the log viewer as a single instance: names are set first, then the gate is asked, and only
 * then is the dialog built, initialised and shown.
 */
#include "viewer/ViewerApp.h"

// Local
#include "core/instance/InstanceGate.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/ipc/ViewerStart.h"
#include "platform/registry/Profile.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QCoreApplication>
#include <QWidget>

int ZELLogViewerApp::InitInstance()
{
    const QString name = QString::fromLatin1(kApplicationName);
    QCoreApplication::setApplicationName(name);
    zel::profile::setApplication(QString::fromLatin1(kRegistryKey), name);
    CInstanceGate gate(name);
    if (gate.FindRunningInstance())
        return 0;
    CLogViewerDlg dialog;
    dialog.ensureInitialised();
    ApplyStartState(dialog);
    gate.RegisterThisInstance(&dialog);
    // A false result does not end the run: the dialog still opens and can show log files.
    dialog.StartListening(zel::ipc::logViewerSocketPath());
    dialog.exec();
    return 0;
}

void ZELLogViewerApp::ApplyStartState(QWidget& dialog)
{
    const char* name = zel::ipc::kViewerStartMinimised;
    // Only presence counts, so an empty value also minimises.
    if (!qEnvironmentVariableIsSet(name))
        return;
    qunsetenv(name); // for this start only
    // OR keeps the dialog's other state flags, such as maximised.
    dialog.setWindowState(dialog.windowState() | Qt::WindowMinimized);
}
