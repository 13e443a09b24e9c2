#include "platform/http/HttpSession.h"

// System
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::http {

namespace {

using Clock = std::chrono::steady_clock;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

bool crackUrl(const std::string& url, Url& out)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    Url u;
    u.scheme = lower(url.substr(0, schemeEnd));
    if (u.scheme != "http" && u.scheme != "https")
        return false;
    const auto hostStart = schemeEnd + 3;
    auto pathStart = url.find_first_of("/?", hostStart);
    std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    u.port = u.scheme == "https" ? 443 : 80;
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return false;
        u.port = std::stoi(port);
        if (u.port <= 0 || u.port > 65535)
            return false;
        authority = authority.substr(0, colon);
    }
    if (authority.empty())
        return false;
    u.host = authority;
    u.path = pathStart == std::string::npos ? std::string("/") : url.substr(pathStart);
    if (u.path.front() == '?')
        u.path.insert(u.path.begin(), '/');
    out = u;
    return true;
}

struct Session::Private
{
    enum class State { Idle, Opened, Sending, Done };

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string agent;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    std::size_t maxReply = 1024 * 1024;
    ProgressHandler progress;

    State state = State::Idle;
    bool added = false;
    curl_slist* headers = nullptr;
    std::string verb;
    std::string url;

    std::int64_t total = 0;
    std::int64_t fed = 0;
    std::string pending;
    std::size_t pendingPos = 0;
    bool waitingForBody = false;
    bool connected = false;
    // The sockets the library opened and has not closed, and the one the
    // request goes out on (found by its local port once connected): the
    // library tells which socket a transfer uses only after it ended.
    std::vector<curl_socket_t> sockets;
    curl_socket_t active = CURL_SOCKET_BAD;
    // What the request's socket still held unsent when the library closed
    // it; -1: not closed, or not known.
    long long unsentAtClose = -1;

    std::string body;
    long status = 0;
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool tooLarge = false;
    bool stopped = false;
    curl_off_t ulHanded = 0; // body bytes handed to the connection's socket
    curl_off_t ulLeft = 0;   // of them, those reported as having left this machine
    curl_off_t dlReported = 0;
    Clock::time_point lastActivity;

    int lastError = Error::None;
    std::string lastErrorText;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void fail(int code, std::string text)
    {
        lastError = code;
        lastErrorText = std::move(text);
    }
    void succeed()
    {
        lastError = Error::None;
        lastErrorText.clear();
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user)
    {
        auto* p = static_cast<Private*>(user);
        const size_t n = size * count;
        if (p->body.size() + n > p->maxReply) {
            p->tooLarge = true;
            return 0;
        }
        p->body.append(data, n);
        p->lastActivity = Clock::now();
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user)
    {
        auto* p = static_cast<Private*>(user);
        const size_t avail = p->pending.size() - p->pendingPos;
        if (avail == 0) {
            if (p->fed >= p->total)
                return 0;
            p->waitingForBody = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(avail, size * count);
        std::memcpy(buffer, p->pending.data() + p->pendingPos, n);
        p->pendingPos += n;
        p->fed += static_cast<std::int64_t>(n);
        if (p->pendingPos == p->pending.size()) {
            p->pending.clear();
            p->pendingPos = 0;
        }
        p->lastActivity = Clock::now();
        return n;
    }

    static int onPrereq(void* user, char*, char*, int, int localPort)
    {
        auto* p = static_cast<Private*>(user);
        p->connected = true;
        p->active = CURL_SOCKET_BAD;
        for (const curl_socket_t s : p->sockets) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                continue;
            int port = -1;
            if (address.ss_family == AF_INET)
                port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
            else if (address.ss_family == AF_INET6)
                port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
            if (port == localPort)
                p->active = s;
        }
        return CURL_PREREQFUNC_OK;
    }

