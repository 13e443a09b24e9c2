#pragma once

#include "platform/ipc/LiveRecord.h"

// Qt
#include <QHash>
#include <QLocalServer>
#include <QObject>

// System
#include <cstdint>
#include <functional>

class QLocalSocket;

namespace zel::ipc {

// The log viewer's end of the live channel: accepts any number of senders
// on a local socket and hands every sound record to the handler, on the
// thread the server lives on. A record no sender makes is dropped; a frame
// size no sender writes closes that connection.
//
// Records are read and handled in slices, so a sender that writes flat out
// never holds the event loop: after kSliceRecords records or kSliceMs the
// server yields and goes on in the next turn. Each connection buffers at
// most kReadBufferSize bytes that are not yet read; beyond that the bytes
// wait in the socket, and the sender drops what it cannot queue.
class LiveServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const LiveRecord&)>;
    static constexpr int kSliceRecords = 256;
    static constexpr qint64 kSliceMs = 2;
    static constexpr qint64 kReadBufferSize = 256 * 1024;

    explicit LiveServer(Handler handler, QObject* parent = nullptr);
    ~LiveServer() override;

    // Listens at the path. A socket file there is removed only when a connect
    // to it is refused (left by a crash); false when something answers there
    // or the path cannot be used.
    bool listen(const QString& path);
    void close();
    bool isListening() const { return m_server.isListening(); }

    std::uint64_t droppedRecords() const { return m_dropped; }
    std::uint64_t closedConnections() const { return m_closed; }

private:
    struct Connection
    {
        LiveRecordReader reader;
        bool resumeQueued = false; // a slice is due in a later turn
        bool disconnected = false; // the sender is gone; what it sent is still read
    };

    void acceptConnections();
    // Handles one slice of what the socket holds.
    void readFrom(QLocalSocket* socket);
    void resumeLater(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    QLocalServer m_server;
    Handler m_handler;
    QHash<QLocalSocket*, Connection> m_connections;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_closed = 0;
};

} // namespace zel::ipc
