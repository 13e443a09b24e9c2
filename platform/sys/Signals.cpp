/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit of the Qt event loop. The handler writes
 * one byte to a socket pair, and a notifier on the other end sets a flag and calls exit. The flag
 * is needed because exit has no effect on a main loop that has not started; execUnlessTerminated
 * checks it first.
 */
#include "platform/sys/Signals.h"

// Qt
#include <QCoreApplication>
#include <QSocketNotifier>

// System
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::sys {

namespace {

// The handler may only write to a descriptor; the event loop reads the
// other end and quits from there.
int g_wakeFds[2] = {-1, -1};
bool g_terminationRequested = false;

void onSignal(int)
{
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    // A full socket may refuse the byte: those already waiting wake the notifier.
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_wakeFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakeFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wakeFds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        while (::read(g_wakeFds[1], buffer, sizeof buffer) > 0) {
        }
        g_terminationRequested = true;
        QCoreApplication::exit(0);
    });
    // The handlers go in last, when both descriptors are open.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int execUnlessTerminated()
{
    if (g_terminationRequested)
        return 0;
    return QCoreApplication::exec();
}

} // namespace zel::sys
