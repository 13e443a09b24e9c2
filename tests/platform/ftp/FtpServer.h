#pragma once

// Qt
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zel::test {

// Starts the FTP test server (tests/fixtures/ftp_server.py) on 127.0.0.1 with
// a free port for the lifetime of the object. One user, "zel" / "secret";
// files land in home() + "/zoziroz". See the script for the faults.
class FtpServer
{
public:
    FtpServer();
    ~FtpServer();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString home() const { return m_home; }
    QString folder() const { return m_home + "/zoziroz"; }

    // "none", "login", "cwd", "drop", "full", "slow", "stall", "silent",
    // "eager";
    // `n` for drop, full, stall (bytes) and slow (bytes a second).
    void setFault(const QString& kind, int n = 0);
    // "refuse": every STOR of a file whose name starts with `name` is
    // answered 550.
    void setFault(const QString& kind, const QString& name);
    // The n-th `command` (1 the first, "DELE", "RNFR", ...) from now on is
    // carried out, then its control connection is closed before the reply
    // goes out; once only. Replaces the fault.
    void cutAfter(const QString& command, int n);
    // How the server answers besides any fault: "no-rename-over" (550 to
    // RNTO onto an existing file), "no-delete" (550 to every DELE); none
    // given: as usual.
    void setDialect(const QStringList& words);
    // Finished STORs of files whose name starts with `prefix`.
    int stores(const QString& prefix);
    // Later logins start in `folder`, a path from the user's root (made
    // when missing).
    void setLoginFolder(const QString& folder);
    // Ends the server now (the destructor does it otherwise).
    void stop();
    int logins();
    int stored();
    int refused();
    // Files that came to stand under a "_ZELTAG_" name (a finished STOR or
    // a rename); a STOR cut short by the client closing the data
    // connection counts as finished.
    int arrived();

private:
    QJsonObject command(const QByteArray& line);
    QByteArray readLine();

    QProcess m_process;
    QByteArray m_buffer;
    int m_port = 0;
    QString m_home;
};

} // namespace zel::test
