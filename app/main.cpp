// Qt
#include <QApplication>
#include <QMainWindow>

// System
#include <cstdio>
#include <cstdlib>

namespace {
bool haveDisplay()
{
    // Naming a Qt platform is enough, so QT_QPA_PLATFORM=offscreen passes on a machine without a
    // display server.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
} // namespace

int main(int argc, char** argv)
{
    // Must run before QApplication is constructed: without a usable display Qt aborts there,
    // before any exit status could be returned.
    if (!haveDisplay()) {
        std::fprintf(stderr, "zunt: no graphical display to open a window on (DISPLAY is not set).\n");
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZEL 2.3"));
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("HALDORIN"));
    frame.resize(1024, 700);
    frame.show();
    return app.exec();
}
