// zunt: the gallery manager's program.

// Local
#include "app/ZELApp.h"
#include "core/thread/EndProcess.h"
#include "core/ui/FrameBitmaps.h"
#include "platform/sys/Signals.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WidgetDialogs.h"
#include "ui/frame/MainFrame.h"
#include "zunt/Dialogs.h"

// Qt
#include <QApplication>
#include <QIcon>
#include <QStringList>

// System
#include <cstdio>
#include <cstdlib>

namespace {

bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// ZEL_UNATTENDED=1 (scripts, tests): message boxes are written to standard
// error and answered with their default button instead of waiting for a user;
// dialogs are cancelled.
void installUnattendedAnswers()
{
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& call) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(call.caption), qPrintable(call.text));
        return zel::ui::defaultAnswer(call.flags);
    });
    zel::ui::setDialogHandler([](QDialog&) { return int(zel::ui::IDCANCEL); });
}

} // namespace

int main(int argc, char** argv)
{
    // The registration switches open no window, so an installer may run them
    // without a display: nothing is drawn and any message goes to standard
    // error.
    bool unattended = qEnvironmentVariableIntValue("ZEL_UNATTENDED") == 1;
    if (!haveDisplay()) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (CZELApp::RegistrationSwitch(arguments) == CZELApp::Switch::None) {
            std::fprintf(stderr, "zunt: no graphical display to open a window on (DISPLAY is not set).\n");
            return EXIT_FAILURE;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        unattended = true;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZEL 2.3"));
    // Every window of the program, the transfer dialogs among them, shows it.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(zel::ui::detail::drawApplicationIcon(size));
    QApplication::setWindowIcon(icon);
    zel::ui::installWidgetDialogs();
    if (unattended)
        installUnattendedAnswers();
    // The desktop's main frame; tests that want none keep MainFrameStandIn.
    zel::frame::installMainFrame();
    zel::zunt::installDialogs();

    // Logout and shutdown end the program through its own shutdown, so the
    // log and the stores are closed as on a normal exit.
    zel::sys::quitOnTerminationSignals();
    CZELApp zel;
    if (!zel.InitInstance(QApplication::arguments()))
        return EXIT_SUCCESS;
    const int code = zel::sys::execUnlessTerminated();
    zel.ExitInstance();
    // A worker that did not stop within its time-out was given up: the
    // process ends here, its log already closed.
    zel::thread::endProcessIfAbandoned(code);
    return code;
}
