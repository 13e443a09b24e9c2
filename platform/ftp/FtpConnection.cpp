#include "platform/ftp/FtpConnection.h"

// System
#include <curl/curl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/select.h>

#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/ioctl.h>
#include <linux/sockios.h>
#endif

namespace zel::ftp {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

Step stepOf(CURLcode code)
{
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return Step::Login;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return Step::Folder;
    default:
        return Step::Connect;
    }
}

bool hexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string encodePath(const std::string& folder)
{
    // libcurl takes the path after the host as relative to the login's
    // folder; one that starts with "%2F" starts at the root.
    const bool absolute = !folder.empty() && folder.front() == '/';
    std::string out = absolute ? "%2F" : "";
    // Each element on its own, so that the slashes stay separators.
    std::size_t from = 0;
    while (from <= folder.size()) {
        const std::size_t slash = folder.find('/', from);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        if (end > from)
            out += encodeName(folder.substr(from, end - from)) + "/";
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    if (out == "%2F")
        out += "/"; // the root itself
    return out;
}

bool parseHost(const std::string& text, int defaultPort, std::string& host, int& port)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string t = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string name;
    std::string rest; // what follows the name: empty or ":port"
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        name = t.substr(0, close + 1);
        for (std::size_t i = 1; i < close; ++i) {
            const char c = name[i];
            if (!hexDigit(c) && c != ':' && c != '.')
                return false;
        }
        rest = t.substr(close + 1);
    } else {
        const std::size_t colon = t.find(':');
        name = t.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : t.substr(colon);
        if (name.empty())
            return false;
        for (const char c : name)
            if (!unreserved(static_cast<unsigned char>(c)) || c == '~')
                return false;
    }
    int value = defaultPort;
    if (!rest.empty()) {
        const std::string digits = rest.substr(1);
        if (rest.front() != ':' || !isDigits(digits) || digits.size() > 5)
            return false;
        value = std::stoi(digits);
        if (value < 1 || value > 65535)
            return false;
    }
    host = name;
    port = value;
    return true;
}

std::string encodeName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The library's own bound on the wait for the reply to a put, well past the
// handler's (see onRead): reached only by a server that keeps taking the last
// bytes, slowly, for that long.
constexpr long kLastResortSec = 3600;

// The start of the name a replace gives the new version while the earlier
// one is removed.
constexpr const char* kWholePrefix = "zel-whole-";

struct Connection::Impl
{
    CURL* curl = nullptr;
    CURLM* multi = nullptr; // drives every transfer of `curl`; holds the connection
    std::string baseUrl;
    std::string lastReply; // the server's last reply line
    std::string partial;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::FILE* file = nullptr;
    const ProgressHandler* progress = nullptr;
    std::int64_t* sent = nullptr;
    CURL* putting = nullptr; // the handle of the running put

    // The put's data connection, to tell the bytes that left this machine
    // from those still queued in its socket. The socket is known by its
    // two addresses, so that a number the library has closed and the
    // system has given to another socket is never asked.
    curl_socket_t data = CURL_SOCKET_BAD;
    bool dataKnown = false;
    sockaddr_storage dataLocal{};
    sockaddr_storage dataPeer{};
    std::int64_t counted = 0; // bytes counted as gone so far
    // The data connection once the library has closed it: its sending side
    // is shut (the server sees the end of the file as from a close) but it
    // stays open until the put ends, so that what its queue still holds
    // can be told while the server's word is awaited.
    curl_socket_t held = CURL_SOCKET_BAD;
    bool heldAccepted = false; // held since the library accepted it
    bool heldShut = false;

    // The wait for the server's reply once every byte was handed over: the
    // library would wait a fixed minute, the time-out is the user's. It
    // counts from when the data connection has drained: a server slow to
    // read the last bytes has not yet had the file.
    std::int64_t size = 0;
    std::int64_t read = 0; // bytes of the file handed to the library
    int replyTimeoutSec = 60;
    bool allHanded = false;
    std::chrono::steady_clock::time_point allHandedAt;
    bool reuseForbidden = false;
    bool drained = false;
    std::chrono::steady_clock::time_point drainedAt;
    std::int64_t lastQueued = -1;
    std::chrono::steady_clock::time_point lastMoved;
    bool replyTimedOut = false;
    bool drainStalled = false; // the queue did not shrink for the time-out

