#pragma once

// Qt
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace zel::test {

// Starts the service emulator (tests/fixtures/velmora_emulator.py) on
// 127.0.0.1 with a free port for the lifetime of the object, and talks to its
// control channel. See the emulator's header for the commands.
class ServiceEmulator
{
public:
    ServiceEmulator();
    ~ServiceEmulator();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // "127.0.0.1:<port>", the form of the VelmoraURL setting.
    QString host() const;

    QJsonObject command(const QJsonObject& cmd);
    void set(const QJsonObject& values);
    QJsonObject state();
    // Queues one-shot answers for an endpoint path. A hold queued under a
    // name whose last hold was not released yet ends the program: it could
    // not hold apart from that one.
    void script(const QString& path, const QJsonArray& actions);
    QJsonArray requests();
    // The recorded requests to one path.
    QJsonArray requestsTo(const QString& path);
    void clear();
    // Lets the answer held under `name` go ("hold" action), or the one
    // queued under it pass when it comes. A later hold of the name holds again.
    void release(const QString& name);
    // Waits (up to 8 s) until a request is held under `name`.
    bool waitHeld(const QString& name);
    // Waits (up to 8 s) until every request the emulator took is through
    // its work: a body a client left behind is read and stored, as it
    // would be by the time a later check comes. False on the bound.
    bool settle();

private:
    QByteArray readLine();

    QProcess m_process;
    QByteArray m_buffer;
    int m_port = 0;
};

} // namespace zel::test