    static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
    {
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD)
            static_cast<Private*>(user)->sockets.push_back(s);
        return s;
    }

    static int onCloseSocket(void* user, curl_socket_t s)
    {
        auto* p = static_cast<Private*>(user);
        p->sockets.erase(std::remove(p->sockets.begin(), p->sockets.end(), s), p->sockets.end());
        if (p->active == s) {
            // Read before it goes: a request that failed is closed before
            // its end is seen, and whether its body reached the peer is
            // known only from the socket.
            p->unsentAtClose = p->unsent();
            p->active = CURL_SOCKET_BAD;
        }
        return ::close(s);
    }

    // Bytes written to the request's socket that have not left this machine
    // yet (not acknowledged by the peer); -1 when that can't be known.
    long long unsent() const
    {
        if (active == CURL_SOCKET_BAD)
            return unsentAtClose;
        int queued = 0;
        if (ioctl(active, SIOCOUTQ, &queued) != 0)
            return -1;
        return queued;
    }

    // Reports the body bytes that left since the last report. A byte handed
    // to the kernel may sit in the socket's buffer for seconds on a slow
    // link; only one that left counts as sent. False when the handler asks
    // to stop.
    bool reportLeft()
    {
        curl_off_t left = ulHanded;
        if (ulHanded > ulLeft) {
            const long long queued = unsent();
            if (queued > 0)
                left = std::max<curl_off_t>(0, ulHanded - static_cast<curl_off_t>(queued));
        }
        if (left <= ulLeft)
            return true;
        const auto delta = static_cast<std::uint32_t>(left - ulLeft);
        ulLeft = left;
        lastActivity = Clock::now();
        return !progress || progress(Progress::RequestSent, delta);
    }

    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto* p = static_cast<Private*>(user);
        bool go = true;
        const bool moved = ulnow > p->ulHanded || dlnow > p->dlReported;
        // Bytes handed over are reported by the driving loop once they left.
        if (ulnow > p->ulHanded) {
            p->ulHanded = ulnow;
            p->lastActivity = Clock::now();
        }
        if (dlnow > p->dlReported) {
            const auto delta = static_cast<std::uint32_t>(dlnow - p->dlReported);
            p->dlReported = dlnow;
            p->lastActivity = Clock::now();
            if (p->progress)
                go = p->progress(Progress::ResponseReceived, delta) && go;
        }
        if (!moved && p->progress)
            go = p->progress(Progress::Idle, 0);
        if (!go) {
            p->stopped = true;
            return 1;
        }
        return 0;
    }

    // Runs the transfer until `done` holds, it finishes, or nothing moves for
    // `idleMs`. False on a transfer error or a time-out; the error is kept.
    template <typename Pred> bool drive(Pred done, int idleMs, int timeoutError, const char* timeoutText)
    {
        lastActivity = Clock::now();
        for (;;) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                fail(static_cast<int>(mc), curl_multi_strerror(mc));
                return false;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            if (finished) {
                reportLeft();
                return finishedOk();
            }
            // Bytes leaving the socket are seen here, not in the library's
            // progress calls: those come about once a second while the
            // library itself has nothing to move.
            if (!reportLeft()) {
                stopped = true;
                fail(Error::Stopped, "Stopped by the caller");
                return false;
            }
            if (done())
                return true;
            if (Clock::now() - lastActivity > std::chrono::milliseconds(idleMs)) {
                fail(timeoutError, timeoutText);
                return false;
            }
            curl_multi_poll(multi, nullptr, 0, 20, nullptr);
        }
    }

    bool finishedOk()
    {
        if (result == CURLE_OK)
            return true;
        if (tooLarge)
            fail(Error::ReplyTooLarge, "Reply body too large");
        else if (stopped)
            fail(Error::Stopped, "Stopped by the caller");
        else
            fail(static_cast<int>(result), errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        return false;
    }

    void reset()
    {
        if (added) {
            curl_multi_remove_handle(multi, easy);
            added = false;
        }
        if (headers) {
            curl_slist_free_all(headers);
            headers = nullptr;
        }
        pending.clear();
        pendingPos = 0;
        state = State::Idle;
    }
};

Session::Session(const std::string& userAgent) : d(std::make_unique<Private>())
{
    globalInit();
    d->agent = userAgent;
    d->multi = curl_multi_init();
    d->easy = curl_easy_init();
    if (!d->multi || !d->easy)
        d->fail(Error::NotOpen, "The HTTP library did not start");
}

Session::~Session()
{
    d->reset();
    if (d->easy)
        curl_easy_cleanup(d->easy);
    if (d->multi)
        curl_multi_cleanup(d->multi);
}

bool Session::isOpen() const { return d->multi && d->easy; }

void Session::setTimeouts(int connectMs, int sendMs, int receiveMs)
{
    d->connectMs = connectMs;
    d->sendMs = sendMs;
    d->receiveMs = receiveMs;
}
int Session::connectTimeout() const { return d->connectMs; }
int Session::sendTimeout() const { return d->sendMs; }
int Session::receiveTimeout() const { return d->receiveMs; }

void Session::setMaxReplySize(std::size_t bytes) { d->maxReply = bytes; }
void Session::setProgressHandler(ProgressHandler handler) { d->progress = std::move(handler); }