    // Reply lines of the running request, for the steps of a rename.
    std::vector<std::string> replies;
    // What a listing request receives.
    std::string listing;

    static int onSocket(void* user, curl_socket_t fd, curlsocktype purpose)
    {
        auto* self = static_cast<Impl*>(user);
        // The last socket a put opens is its data connection.
        if (self->putting) {
            self->data = fd;
            self->dataKnown = false;
            // One the library accepted (active mode) it closes itself,
            // without the close callback: a descriptor of our own keeps it
            // open until the put ends, and its sending side is shut once
            // the whole file was handed over (see onProgress).
            if (purpose == CURLSOCKTYPE_ACCEPT) {
                self->releaseHeld();
                self->held = ::dup(fd);
                self->heldAccepted = self->held != CURL_SOCKET_BAD;
            }
        }
        return CURL_SOCKOPT_OK;
    }

    static int onClose(void* user, curl_socket_t fd)
    {
        auto* self = static_cast<Impl*>(user);
        if (self->putting && fd == self->data && self->held == CURL_SOCKET_BAD) {
            ::shutdown(fd, SHUT_WR);
            self->held = fd;
            return 0;
        }
        return ::close(fd);
    }

    void releaseHeld()
    {
        if (held != CURL_SOCKET_BAD)
            ::close(held);
        held = CURL_SOCKET_BAD;
        heldAccepted = heldShut = false;
    }

    // Bytes of the data connection not yet acknowledged by the server's
    // host, while the library has it or once it is held; false when the
    // system cannot tell.
    bool queued(std::int64_t& out)
    {
#ifdef SIOCOUTQ
        if (held != CURL_SOCKET_BAD) {
            int n = 0;
            // A socket the server has closed as well holds nothing more.
            if (ioctl(held, SIOCOUTQ, &n) != 0 || n < 0)
                n = 0;
            out = n;
            return true;
        }
#endif
        return unsent(out);
    }

    static size_t onList(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        self->listing.append(data, size * count);
        return size * count;
    }

    static size_t onDiscard(char*, size_t size, size_t count, void*) { return size * count; }

