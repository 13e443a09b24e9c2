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
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

// Test
#include <gtest/gtest.h>

// System
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The next line a child writes, waited for with a bound.
QByteArray nextLine(QProcess& process)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < 60000)
        if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
            break;
    return process.readLine().trimmed();
}

// The program and its arguments, run with `folder` bind-mounted read-only
// over itself in a mount namespace of its own: a read-only mount made
// without privileges, which root's rights don't see through as they do
// through a folder's mode.
QStringList readOnlyRun(const QString& folder, const QString& program, const QStringList& arguments)
{
    return QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && "
                                      "exec \"$@\""),
                       folder, program} +
           arguments;
}

// Whether this machine lets a test make such a mount.
bool readOnlyMountsWork()
{
    zel::test::TempFolder folder;
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                readOnlyRun(folder.path(), QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("! touch \"$0/probe\" 2>/dev/null"), folder.path()}));
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

const char kNoReadOnlyMounts[] = "no unprivileged read-only mount on this machine (unshare -rm)";

} // namespace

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

TEST(InstanceGate, AStartTurnedAwayByTheLockFileLeavesTheFolderToItsHolder)
{
    // Another start holds the settings folder's lock file and is about to
    // lock the folder itself: a start turned away by the file must not take
    // the folder in between, or both are turned away and nobody starts.
    zel::test::TempFolder settings;
    const QString name = QStringLiteral("Gated App");
    const int file = zel::ipc::tryLockFile(settings.file(QStringLiteral(".InstanceGateMap_Gated App.lock")));
    ASSERT_GE(file, 0);
    CInstanceGate later(name, settings.path());
    EXPECT_TRUE(later.FindRunningInstance());
    const int folder = zel::ipc::tryLockFolder(settings.path());
    EXPECT_GE(folder, 0) << "the start turned away holds the folder";
    if (folder >= 0)
        ::close(folder);
    ::close(file);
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

TEST(InstanceGate, StartsReleasedAtOneInstantLeaveOneInstance)
{
    // A launcher clicked twice, a session restore: the starts reach the gate
    // within a fraction of a millisecond of each other.
    constexpr int kStarts = 16;
    zel::test::TempFolder folder;
    const QString release = folder.path() + QStringLiteral("/release");
    QFile flag(release);
    ASSERT_TRUE(flag.open(QIODevice::ReadWrite));
    ASSERT_EQ(flag.write(QByteArray(1, '\0')), 1);
    ASSERT_TRUE(flag.flush());
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < kStarts; ++i) {
        auto start = std::make_unique<QProcess>();
        start->start(QStringLiteral(INSTANCE_STARTER), {QStringLiteral("Racing App"), release});
        ASSERT_TRUE(start->waitForStarted());
        starts.push_back(std::move(start));
    }
    for (auto& start : starts)
        ASSERT_EQ(nextLine(*start), "ready") << start->readAllStandardError().constData();
    ASSERT_EQ(::pwrite(flag.handle(), "\1", 1, 0), 1); // every start goes on at once

    std::vector<QProcess*> firsts;
    int brought = 0;
    for (auto& start : starts) {
        const QByteArray said = nextLine(*start);
        if (said == "first") {
            firsts.push_back(start.get());
            continue;
        }
        EXPECT_EQ(said, "second brought") << start->readAllStandardError().constData();
        brought += said == "second brought";
        EXPECT_TRUE(start->waitForFinished(60000));
        EXPECT_EQ(start->exitCode(), 0);
    }
    EXPECT_EQ(firsts.size(), 1u) << "more than one start took the gate";
    EXPECT_EQ(brought, kStarts - static_cast<int>(firsts.size()));
    for (QProcess* first : firsts) {
        first->closeWriteChannel();
        EXPECT_TRUE(first->waitForFinished(60000));
    }
    for (auto& start : starts)
        if (start->state() != QProcess::NotRunning)
            start->kill();
}

TEST(InstanceGate, StartsWithAndWithoutARuntimeFolderShareOneSettingsFolder)
{
    // A desktop session sets XDG_RUNTIME_DIR; a shell from su, ssh or cron
    // with the same home may not. Both read one settings folder, and so open
    // one catalogue: the later start must end.
    struct Case
    {
        const char* name;
        bool firstHasRuntime;
    };
    for (const Case c : {Case{"desktop first", true}, Case{"shell first", false}}) {
        zel::test::TempFolder settings, firstTemp, secondTemp, secondRuntime;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray temp = qgetenv("TMPDIR");
        if (!c.firstHasRuntime) {
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", QFile::encodeName(firstTemp.path()));
        }
        // This process is the running instance; its gate stays taken.
        CInstanceGate first(QStringLiteral("ZEL 2.3"), settings.path());
        const bool running = !first.FindRunningInstance();
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", temp);
        ASSERT_TRUE(running) << c.name;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
        env.insert(QStringLiteral("ZEL_REGISTRY_DIR"), settings.path());
        env.insert(QStringLiteral("TMPDIR"), secondTemp.path());
        if (c.firstHasRuntime)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), secondRuntime.path());
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZUNT_PROGRAM), {});
        ASSERT_TRUE(second.waitForStarted()) << c.name;
        const bool ended = second.waitForFinished(60000);
        if (!ended) {
            second.kill();
            second.waitForFinished(10000);
        }
        EXPECT_TRUE(ended) << c.name << ": a second zunt runs on the same catalogue";
        EXPECT_EQ(second.exitCode(), 0) << c.name;
        EXPECT_TRUE(second.readAllStandardError().contains("One instance of Haldorin is already running."))
            << c.name;
    }
}

