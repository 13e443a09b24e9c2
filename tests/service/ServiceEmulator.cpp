/*
 * Runs the emulator script as a child process and talks to it in lines of JSON: command() writes
 * one line to its standard input and reads one line back from its standard output. Answers are
 * matched to commands by order alone, so nothing else may read that output. The first line is an
 * exception, as it tells the port; the port stays 0 if the start fails.
 */
#include "tests/service/ServiceEmulator.h"

// Qt
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace zel::test {

ServiceEmulator::ServiceEmulator()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString python = env.value("ZEL_TEST_PYTHON", "/usr/bin/python3");
    const QString script = env.value("ZEL_SOURCE_DIR") + "/tests/fixtures/velmora_emulator.py";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, {script});
    if (!m_process.waitForStarted(10000))
        return;
    const QByteArray line = readLine().trimmed();
    // "PORT 8123" gives 8123. Text that is not a number gives 0, which isRunning() reports as not
    // running.
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt();
}

ServiceEmulator::~ServiceEmulator()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of its input is the child's cue to finish; it is killed only if it has not done so
    // within five seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ServiceEmulator::host() const { return QString("127.0.0.1:%1").arg(m_port); }

QJsonObject ServiceEmulator::command(const QJsonObject& cmd)
{
    // The compact form contains no line breaks, so the newline marks the end of the command.
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + "\n");
    m_process.waitForBytesWritten(5000);
    const QByteArray line = readLine();
    // An empty line, as after a timeout, parses to an empty object, and the wrappers then return
    // false or empty values.
    return QJsonDocument::fromJson(line).object();
}

QByteArray ServiceEmulator::readLine()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        m_buffer += m_process.readAllStandardOutput();
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            // Whatever follows the newline stays in the buffer for the next call.
            m_buffer.remove(0, end + 1);
            return line;
        }
        // Checked after reading, so a last line from a process that has ended is still found.
        if (clock.elapsed() > 10000 || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(100);
    }
}

void ServiceEmulator::set(const QJsonObject& values) { command({{"cmd", "set"}, {"values", values}}); }

QJsonObject ServiceEmulator::state() { return command({{"cmd", "state"}}).value("state").toObject(); }

void ServiceEmulator::script(const QString& path, const QJsonArray& actions)
{
    const QJsonObject answer = command({{"cmd", "script"}, {"path", path}, {"actions", actions}});
    // A hold the emulator refused would let the request pass at once: the
    // caller would test a plain answer without knowing it.
    if (!answer.value("ok").toBool())
        qFatal("service emulator refused a script for %s: %s", qPrintable(path),
               qPrintable(answer.value("error").toString()));
}

QJsonArray ServiceEmulator::requests() { return command({{"cmd", "requests"}}).value("requests").toArray(); }

QJsonArray ServiceEmulator::requestsTo(const QString& path)
{
    QJsonArray out;
    for (const auto& r : requests())
        if (r.toObject().value("path").toString() == path)
            out.append(r);
    return out;
}

void ServiceEmulator::clear() { command({{"cmd", "clear"}}); }

void ServiceEmulator::release(const QString& name) { command({{"cmd", "release"}, {"name", name}}); }

bool ServiceEmulator::waitHeld(const QString& name)
{
    // The emulator's 8 s limit lies below the 10 s of readLine(), so its own "not held" can still
    // arrive.
    return command({{"cmd", "wait_held"}, {"name", name}, {"timeout", 8}}).value("held").toBool();
}

bool ServiceEmulator::settle()
{
    return command({{"cmd", "settle"}, {"timeout", 8}}).value("settled").toBool();
}

} // namespace zel::test
