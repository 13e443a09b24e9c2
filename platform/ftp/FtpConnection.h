#pragma once

// System
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::ftp {

constexpr int DefaultPort = 21;

// Error codes kept as a connection's last error. Zero is success; a failure
// of the library underneath is reported as its own positive code.
namespace Error {
constexpr int None = 0;
constexpr int NotConnected = -1; // no connection open
constexpr int BadName = -2;      // the remote name holds a line break
constexpr int NoFile = -3;       // the local file cannot be opened
constexpr int BadHost = -4;      // the host text is not a host with an optional port
constexpr int ReplaceRefused = -5; // the server keeps the file under the final name: the put cannot replace it
constexpr int Aborted = 25731;   // the progress handler asked to stop the put
} // namespace Error

// The step of connect that failed (what the log names).
enum class Step { None, Connect, Login, Folder };

// Figures of the last put: bytes sent and how long the put took.
struct TransferStats
{
    std::int64_t bytes = 0;
    double seconds = 0.0;
};

// Called during a put on the putting thread with the figures so far (bytes
// that left this machine, as far as the system tells: bytes still queued in
// the socket are not counted; seconds since the put began); returning false
// aborts the put (Error::Aborted). Even every byte counted is no proof that
// the server stored them: only a put that returns true is.
using ProgressHandler = std::function<bool(const TransferStats& sofar)>;

// Percent-encodes a remote file name for a URL path: every byte outside
// A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string encodeName(const std::string& name);

// A remote folder as the URL path after the host: each element encoded and
// followed by '/'. An absolute folder ("/upload") starts with "%2F", so the
// server is asked for it from its root; a relative one is taken from the
// login's folder.
std::string encodePath(const std::string& folder);

// A host as the FTP settings hold it: a name or IPv4 address, or an IPv6
// address in brackets, each optionally followed by ":port" (1 to 65535).
// Surrounding blanks are ignored. Without a port `port` is `defaultPort`.
// False for anything else, which a URL could not hold as a host.
bool parseHost(const std::string& text, int defaultPort, std::string& host, int& port);

// One FTP connection, kept between puts so the login is made once. Binary
// transfers; passive (EPSV, then PASV) or active mode. Everything runs on the
// calling thread; one thread at a time per connection.
class Connection
{
public:
    // `port` is the server's port when the host names none.
    explicit Connection(int port = DefaultPort);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects, logs in and changes to `folder` (absolute from the server's
    // root, else relative to the login's folder; empty stays there). `host`
    // may name the port ("host:port", see parseHost). `timeoutSec` bounds
    // the connect, each wait for a server reply and a put that moves no byte
    // for that long; 0 means 60 s. On failure the connection is closed and
    // failedStep() tells which step it was.
    bool connect(const std::string& host, const std::string& user, const std::string& password,
                 const std::string& folder, int timeoutSec, bool passive);
    bool isConnected() const;
    Step failedStep() const { return m_failedStep; }

    // Stores the local file under `remoteName` in the connected folder. A
    // remote name holding CR or LF is refused before anything is sent.
    //
    // With a `partName` the bytes go to that name and are renamed to
    // `remoteName` once the server confirmed the transfer, so the remote
    // name never shows a file cut short, not even when the program is
    // killed; after a failure or an abort the part file is removed as far
    // as the server lets (a later put of the same part name replaces it).
    // A server that will not rename onto an existing name has the file
    // under `remoteName` (and no other) removed and is asked again; one
    // that refuses that too fails the put with Error::ReplaceRefused.
    // Before that removal the part file takes the name wholeName gives: a
    // connection lost from then on finishes the replace on a connection of
    // its own, or the next connection's start does (see setPartNaming).
    //
    // The wait for the server's word after the last byte counts from when
    // the data connection has drained (every byte acknowledged), so a
    // server slow to read the last bytes gets the whole time-out.
    bool put(const std::string& localPath, const std::string& remoteName, const ProgressHandler& progress,
             const std::string& partName = {});
    // Bytes sent so far by the running (or last) put.
    std::int64_t bytesTransferred() const { return m_sent; }
    // Figures of the last put that succeeded; false when there is none.
    bool stats(TransferStats& out) const;

    // Names of the program's own part files (`partName` of put). Once a
    // connection has stored its first part file, it removes every file of
    // that naming in the folder that has not been written to for longer
    // than the time-out by the server's clock: what a killed put left
    // behind. Nothing else is ever removed. With a naming set, each
    // connection's start also finishes the replaces that one lost or
    // killed left (the new version under wholeName).
    void setPartNaming(std::function<bool(const std::string& name)> isPartName);
    // The name of a new version, whole, whose replace of `remoteName` is
    // under way; and back (empty for a name it did not give).
    static std::string wholeName(const std::string& remoteName);
    static std::string finalOfWhole(const std::string& name);
    // The stale part files the connection removed so far.
    const std::vector<std::string>& removedParts() const { return m_removedParts; }

    // Sends QUIT and closes. True also when nothing was open.
    bool disconnect();

    int lastError() const { return m_lastError; }
    // The library's text with its code, and the server's last reply.
    const std::string& lastErrorText() const { return m_lastErrorText; }

private:
    struct Impl;
    void fail(int code, const std::string& text);
    void failWithCurl(int code);
    // Best effort, bounded: removes what a failed put left under `name`.
    void removePart(const std::string& name);
    // Sends `lines` on the connection after moving to the folder; true when
    // the server accepted every one (it stops at the first refused).
    bool commands(const std::vector<std::string>& lines);
    // The server's modification time of `name` in the folder (seconds
    // since 1970, its own clock): -1 when it gives none, -2 when there is
    // no such file.
    std::int64_t remoteTime(const std::string& name);
    // The names in the folder; false when the server gives no listing.
    bool listNames(std::vector<std::string>& names);
    // Renames `partName` to `remoteName`, replacing a file there.
    bool renameOver(const std::string& partName, const std::string& remoteName);
    // Ends a replace whose new version stands whole under `whole`; `made`:
    // it surely was renamed there.
    bool finishReplace(const std::string& whole, const std::string& remoteName, bool made);
    void finishLeftReplaces();
    // Sends `lines` after moving to the folder, on the connection or on a
    // new one closed after (`fresh`, bounded); the curl code (0: every line
    // accepted; it stops at the first refused).
    int request(const std::vector<std::string>& lines, bool fresh);
    // Removes the stale part files of the folder (see setPartNaming);
    // `fresh` is the part file just stored, whose time is the server's now.
    void removeStaleParts(const std::string& fresh);

    std::unique_ptr<Impl> m_impl;
    int m_port;
    int m_timeoutSec = 60;
    bool m_connected = false;
    Step m_failedStep = Step::None;
    std::int64_t m_sent = 0;
    bool m_haveStats = false;
    TransferStats m_stats;
    int m_lastError = Error::None;
    std::string m_lastErrorText;
    std::function<bool(const std::string&)> m_isPartName;
    bool m_partsSwept = false; // by this connection
    std::vector<std::string> m_removedParts;
};

} // namespace zel::ftp
