// zunt as its main() runs it, with a transfer started by script, for the
// exit test: exit_driver sync|ftp|http <service host> <ftp port>. It starts
// the synchronisation of the first gallery, or its full-size upload over FTP
// or HTTP, prints "started"
// and closes the main window when a line comes on standard input ("term":
// sends itself SIGTERM instead); the exit then runs as zunt's does.

#include "app/ZELApp.h"
#include "core/settings/Settings.h"
#include "core/thread/EndProcess.h"
#include "platform/sys/Signals.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WidgetDialogs.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "ui/frame/MainFrame.h"
#include "ui/view/MainForm.h"
#include "zunt/Dialogs.h"

// Qt
#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

// System
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString host = QString::fromLocal8Bit(argv[2]);
    const int ftpPort = QString::fromLocal8Bit(argv[3]).toInt();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZEL 2.3"));
    zel::ui::installWidgetDialogs();
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& call) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(call.caption), qPrintable(call.text));
        return zel::ui::defaultAnswer(call.flags);
    });
    zel::ui::setDialogHandler([](QDialog&) { return int(zel::ui::IDCANCEL); });
    zel::frame::installMainFrame();
    zel::zunt::installDialogs();
    zel::sys::quitOnTerminationSignals();

    CZELApp zel;
    if (!zel.InitInstance(QApplication::arguments()))
        return 3;

    // The service and FTP server of the test; every request may take a
    // minute before its time-out.
    AppSettings& s = zel.m_Settings;
    s.VelmoraURL = host;
    s.VelmoraUSER = QStringLiteral("studio");
    s.VelmoraPassword = QStringLiteral("secret");
    s.Inet.InetTM_LConnect = s.Inet.InetTM_LSend = s.Inet.InetTM_LRecv = 60000;
    s.Inet.Inet_TimerPeriod = 1000;
    s.Inet.Inet_ShortUserDelay = s.Inet.Inet_FSI_UploadDelay = 600000;
    s.Inet.Inet_FTP_upload = mode == QLatin1String("ftp");
    s.Inet.Inet_FTP_host = QStringLiteral("127.0.0.1");
    s.Inet.Inet_FTP_user = QStringLiteral("zel");
    s.Inet.Inet_FTP_pwd = QStringLiteral("secret");
    s.Inet.Inet_FTP_dir = QStringLiteral("zoziroz");
    s.Inet.Inet_FTP_timeout = 20;
    zel::settings::protectPasswords(s);
    zel.m_pServer->LoadSettings();
    zel.m_pServer->ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId = QStringLiteral("C7001"); });
    zel.m_pServer->SetBaseUrl(host);
    CMainForm::setFtpPortForNewDialogs(ftpPort);

    auto* form = dynamic_cast<CMainForm*>(zel.GetMainForm());
    if (!form)
        return 4;
    QTimer::singleShot(0, [&] {
        zel.SetContentKind(2);
        if (mode == QLatin1String("sync")) {
            form->OpenSyncDialog();
            form->syncDialog()->controller().SelectAllGalleries(true);
            form->syncDialog()->controller().OnStartStop();
        } else if (mode == QLatin1String("ftp")) {
            form->SelectAll();
            form->UploadFullImages();
            form->ftpDialog()->frame().startStopButton()->click();
        } else {
            form->SelectAll();
            form->UploadFullImages();
            form->httpDialog()->frame().startStopButton()->click();
        }
        std::printf("started\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        (void)::read(STDIN_FILENO, line, sizeof line - 1);
        input.setEnabled(false);
        // "term": ended as a logout ends it, the window left open.
        if (std::strncmp(line, "term", 4) == 0)
            ::kill(::getpid(), SIGTERM);
        else
            zel.GetMainFrame()->window()->close();
    });

    // As zunt's main goes on.
    const int code = zel::sys::execUnlessTerminated();
    zel.ExitInstance();
    zel::thread::endProcessIfAbandoned(code);
    return code;
}
