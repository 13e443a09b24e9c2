#include "core/instance/InstanceGate.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRequest = QByteArrayLiteral("activate\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// Process-wide: the listener of this instance and its main window. The
// listener is a child of the application object, so it closes with it.
QPointer<QLocalServer> g_server;
QPointer<QWidget> g_mainWindow;
std::function<void()> g_observer;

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

CInstanceGate::CInstanceGate(QString applicationName) : m_path(zel::ipc::instanceSocketPath(applicationName)) {}

CInstanceGate::~CInstanceGate() = default;

bool CInstanceGate::FindRunningInstance()
{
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
    // Nobody answers at the path: whatever is there is left from a crash.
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
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    return socket.readLine() == kAnswer;
}

void CInstanceGate::setActivationObserver(std::function<void()> observer)
{
    g_observer = std::move(observer);
}