    // Bytes of the data connection not yet acknowledged by the server's
    // host; false when the system cannot tell or the socket is gone.
    bool unsent(std::int64_t& out)
    {
#ifdef SIOCOUTQ
        if (data == CURL_SOCKET_BAD)
            return false;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(data, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(data, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            return false;
        if (!dataKnown) {
            dataLocal = local;
            dataPeer = peer;
            dataKnown = true;
        } else if (std::memcmp(&local, &dataLocal, sizeof local) != 0 ||
                   std::memcmp(&peer, &dataPeer, sizeof peer) != 0) {
            data = CURL_SOCKET_BAD;
            return false;
        }
        int queued = 0;
        if (ioctl(data, SIOCOUTQ, &queued) != 0 || queued < 0)
            return false;
        out = queued;
        return true;
#else
        (void)out;
        return false;
#endif
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->partial.append(data, n);
        std::size_t eol;
        while ((eol = self->partial.find('\n')) != std::string::npos) {
            std::string line = self->partial.substr(0, eol);
            self->partial.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty()) {
                self->lastReply = line;
                self->replies.push_back(line);
            }
        }
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t got = std::fread(buffer, 1, size * count, self->file);
        if (got == 0 && std::ferror(self->file))
            return CURL_READFUNC_ABORT;
        // The library would count its wait for the server's word from the
        // last byte,
        // while the last bytes may still be queued: the progress handler
        // bounds that wait from when they have left, the library only as a
        // last resort.
        self->read += static_cast<std::int64_t>(got);
        if ((got == 0 || self->read >= self->size) && self->putting)
            curl_easy_setopt(self->putting, CURLOPT_SERVER_RESPONSE_TIMEOUT, kLastResortSec);
        return got;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto* self = static_cast<Impl*>(user);
        // Bytes handed to the socket are not yet sent: what its queue
        // still holds is left out. Once the socket is gone the count stays
        // where it was until the server's reply settles the put.
        const auto handed = static_cast<std::int64_t>(ulnow);
        std::int64_t waiting = 0;
#ifdef SIOCOUTQ
        if (self->queued(waiting))
            self->counted = std::max(self->counted, std::max<std::int64_t>(0, handed - waiting));
#else
        self->counted = handed;
#endif
        if (self->sent)
            *self->sent = self->counted;
        if (self->progress && *self->progress) {
            TransferStats sofar;
            sofar.bytes = self->counted;
            curl_off_t micros = 0;
            if (self->putting)
                curl_easy_getinfo(self->putting, CURLINFO_TOTAL_TIME_T, &micros);
            sofar.seconds = static_cast<double>(micros) / 1e6;
            if (!(*self->progress)(sofar))
                return 1;
        }
        if (self->putting && handed >= self->size) {
            // The server takes the end of an accepted connection for the
            // end of the file; the library's own close no longer tells it.
            if (self->heldAccepted && !self->heldShut) {
                ::shutdown(self->held, SHUT_WR);
                self->heldShut = true;
            }
            const auto now = std::chrono::steady_clock::now();
            const auto timeout = std::chrono::seconds(self->replyTimeoutSec);
            if (!self->allHanded) {
                self->allHanded = true;
                self->allHandedAt = now;
                self->lastQueued = -1;
                self->lastMoved = now;
            }
            // The library times each reply from the last command it sent:
            // after a long wait here the next request on this connection
            // would fail before it sent anything. It gets a connection of
            // its own.
            if (!self->reuseForbidden && now - self->allHandedAt >= std::chrono::milliseconds(self->replyTimeoutSec * 500L)) {
                curl_easy_setopt(self->putting, CURLOPT_FORBID_REUSE, 1L);
                self->reuseForbidden = true;
            }
            if (!self->drained) {
                // Still bounded: a queue that does not shrink for the
                // time-out fails the put as a server that stopped reading.
                std::int64_t left = 0;
                if (!self->queued(left) || left == 0) {
                    self->drained = true;
                    self->drainedAt = now;
                } else if (self->lastQueued < 0 || left < self->lastQueued) {
                    self->lastQueued = left;
                    self->lastMoved = now;
                } else if (now - self->lastMoved > timeout) {
                    self->drainStalled = true;
                    return 1;
                }
            }
            if (self->drained && now - self->drainedAt > timeout) {
                self->replyTimedOut = true;
                return 1;
            }
        }
        return 0;
    }

    // Runs the transfer set up on `curl` to its end, as curl_easy_perform
    // would: the same time-outs (the library's own timers), the progress
    // handler asked at least once a second, the same result codes.
    //
    // But libcurl can end a step with nothing left to wait on: a quick
    // server's answer to EPSV read in the step that sent it leaves the data
    // connection to be opened on the next call, and no socket or timer to
    // wake for it. curl_easy_perform then sleeps its whole second before
    // every put. Here such a step is followed by the next one at once.
    CURLcode perform()
    {
        CURLMcode mc = curl_multi_add_handle(multi, curl);
        bool drivenAgain = false; // the last step left nothing to wait on
        int running = 1;
        while (mc == CURLM_OK) {
            mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK || running == 0)
                break;
            // Only once in a row: the set also leaves out sockets above
            // FD_SETSIZE, which the poll below does watch, so a second empty
            // set waits there instead of spinning.
            if (!drivenAgain && nothingToWaitOn()) {
                drivenAgain = true;
                continue;
            }
            drivenAgain = false;
            long wait = 1000;
            long timer = -1;
            if (curl_multi_timeout(multi, &timer) == CURLM_OK && timer >= 0 && timer < wait)
                wait = timer;
            mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }
        CURLcode rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
        if (mc == CURLM_OK) {
            int left = 0;
            while (const CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
                    rc = msg->data.result;
        }
        curl_multi_remove_handle(multi, curl);
        return rc;
    }

    bool nothingToWaitOn()
    {
        fd_set reading, writing, failing;
        FD_ZERO(&reading);
        FD_ZERO(&writing);
        FD_ZERO(&failing);
        int highest = -1;
        return curl_multi_fdset(multi, &reading, &writing, &failing, &highest) == CURLM_OK && highest < 0;
    }

    void reset()
    {
        // The connection is the multi handle's: its cleanup sends QUIT on
        // an open one.
        if (multi)
            curl_multi_cleanup(multi);
        multi = nullptr;
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
        releaseHeld();
    }
};

Connection::Connection(int port) : m_impl(std::make_unique<Impl>()), m_port(port)
{
    globalInit();
}

Connection::~Connection()
{
    disconnect();
}

void Connection::fail(int code, const std::string& text)
{
    m_lastError = code;
    m_lastErrorText = text;
}

bool Connection::isConnected() const
{
    return m_connected;
}

bool Connection::connect(const std::string& host, const std::string& user, const std::string& password,
                         const std::string& folder, int timeoutSec, bool passive)
{
    fail(Error::None, {});
    m_failedStep = Step::None;
    if (m_connected)
        return true;
    m_impl->reset();
    std::string name;
    int port = m_port;
    if (!parseHost(host, m_port, name, port)) {
        m_failedStep = Step::Connect;
        fail(Error::BadHost, "The FTP host \"" + host +
                                 "\" is not a host name or address with an optional :port (1 to 65535)");
        return false;
    }
    m_impl->curl = curl_easy_init();
    m_impl->multi = curl_multi_init();
    CURL* c = m_impl->curl;
    if (!c || !m_impl->multi) {
        m_impl->reset();
        m_failedStep = Step::Connect;
        fail(CURLE_FAILED_INIT, "curl error 2: the library could not start a connection");
        return false;
    }
    const long timeout = timeoutSec > 0 ? timeoutSec : 60;
    m_timeoutSec = static_cast<int>(timeout);
    m_impl->baseUrl = "ftp://" + name + ":" + std::to_string(port) + "/" + encodePath(folder);
    m_impl->lastReply.clear();
    m_impl->partial.clear();
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_impl->errorBuffer);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A server that stops reading a put's data holds no reply back, so the
    // reply time-out never fires: a put that moves no byte for as long fails.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    if (passive)
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    else
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Impl::onSocket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, m_impl.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onClose);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, m_impl.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onDiscard);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, m_impl.get());
    curl_easy_setopt(c, CURLOPT_URL, m_impl->baseUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    m_impl->errorBuffer[0] = 0;
    const CURLcode rc = m_impl->perform();
    if (rc != CURLE_OK) {
        m_failedStep = stepOf(rc);
        failWithCurl(rc);
        m_impl->reset();
        return false;
    }
    m_connected = true;
    m_partsSwept = false;
    if (m_isPartName)
        finishLeftReplaces();
    return true;
}

