#include "core/instance/InstanceGate.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QWidget>

// System
#include <cerrno>
#include <sys/stat.h>
#include <map>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 2000;
// How long a later start waits for the instance that holds the gate to
// listen: it takes the gate first thing and listens a moment later.
constexpr int kListenWaitMs = 10000;
const QByteArray kRequest = QByteArrayLiteral("activate\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// Process-wide: the listener of this instance and its main window. The
// listener is a child of the application object, so it closes with it.
QPointer<QLocalServer> g_server;
QPointer<QWidget> g_mainWindow;
std::function<void()> g_observer;
// The gate locks this process holds, by lock file. Never let go: the
// process that holds one is the running instance until it ends.
std::map<QString, int> g_locks;

enum class Gate { Ours, Taken, Unknown };

// Takes the gate's lock (a lock file, or a folder itself) unless another
// process holds it.
Gate takeGate(const QString& path, bool folder = false)
{
    if (g_locks.count(path))
        return Gate::Ours;
    const int fd = folder ? zel::ipc::tryLockFolder(path) : zel::ipc::tryLockFile(path);
    if (fd >= 0) {
        g_locks[path] = fd;
        return Gate::Ours;
    }
    return errno == EWOULDBLOCK ? Gate::Taken : Gate::Unknown;
}

void bringToFront()
{
    // Before the main window exists (a start-up dialog is open) only the
    // dialog comes to the front.
    QWidget* window = g_mainWindow;
    if (window && window->isMinimized())
        window->showNormal();
    else if (window && !window->isVisible())
        window->show();
    // The last active popup (a modal dialog over the window) comes first.
    QWidget* top = QApplication::activeModalWidget();
    if (!top)
        top = window;
    if (!top)
        return;
    top->raise();
    top->activateWindow();
}

void serve(QLocalSocket* socket)
{
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (!socket->canReadLine())
            return;
        if (socket->readLine() == kRequest) {
            bringToFront();
            socket->write(kAnswer);
            socket->flush();
            if (g_observer)
                g_observer();
        }
        socket->disconnectFromServer();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

CInstanceGate::CInstanceGate(QString applicationName, const QString& guardedFolder)
    : m_path(zel::ipc::instanceSocketPath(applicationName)),
      m_lockPath(zel::ipc::instanceLockPath(applicationName))
{
    if (!guardedFolder.isEmpty()) {
        // A first start may come before anything made the folder; made
        // here, it is as private as the settings that go into it.
        if (!QDir(guardedFolder).exists() && QDir().mkpath(guardedFolder))
            ::chmod(QFile::encodeName(guardedFolder).constData(), 0700);
        m_guardedFolder = guardedFolder;
        m_guardLockPath =
            guardedFolder + QStringLiteral("/.InstanceGateMap_") + applicationName + QStringLiteral(".lock");
    }
}

CInstanceGate::~CInstanceGate() = default;

bool CInstanceGate::FindRunningInstance()
{
    // The locks, not the socket, decide: two starts at one instant would
    // both find nobody listening yet.
    const Gate runtime = m_lockPath.isEmpty() ? Gate::Unknown : takeGate(m_lockPath);
    if (runtime == Gate::Taken)
        return true;
    // Another runtime folder's instance holds the guarded folder: by its lock
    // file, or by the folder itself, which a start on a read-only mount
    // without the file can still lock. Every start takes both that it can,
    // so one that could make the file and one that could not still meet.
    // Where neither can be taken (a file system without locks) the start
    // goes on: refused, the user could never start the program there. Always
    // the file first, and nothing more once it is taken: a start turned away
    // by the file that went on to lock the folder would turn away the file's
    // holder too, and nobody would start.
    if (!m_guardLockPath.isEmpty()) {
        if (takeGate(m_guardLockPath) == Gate::Taken || takeGate(m_guardedFolder, true) == Gate::Taken)
            return true;
    }
    if (runtime == Gate::Ours || m_lockPath.isEmpty())
        return false; // no private folder: no gate there at all
    // The lock file can't be used: the listener is all there is to go by.
    if (g_server && g_server->isListening() && g_server->fullServerName() == m_path)
        return false; // that is this process
    return zel::ipc::isListening(m_path);
}

bool CInstanceGate::RegisterThisInstance(QWidget* mainWindow)
{
    if (FindRunningInstance())
        return false;
    g_mainWindow = mainWindow;
    if (g_server && g_server->isListening() && g_server->fullServerName() == m_path)
        return true;
    delete g_server; // one application per process
    // This process holds the gate: whatever is at the path is left from a crash.
    QLocalServer::removeServer(m_path);
    auto* server = new QLocalServer(QCoreApplication::instance()); // owned by the application object
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            serve(socket);
    });
    g_server = server;
    return true;
}

bool CInstanceGate::BringRunningInstanceToFront()
{
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(kWaitMs))
            break;
        socket.abort();
        // The holder of the gate may not listen yet; one that ended (the
        // gate is free now) never will.
        if (waited.elapsed() >= kListenWaitMs || m_lockPath.isEmpty() || !otherHoldsGate())
            return false;
        QThread::msleep(20);
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    return socket.readLine() == kAnswer;
}

bool CInstanceGate::otherHoldsGate() const
{
    if (g_locks.count(m_lockPath))
        return false;
    const int fd = zel::ipc::tryLockFile(m_lockPath);
    if (fd >= 0) {
        ::close(fd); // only looked: this process is on its way out
        return false;
    }
    return errno == EWOULDBLOCK;
}

void CInstanceGate::Release()
{
    for (const auto& [path, fd] : g_locks)
        ::close(fd);
    g_locks.clear();
}

void CInstanceGate::setActivationObserver(std::function<void()> observer)
{
    g_observer = std::move(observer);
}
