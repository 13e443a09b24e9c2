// The single-instance check across processes: a second zunt ends at once and
// the first brings its window to the front; a socket left by a crash stops
// nobody.

#include "core/instance/InstanceGate.h"
#include "platform/ipc/SocketPaths.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWidget>

// Test
#include <gtest/gtest.h>

// System
#include <unistd.h>

TEST(InstanceGate, StaleSocketFromACrashDoesNotStopTheStart)
{
    CInstanceGate gate(QStringLiteral("Crashed App"));
    // A socket file nobody listens on any more.
    const QByteArray path = QFile::encodeName(zel::ipc::instanceSocketPath(QStringLiteral("Crashed App")));
    const int fd = zel::test::bindLocalSocket(QFile::decodeName(path));
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    EXPECT_FALSE(gate.FindRunningInstance());
    QWidget window;
    EXPECT_TRUE(gate.RegisterThisInstance(&window));
    EXPECT_TRUE(zel::ipc::isListening(QFile::decodeName(path)));
}

TEST(InstanceGate, SecondZuntEndsAndTheFirstComesToTheFront)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("HALDORIN"));
    window.showMinimized();
    CInstanceGate gate(QStringLiteral("ZEL 2.3"));
    ASSERT_FALSE(gate.FindRunningInstance());
    ASSERT_TRUE(gate.RegisterThisInstance(&window));
    int requests = 0;
    CInstanceGate::setActivationObserver([&] { ++requests; });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZEL_REGISTRY_DIR"), zel::test::TestEnvironment::freshRegistry());
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZUNT_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted());
    // The first instance answers from its event loop while the second waits.
    QElapsedTimer timer;
    timer.start();
    while (second.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(second.state(), QProcess::NotRunning) << second.readAllStandardError().constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("One instance of Haldorin is already running."));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(window.isMinimized());
    CInstanceGate::setActivationObserver({});
}