TEST(InstanceGate, ReadOnlySettingsFolderStillLetsOneStartIn)
{
    // Starts from shells without a shared runtime folder meet only in the
    // settings folder, here on a read-only mount: with a lock file left there
    // while it could still be written, and without one.
    if (!readOnlyMountsWork())
        GTEST_SKIP() << kNoReadOnlyMounts;
    constexpr int kStarts = 4;
    for (const bool lockFileThere : {true, false}) {
        SCOPED_TRACE(lockFileThere ? "lock file there" : "no lock file");
        zel::test::TempFolder settings, folder;
        if (lockFileThere) {
            QFile lock(settings.file(QStringLiteral(".InstanceGateMap_ZEL 2.3.lock")));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        const QString release = folder.file(QStringLiteral("release"));
        QFile flag(release);
        ASSERT_TRUE(flag.open(QIODevice::ReadWrite));
        ASSERT_EQ(flag.write(QByteArray(1, '\0')), 1);
        ASSERT_TRUE(flag.flush());
        std::vector<std::unique_ptr<zel::test::TempFolder>> runtimes;
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            runtimes.push_back(std::make_unique<zel::test::TempFolder>());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimes.back()->path());
            auto start = std::make_unique<QProcess>();
            start->setProcessEnvironment(env);
            start->start(QStringLiteral("unshare"),
                         readOnlyRun(settings.path(), QStringLiteral(INSTANCE_STARTER),
                                     {QStringLiteral("ZEL 2.3"), release, settings.path()}));
            ASSERT_TRUE(start->waitForStarted());
            starts.push_back(std::move(start));
        }
        for (auto& start : starts)
            ASSERT_EQ(nextLine(*start), "ready") << start->readAllStandardError().constData();
        ASSERT_EQ(::pwrite(flag.handle(), "\1", 1, 0), 1);

        int firsts = 0;
        for (auto& start : starts) {
            const QByteArray said = nextLine(*start);
            if (said == "first") {
                ++firsts;
                start->closeWriteChannel();
            } else {
                EXPECT_EQ(said, "second not brought") << start->readAllStandardError().constData();
            }
        }
        EXPECT_EQ(firsts, 1) << "starts on one settings folder that did not meet";
        for (auto& start : starts) {
            if (!start->waitForFinished(60000))
                start->kill();
        }
        EXPECT_EQ(QFileInfo::exists(settings.file(QStringLiteral(".InstanceGateMap_ZEL 2.3.lock"))), lockFileThere);
    }
}

TEST(InstanceGate, ZuntOnAReadOnlySettingsFolderSaysSoAndStaysAlone)
{
    // A desktop start and a start from a shell without XDG_RUNTIME_DIR, with
    // the settings folder on a read-only mount: the first says its settings
    // can't be kept, the second is turned away, not a second process on the
    // catalogue.
    if (!readOnlyMountsWork())
        GTEST_SKIP() << kNoReadOnlyMounts;
    zel::test::TempFolder settings, runtime, shellTemp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_REGISTRY_DIR"), settings.path());
    QProcessEnvironment desktop = env;
    desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess first;
    first.setProcessEnvironment(desktop);
    first.start(QStringLiteral("unshare"), readOnlyRun(settings.path(), QStringLiteral(ZUNT_PROGRAM), {}));
    ASSERT_TRUE(first.waitForStarted());
    const QByteArray warning = QStringLiteral("The settings folder %1 can't be written (").arg(settings.path()).toUtf8();
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // The warning comes once the gate is taken, before anything is read.
    while (!said.contains(warning) && first.state() == QProcess::Running && waited.elapsed() < 120000) {
        first.waitForReadyRead(200);
        said += first.readAllStandardError();
    }
    EXPECT_TRUE(said.contains(warning)) << said.constData();
    EXPECT_EQ(said.count(warning), 1);

    QProcessEnvironment shell = env;
    shell.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    shell.insert(QStringLiteral("TMPDIR"), shellTemp.path());
    QProcess second;
    second.setProcessEnvironment(shell);
    second.start(QStringLiteral("unshare"), readOnlyRun(settings.path(), QStringLiteral(ZUNT_PROGRAM), {}));
    ASSERT_TRUE(second.waitForStarted());
    const bool ended = second.waitForFinished(60000);
    if (!ended) {
        second.kill();
        second.waitForFinished(10000);
    }
    EXPECT_TRUE(ended) << "a second zunt runs on the same catalogue";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("One instance of Haldorin is already running."));

    first.terminate();
    if (!first.waitForFinished(30000)) {
        first.kill();
        first.waitForFinished(10000);
    }
}