bool Session::openRequest(const std::string& verb, const std::string& url, const std::vector<std::string>& headers)
{
    if (!isOpen()) {
        d->fail(Error::NotOpen, "Session not open");
        return false;
    }
    d->reset();
    Url cracked;
    if (!crackUrl(url, cracked)) {
        d->fail(Error::BadUrl, "Bad URL");
        return false;
    }
    CURL* e = d->easy;
    curl_easy_reset(e);
    d->errorBuffer[0] = 0;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, d->agent.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The old library used no proxy unless the system named one; the
    // environment's proxy variables must not divert the service's calls.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, d->connectMs)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Private::onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, d.get());
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Private::onPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, d.get());
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Private::onOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, d.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Private::onCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, d.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, d.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    for (const auto& h : headers)
        d->headers = curl_slist_append(d->headers, h.c_str());
    d->headers = curl_slist_append(d->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d->headers);
    d->verb = verb;
    d->url = url;
    if (verb == "GET")
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    else if (verb == "POST")
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
    d->state = Private::State::Opened;
    d->succeed();
    return true;
}

bool Session::send(std::int64_t totalLength)
{
    if (d->state != Private::State::Opened) {
        d->fail(Error::NotOpen, "No request open");
        return false;
    }
    d->total = std::max<std::int64_t>(0, totalLength);
    d->fed = 0;
    d->body.clear();
    d->status = 0;
    d->finished = false;
    d->result = CURLE_OK;
    d->tooLarge = false;
    d->stopped = false;
    d->waitingForBody = false;
    d->connected = false;
    d->ulHanded = 0;
    d->ulLeft = 0;
    d->dlReported = 0;
    d->unsentAtClose = -1;
    if (d->verb != "GET")
        curl_easy_setopt(d->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(d->total));
    if (curl_multi_add_handle(d->multi, d->easy) != CURLM_OK) {
        d->fail(Error::NotOpen, "Request could not start");
        return false;
    }
    d->added = true;
    d->state = Private::State::Sending;
    // The connect time-out is the library's own; afterwards the send
    // time-out bounds the wait for the request to go out.
    const int idle = d->connectMs + d->sendMs;
    if (!d->drive([this] { return d->connected && (d->total == 0 || d->waitingForBody || d->fed >= d->total); },
                  idle, Error::SendTimeout, "Send time-out"))
        return false;
    d->succeed();
    return true;
}

bool Session::write(const char* data, std::size_t length)
{
    if (d->state != Private::State::Sending) {
        d->fail(Error::NotOpen, "No request sending");
        return false;
    }
    if (d->fed + static_cast<std::int64_t>(d->pending.size() - d->pendingPos + length) > d->total) {
        d->fail(Error::Overrun, "More data than the announced length");
        return false;
    }
    if (length == 0) {
        d->succeed();
        return true;
    }
    d->pending.append(data, length);
    d->waitingForBody = false;
    curl_easy_pause(d->easy, CURLPAUSE_CONT);
    // Done once the piece has been handed to the connection, not merely
    // copied; its bytes are reported sent as they leave this machine.
    if (!d->drive([this] { return d->pending.empty() && d->ulHanded >= d->fed; }, d->sendMs, Error::SendTimeout,
                  "Send time-out"))
        return false;
    d->succeed();
    return true;
}

bool Session::receive()
{
    if (d->state != Private::State::Sending) {
        d->fail(Error::NotOpen, "No request sending");
        return false;
    }
    if (d->fed < d->total && !d->finished) {
        d->fail(Error::NotOpen, "Body not complete");
        return false;
    }
    // The reply is due once the body has left this machine, not once it was
    // handed to the kernel: megabytes may still wait in the socket's buffer
    // on a slow link.
    if (!drain())
        return false;
    if (!d->drive([] { return false; }, d->receiveMs, Error::ReceiveTimeout, "Receive time-out"))
        return false;
    curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &d->status);
    d->state = Private::State::Done;
    d->succeed();
    return true;
}

bool Session::drain()
{
    if (d->state != Private::State::Sending) {
        d->fail(Error::NotOpen, "No request sending");
        return false;
    }
    // The send time-out bounds each wait for the next byte to leave, so a
    // stalled peer still ends the request.
    if (!d->drive([this] { return d->ulLeft >= d->ulHanded; }, d->sendMs, Error::SendTimeout, "Send time-out"))
        return false;
    d->succeed();
    return true;
}

bool Session::bodyLeft() const
{
    return d->state != Private::State::Idle && d->state != Private::State::Opened && d->fed >= d->total &&
           d->ulLeft >= d->total;
}

void Session::closeRequest() { d->reset(); }

long Session::statusCode() const { return d->status; }
const std::string& Session::replyBody() const { return d->body; }
int Session::lastError() const { return d->lastError; }
std::string Session::lastErrorText() const { return d->lastErrorText; }

bool checkConnection(const std::string& url, int timeoutMs)
{
    globalInit();
    Url cracked;
    if (!crackUrl(url, cracked))
        return false;
    CURL* e = curl_easy_init();
    if (!e)
        return false;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, timeoutMs)));
    const CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    return rc == CURLE_OK;
}

std::string libraryVersion() { return curl_version(); }

} // namespace zel::http