bool Connection::put(const std::string& localPath, const std::string& remoteName,
                     const ProgressHandler& progress, const std::string& partName)
{
    fail(Error::None, {});
    m_sent = 0;
    m_haveStats = false;
    if (!m_connected || !m_impl->curl) {
        fail(Error::NotConnected, "No Connect");
        return false;
    }
    if ((remoteName + partName).find_first_of("\r\n") != std::string::npos) {
        fail(Error::BadName, "The remote name of " + localPath + " holds a line break");
        return false;
    }
    std::FILE* file = std::fopen(localPath.c_str(), "rb");
    if (!file) {
        fail(Error::NoFile, "Cannot open " + localPath);
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const curl_off_t size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);

    CURL* c = m_impl->curl;
    const std::string url = m_impl->baseUrl + encodeName(partName.empty() ? remoteName : partName);
    m_impl->file = file;
    m_impl->progress = &progress;
    m_impl->sent = &m_sent;
    m_impl->putting = c;
    m_impl->data = CURL_SOCKET_BAD;
    m_impl->dataKnown = false;
    m_impl->counted = 0;
    m_impl->size = static_cast<std::int64_t>(size);
    m_impl->read = 0;
    m_impl->replyTimeoutSec = m_timeoutSec;
    m_impl->allHanded = false;
    m_impl->reuseForbidden = false;
    m_impl->drained = false;
    m_impl->replyTimedOut = false;
    m_impl->drainStalled = false;
    m_impl->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Impl::onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, m_impl.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_impl.get());
    const CURLcode rc = m_impl->perform();
    // Leave the handle as connect set it up, so the next request starts clean.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_timeoutSec));
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    m_impl->file = nullptr;
    m_impl->progress = nullptr;
    m_impl->sent = nullptr;
    m_impl->putting = nullptr;
    m_impl->data = CURL_SOCKET_BAD;
    m_impl->releaseHeld();
    std::fclose(file);
    if (rc != CURLE_OK) {
        const std::string seconds = std::to_string(m_timeoutSec);
        if (rc == CURLE_ABORTED_BY_CALLBACK && m_impl->replyTimedOut)
            fail(CURLE_OPERATION_TIMEDOUT, "curl error " + std::to_string(CURLE_OPERATION_TIMEDOUT) +
                                               ": no reply from the server within " + seconds +
                                               " s after the whole file was sent");
        else if (rc == CURLE_ABORTED_BY_CALLBACK && m_impl->drainStalled)
            fail(CURLE_OPERATION_TIMEDOUT, "curl error " + std::to_string(CURLE_OPERATION_TIMEDOUT) +
                                               ": the server took no more of the file for " + seconds + " s");
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            fail(Error::Aborted, "Transfer aborted");
        else
            failWithCurl(rc);
        if (!partName.empty())
            removePart(partName);
        return false;
    }
    curl_off_t bytes = 0;
    curl_off_t micros = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &bytes);
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &micros);
    if (!partName.empty()) {
        // The part file just stored tells the server's clock.
        if (m_isPartName && !m_partsSwept) {
            m_partsSwept = true;
            removeStaleParts(partName);
        }
        // Renamed only once the server confirmed the transfer.
        if (!renameOver(partName, remoteName)) {
            removePart(partName);
            return false;
        }
    }
    m_sent = static_cast<std::int64_t>(bytes);
    m_stats.bytes = static_cast<std::int64_t>(bytes);
    m_stats.seconds = static_cast<double>(micros) / 1e6;
    m_haveStats = true;
    return true;
}

