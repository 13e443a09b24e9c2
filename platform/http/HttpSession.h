#pragma once

// System
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::http {

// What a session reports while a request is on the wire. Runs on the thread
// that sends; returning false stops the request (it then fails with
// Error::Stopped). RequestSent counts body bytes that have left this machine
// (the peer acknowledged them), not those merely handed to the kernel. Idle
// (0 bytes) comes while nothing moves, so that a request stuck on a stalled
// peer can still be stopped at once.
enum class Progress { RequestSent, ResponseReceived, Idle };
using ProgressHandler = std::function<bool(Progress what, std::uint32_t bytes)>;

// Error codes kept as a session's last error. Zero is success; a transfer
// error of the library underneath is reported as its own positive number.
namespace Error {
constexpr int None = 0;
constexpr int NotOpen = -1;       // no request open, or the step is out of order
constexpr int BadUrl = -2;        // the URL does not crack into host, port and path
constexpr int Stopped = -3;       // the progress handler asked to stop
constexpr int ReplyTooLarge = -4; // the reply body passed the session's limit
constexpr int SendTimeout = -5;   // no byte of the body left within the send time-out (while
                                  // writing, or while the written body drains before the reply)
constexpr int ReceiveTimeout = -6; // no byte of the reply arrived within the receive time-out
constexpr int Overrun = -7;       // more body written than the total length announced
} // namespace Error

struct Url
{
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path; // path and query together, "/" at least
};
// Splits an http URL; false when it has no host or an unknown scheme.
bool crackUrl(const std::string& url, Url& out);

// One synchronous HTTP session: it keeps its time-outs and its connection to
// the host between requests. A request is opened, its body written (all at
// once or in pieces, always with a Content-Length announced up front), and its
// reply received, each step on the calling thread. Redirects are never
// followed: the caller sees a 302 as it came. No "Expect: 100-continue" is
// sent, so a slow service never delays the body.
//
// One thread at a time per session.
class Session
{
public:
    explicit Session(const std::string& userAgent);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool isOpen() const;

    // Milliseconds. Connect bounds the TCP connect; send bounds each wait for
    // the body to move on (handed over while writing, leaving this machine
    // before the reply); receive bounds each wait for the reply's bytes,
    // counted from the moment the whole body has left.
    void setTimeouts(int connectMs, int sendMs, int receiveMs);
    int connectTimeout() const;
    int sendTimeout() const;
    int receiveTimeout() const;

    // Reply bodies longer than this are refused (Error::ReplyTooLarge).
    void setMaxReplySize(std::size_t bytes);

    void setProgressHandler(ProgressHandler handler);

    // Opens a request. `headers` are whole header lines without CR LF.
    bool openRequest(const std::string& verb, const std::string& url, const std::vector<std::string>& headers);
    // Starts sending; the body of `totalLength` bytes follows through write().
    bool send(std::int64_t totalLength);
    // Sends the next piece of the body; returns once the piece has been
    // handed to the connection. Its bytes are reported as RequestSent as
    // they leave, during this or a later step.
    bool write(const char* data, std::size_t length);
    // Waits until the body written so far has left this machine, reporting
    // its bytes as they go.
    bool drain();
    // Waits until the body has left this machine (drain), then for the whole
    // reply: status code and body.
    bool receive();
    // Whether the whole body of the request under way has left this
    // machine (the peer acknowledged every byte), also after a failure: a
    // request that fails then failed waiting for its reply, not sending.
    bool bodyLeft() const;
    // Closes the request; the connection stays cached for the next one.
    void closeRequest();

    long statusCode() const;
    const std::string& replyBody() const;

    int lastError() const;
    std::string lastErrorText() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Whether a TCP connection to the URL's host and port opens within the
// time-out. Nothing is sent.
bool checkConnection(const std::string& url, int timeoutMs);

// The library's name and version for the start-up log.
std::string libraryVersion();

} // namespace zel::http
