#include "platform/ipc/LiveServer.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QFile>
#include <QLocalSocket>

// System
#include <cerrno>
#include <unistd.h>

namespace zel::ipc {

LiveServer::LiveServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QLocalServer::newConnection, this, &LiveServer::acceptConnections);
}

LiveServer::~LiveServer()
{
    close();
}

bool LiveServer::listen(const QString& path)
{
    if (path.isEmpty() || m_server.isListening())
        return false;
    const int fd = connectStream(path, true);
    if (fd >= 0) {
        ::close(fd);
        return false; // another viewer
    }
    if (errno == ECONNREFUSED) {
        // Nobody accepts there: a file left by a crash.
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false; // busy listener, or not usable
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(path);
}

void LiveServer::close()
{
    const auto sockets = m_readers.keys();
    m_readers.clear();
    for (QLocalSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_server.close();
}

void LiveServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        m_readers.insert(socket, LiveRecordReader());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (m_readers.remove(socket))
                socket->deleteLater();
        });
        readFrom(socket);
    }
}

void LiveServer::readFrom(QLocalSocket* socket)
{
    auto it = m_readers.find(socket);
    if (it == m_readers.end())
        return;
    const auto frames = it->feed(socket->readAll());
    const bool failed = it->failed();
    for (const QByteArray& frame : frames) {
        if (auto record = decodeLiveRecord(frame))
            m_handler(*record);
        else
            ++m_dropped;
    }
    if (failed && m_readers.remove(socket)) {
        ++m_closed;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace zel::ipc