bool Connection::commands(const std::vector<std::string>& lines)
{
    const int rc = request(lines, false);
    if (rc != CURLE_OK) {
        failWithCurl(rc);
        return false;
    }
    return true;
}

std::int64_t Connection::remoteTime(const std::string& name)
{
    CURL* c = m_impl->curl;
    const std::string reply = m_impl->lastReply;
    const std::string url = m_impl->baseUrl + encodeName(name);
    m_impl->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    const CURLcode rc = m_impl->perform();
    curl_easy_setopt(c, CURLOPT_FILETIME, 0L);
    m_impl->lastReply = reply; // what the request wrote as headers is no reply
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND)
        return -2;
    if (rc != CURLE_OK)
        return -3;
    curl_off_t time = -1;
    curl_easy_getinfo(c, CURLINFO_FILETIME_T, &time);
    return time < 0 ? -1 : static_cast<std::int64_t>(time);
}

bool Connection::listNames(std::vector<std::string>& names)
{
    CURL* c = m_impl->curl;
    const std::string reply = m_impl->lastReply;
    m_impl->listing.clear();
    m_impl->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, m_impl->baseUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onList);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, m_impl.get());
    const CURLcode rc = m_impl->perform();
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onDiscard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    m_impl->lastReply = reply;
    if (rc != CURLE_OK)
        return false;
    std::size_t from = 0;
    const std::string& all = m_impl->listing;
    while (from < all.size()) {
        std::size_t eol = all.find('\n', from);
        if (eol == std::string::npos)
            eol = all.size();
        std::string line = all.substr(from, eol - from);
        from = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Some servers give each name with the folder before it.
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos)
            line.erase(0, slash + 1);
        if (!line.empty())
            names.push_back(line);
    }
    return true;
}

