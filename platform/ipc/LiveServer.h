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
class LiveServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const LiveRecord&)>;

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
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QLocalServer m_server;
    Handler m_handler;
    QHash<QLocalSocket*, LiveRecordReader> m_readers;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_closed = 0;
};

} // namespace zel::ipc
