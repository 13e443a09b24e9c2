#include "platform/ftp/FtpConnection.h"

// System
#include <curl/curl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/select.h>

#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/socket.h>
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

    // The wait for the server's reply once every byte was handed over: the
    // library would wait a fixed minute, the time-out is the user's.
    std::int64_t size = 0;
    int replyTimeoutSec = 60;
    bool allHanded = false;
    std::chrono::steady_clock::time_point allHandedAt;
    bool replyTimedOut = false;

    static int onSocket(void* user, curl_socket_t fd, curlsocktype)
    {
        auto* self = static_cast<Impl*>(user);
        // The last socket a put opens is its data connection.
        if (self->putting) {
            self->data = fd;
            self->dataKnown = false;
        }
        return CURL_SOCKOPT_OK;
    }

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
            if (!line.empty())
                self->lastReply = line;
        }
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t got = std::fread(buffer, 1, size * count, self->file);
        if (got == 0 && std::ferror(self->file))
            return CURL_READFUNC_ABORT;
        return got;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto* self = static_cast<Impl*>(user);
        // Bytes handed to the socket are not yet sent: what its queue
        // still holds is left out. Once the socket is gone the count stays
        // where it was until the server's reply settles the put.
        const auto handed = static_cast<std::int64_t>(ulnow);
        std::int64_t queued = 0;
#ifdef SIOCOUTQ
        if (self->unsent(queued))
            self->counted = std::max(self->counted, std::max<std::int64_t>(0, handed - queued));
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
            const auto now = std::chrono::steady_clock::now();
            if (!self->allHanded) {
                self->allHanded = true;
                self->allHandedAt = now;
            } else if (now - self->allHandedAt > std::chrono::seconds(self->replyTimeoutSec)) {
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
    // Renamed only after the server's final reply to the transfer; a
    // refused rename fails the put.
    curl_slist* rename = nullptr;
    if (!partName.empty()) {
        rename = curl_slist_append(rename, ("RNFR " + partName).c_str());
        rename = curl_slist_append(rename, ("RNTO " + remoteName).c_str());
    }
    m_impl->file = file;
    m_impl->progress = &progress;
    m_impl->sent = &m_sent;
    m_impl->putting = c;
    m_impl->data = CURL_SOCKET_BAD;
    m_impl->dataKnown = false;
    m_impl->counted = 0;
    m_impl->size = static_cast<std::int64_t>(size);
    m_impl->replyTimeoutSec = m_timeoutSec;
    m_impl->allHanded = false;
    m_impl->replyTimedOut = false;
    m_impl->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, rename);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Impl::onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, m_impl.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_impl.get());
    const CURLcode rc = m_impl->perform();
    // Leave the handle as connect set it up, so the next put starts clean.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(rename);
    m_impl->file = nullptr;
    m_impl->progress = nullptr;
    m_impl->sent = nullptr;
    m_impl->putting = nullptr;
    m_impl->data = CURL_SOCKET_BAD;
    std::fclose(file);
    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK && m_impl->replyTimedOut)
            fail(CURLE_OPERATION_TIMEDOUT, "curl error " + std::to_string(CURLE_OPERATION_TIMEDOUT) +
                                               ": no reply from the server within " + std::to_string(m_timeoutSec) +
                                               " s after the whole file was sent");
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
    m_sent = static_cast<std::int64_t>(bytes);
    m_stats.bytes = static_cast<std::int64_t>(bytes);
    m_stats.seconds = static_cast<double>(micros) / 1e6;
    m_haveStats = true;
    return true;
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
    // On a connection of its own: the put's may be dead or still owe a
    // reply. Bounded, since the user may be waiting for a stop; a part file
    // left behind is replaced by the next put of the same image.
    CURL* c = m_impl->curl;
    curl_slist* remove = curl_slist_append(nullptr, ("*DELE " + name).c_str());
    const std::string reply = m_impl->lastReply;
    curl_easy_setopt(c, CURLOPT_URL, m_impl->baseUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, remove);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(std::min(m_timeoutSec, 5)));
    m_impl->perform();
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 0L);
    curl_slist_free_all(remove);
    m_impl->lastReply = reply; // the failure's reply stays the one told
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