bool Connection::renameOver(const std::string& partName, const std::string& remoteName)
{
    const std::vector<std::string> rename = {"RNFR " + partName, "RNTO " + remoteName};
    if (commands(rename))
        return true;
    // Many servers refuse a rename onto an existing name (550). Only then,
    // with the part file accepted as the source, the file under the final
    // name, the earlier version this put replaces, is removed and the
    // rename asked again.
    const bool sourceTaken = std::any_of(m_impl->replies.begin(), m_impl->replies.end(),
                                         [](const std::string& r) { return r.rfind("350", 0) == 0; });
    if (!sourceTaken || m_lastError != CURLE_QUOTE_ERROR)
        return false;
    const int code = m_lastError;
    const std::string text = m_lastErrorText;
    const std::string reply = m_impl->lastReply;
    const std::int64_t there = remoteTime(remoteName);
    if (there == -2 || there == -3) {
        // Nothing stands there: the refusal was about something else.
        fail(code, text);
        m_impl->lastReply = reply;
        return false;
    }
    // Before the earlier version goes, the part file, whole by the
    // server's word, takes a name that says so: whenever the connection is
    // lost from here on, the new version is found whole and the replace is
    // finished, never swept away as a part file cut short.
    const std::string whole = wholeName(remoteName);
    if (!commands({"RNFR " + partName, "RNTO " + whole}))
        return finishReplace(whole, remoteName, false);
    if (!commands({"DELE " + remoteName})) {
        if (m_lastError != CURLE_QUOTE_ERROR)
            return finishReplace(whole, remoteName, true);
        // Refused: the earlier version stays, and the new one is a part
        // file again, as a put that failed leaves it.
        commands({"RNFR " + whole, "RNTO " + partName});
        fail(Error::ReplaceRefused, "The server does not allow the uploaded file to replace " + remoteName +
                                        ", which it already holds");
        return false;
    }
    return commands({"RNFR " + whole, "RNTO " + remoteName}) || finishReplace(whole, remoteName, true);
}

std::string Connection::wholeName(const std::string& remoteName)
{
    // Told apart from every other name in the folder, the final name read
    // back from it, and nothing in it a service could take for an image.
    static const char hex[] = "0123456789abcdef";
    std::string out = kWholePrefix;
    for (const char ch : remoteName) {
        const auto c = static_cast<unsigned char>(ch);
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + ".part";
}

std::string Connection::finalOfWhole(const std::string& name)
{
    const std::string prefix = kWholePrefix;
    const std::string suffix = ".part";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() % 2 != 0)
        return {};
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        const int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out += static_cast<char>(high * 16 + low);
    }
    // Only a name a put could have: no folder, no line break.
    if (out.empty() || out.find_first_of("/\r\n") != std::string::npos || out == "." || out == "..")
        return {};
    return out;
}

