/*
 * Runs the FTP server script as a child process and steers it over its standard streams. The
 * constructor reads one greeting line for the port and home folder; after that each setter or
 * counter sends one text line through command() and blocks until a JSON line comes back or the
 * wait ends. Replies carry no tag, so they match commands by order alone.
 */
#include "tests/platform/ftp/FtpServer.h"

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace zel::test {

FtpServer::FtpServer()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString python = env.value("ZEL_TEST_PYTHON", "/usr/bin/python3");
    const QString script = env.value("ZEL_SOURCE_DIR") + "/tests/fixtures/ftp_server.py";
    // Only standard error is passed through to the test's own; standard output stays readable here
    // because it carries the replies.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, {script});
    if (!m_process.waitForStarted(10000))
        return;
    const QList<QByteArray> words = readLine().trimmed().split(' ');
    // "PORT 2121 HOME /tmp/x" gives port 2121 and home "/tmp/x". Any other greeting, or none,
    // leaves m_port at 0, so isRunning() is false.
    if (words.size() == 4 && words[0] == "PORT" && words[2] == "HOME") {
        m_port = words[1].toInt();
        m_home = QString::fromLocal8Bit(words[3]);
    }
}

FtpServer::~FtpServer()
{
    stop();
}

void FtpServer::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // A server killed before it could clean up leaves its home behind; the
    // folder is the one it made for itself.
    if (QFileInfo(m_home).fileName().startsWith(QLatin1String("zel-ftp-")))
        QDir(m_home).removeRecursively();
}

void FtpServer::setFault(const QString& kind, int n)
{
    command(QString("fault %1 %2").arg(kind).arg(n).toUtf8());
}

void FtpServer::setFault(const QString& kind, const QString& name)
{
    command(QString("fault %1 %2").arg(kind, name).toUtf8());
}

void FtpServer::cutAfter(const QString& command, int n)
{
    this->command(QString("fault cut %1 %2").arg(command).arg(n).toUtf8());
}

void FtpServer::setDialect(const QStringList& words)
{
    command(("dialect " + words.join(' ')).toUtf8());
}

int FtpServer::stores(const QString& prefix)
{
    // -1 means no usable answer, which keeps it apart from a true count of 0.
    return command(("stores " + prefix).toUtf8()).value("stores").toInt(-1);
}

void FtpServer::setLoginFolder(const QString& folder)
{
    command(QString("login %1").arg(folder).toUtf8());
}

int FtpServer::refused()
{
    return command("state").value("refused").toInt(-1);
}

int FtpServer::logins()
{
    return command("state").value("logins").toInt(-1);
}

int FtpServer::arrived()
{
    return command("state").value("arrived").toInt(-1);
}

int FtpServer::stored()
{
    return command("state").value("stored").toInt(-1);
}

QJsonObject FtpServer::command(const QByteArray& line)
{
    m_process.write(line + "\n");
    m_process.waitForBytesWritten(5000);
    // An empty or malformed reply becomes an empty object, so callers fall back to their defaults.
    return QJsonDocument::fromJson(readLine()).object();
}

QByteArray FtpServer::readLine()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        m_buffer += m_process.readAllStandardOutput();
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            // Bytes after the newline stay in m_buffer for the next call.
            m_buffer.remove(0, end + 1);
            return line;
        }
        // Tested only after the buffer has been searched, so a line already received is still
        // returned when the process has ended.
        if (clock.elapsed() > 10000 || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(100);
    }
}

} // namespace zel::test
