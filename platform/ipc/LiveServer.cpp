#include "platform/ipc/LiveServer.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>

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
    const auto sockets = m_connections.keys();
    m_connections.clear();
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
        socket->setReadBufferSize(kReadBufferSize);
        m_connections.insert(socket, Connection());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            const auto it = m_connections.find(socket);
            if (it == m_connections.end())
                return;
            it->disconnected = true;
            readFrom(socket); // the rest of what it sent, then the connection goes
        });
        readFrom(socket);
    }
}

void LiveServer::readFrom(QLocalSocket* socket)
{
    // Bytes are taken from the socket a block at a time, so the reader holds
    // little more than one block.
    constexpr qint64 kReadBlock = 64 * 1024;
    QElapsedTimer slice;
    slice.start();
    int handled = 0;
    for (;;) {
        // Looked up again each time: the handler may close the server.
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        const auto frame = it->reader.next();
        if (!frame) {
            if (it->reader.failed()) {
                ++m_closed;
                drop(socket);
            } else if (socket->bytesAvailable() > 0) {
                it->reader.append(socket->read(kReadBlock));
                continue;
            } else if (it->disconnected) {
                drop(socket);
            }
            return;
        }
        if (auto record = decodeLiveRecord(frame->data(), frame->size()))
            m_handler(*record);
        else
            ++m_dropped;
        if (++handled >= kSliceRecords || slice.elapsed() >= kSliceMs) {
            resumeLater(socket);
            return;
        }
    }
}

void LiveServer::resumeLater(QLocalSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->resumeQueued)
        return;
    it->resumeQueued = true;
    // Queued, so timers, input and painting run before the next slice.
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<QLocalSocket>(socket)] {
            QLocalSocket* socket = guard.data();
            const auto it = m_connections.find(socket);
            if (!socket || it == m_connections.end())
                return;
            it->resumeQueued = false;
            readFrom(socket);
        },
        Qt::QueuedConnection);
}

void LiveServer::drop(QLocalSocket* socket)
{
    if (!m_connections.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace zel::ipc