bool Connection::finishReplace(const std::string& whole, const std::string& remoteName, bool made)
{
    // On a connection of its own, the one in use being lost: the earlier
    // version goes if it is still there, then the new one takes its name.
    // Failing that, the next connection's start finishes it.
    const int code = m_lastError;
    const std::string text = m_lastErrorText;
    const int rc = request({"RNFR " + whole, "RNTO " + remoteName}, true);
    bool done = rc == CURLE_OK;
    // Only a new version that is there (its RNFR taken) has the earlier one
    // removed for it. One that was made and is gone, the server answering,
    // has taken the final name: the rename whose reply was lost.
    const bool there = std::any_of(m_impl->replies.begin(), m_impl->replies.end(),
                                   [](const std::string& r) { return r.rfind("350", 0) == 0; });
    if (!done && there)
        done = request({"*DELE " + remoteName, "RNFR " + whole, "RNTO " + remoteName}, true) == CURLE_OK;
    else if (!done && made && rc == CURLE_QUOTE_ERROR)
        done = remoteTime(remoteName) >= -1;
    if (done) {
        fail(Error::None, {});
        return true;
    }
    fail(code, text);
    return false;
}

void Connection::finishLeftReplaces()
{
    // A replace the connection was lost in, or the program killed in: the
    // new version, whole, stands under its own name.
    std::vector<std::string> names;
    if (!listNames(names))
        return;
    for (const std::string& name : names) {
        const std::string remoteName = finalOfWhole(name);
        if (!remoteName.empty())
            commands({"*DELE " + remoteName, "RNFR " + name, "RNTO " + remoteName});
    }
}

void Connection::removeStaleParts(const std::string& fresh)
{
    // Puts under way elsewhere write to their part files all the time: only
    // one untouched for longer than the time-out is left from a put that
    // died. The server's own clock decides, read from the file just stored.
    const int code = m_lastError;
    const std::string text = m_lastErrorText;
    const std::string reply = m_impl->lastReply;
    const std::int64_t now = remoteTime(fresh);
    std::vector<std::string> names;
    const bool listed = now >= 0 && listNames(names);
    if (listed) {
        for (const std::string& name : names) {
            if (name == fresh || name.find_first_of("\r\n") != std::string::npos || !m_isPartName(name))
                continue;
            const std::int64_t written = remoteTime(name);
            if (written < 0 || now - written <= m_timeoutSec)
                continue;
            if (commands({"DELE " + name}))
                m_removedParts.push_back(name);
        }
    }
    fail(code, text);
    m_impl->lastReply = reply;
}

void Connection::setPartNaming(std::function<bool(const std::string& name)> isPartName)
{
    m_isPartName = std::move(isPartName);
}

void Connection::failWithCurl(int code)
{
    const auto rc = static_cast<CURLcode>(code);
    std::string text = "curl error " + std::to_string(code) + ": " +
                       (m_impl->errorBuffer[0] ? m_impl->errorBuffer : curl_easy_strerror(rc));
    if (!m_impl->lastReply.empty())
        text += " (server: " + m_impl->lastReply + ")";
    fail(code, text);
}

void Connection::removePart(const std::string& name)
{
    // Best effort, bounded, since the user may be waiting for a stop; a part
    // file left behind is replaced by the next put of the same image.
    const std::string reply = m_impl->lastReply;
    request({"*DELE " + name}, true);
    m_impl->lastReply = reply; // the failure's reply stays the one told
}

int Connection::request(const std::vector<std::string>& lines, bool fresh)
{
    CURL* c = m_impl->curl;
    curl_slist* list = nullptr;
    for (const std::string& line : lines)
        list = curl_slist_append(list, line.c_str());
    m_impl->replies.clear();
    m_impl->errorBuffer[0] = 0;
    // After the request, so that a connection made anew has moved to the
    // folder first.
    curl_easy_setopt(c, CURLOPT_URL, m_impl->baseUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, list);
    if (fresh) {
        // The put's connection may be dead or still owe a reply. Bounded,
        // since the user may be waiting for a stop.
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(std::min(m_timeoutSec, 5)));
    }
    const CURLcode rc = m_impl->perform();
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 0L);
    curl_slist_free_all(list);
    return rc;
}

bool Connection::stats(TransferStats& out) const
{
    if (!m_haveStats)
        return false;
    out = m_stats;
    return true;
}

bool Connection::disconnect()
{
    m_impl->reset();
    m_connected = false;
    return true;
}

} // namespace zel::ftp
