#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel::http {
class Session;
struct Url;
} // namespace zel::http

// Told of the bytes of a request as they go and of the reply as it comes, on
// the thread that sends. The chunk sender of the full-size upload is one.
// OnRequestSent comes once per WriteData, once the piece was handed to the
// connection, with the bytes that have left this machine meanwhile (0 when
// none has yet); bytes that leave later, while ReceiveResponse waits for the
// body to drain, come as they go. Every byte of the body is told once.
class IUploader
{
public:
    virtual void OnRequestSent(std::uint32_t bytes) = 0;
    virtual void OnResponseReceived(std::uint32_t bytes) = 0;
    // Asked while the request is on the wire, also while nothing moves:
    // true stops it at once (the step fails with Error::Stopped), so that a
    // write stuck on a stalled service ends when its job is killed. Any
    // thread may make it true.
    virtual bool IsStopping() const { return false; }

protected:
    ~IUploader() = default;
};

// One HTTP session to the service: it remembers the last step it took and
// that step's error, and the status and text of the last reply. Each step
// returns false on failure; a step whose request is missing fails at once.
class CVelmoraSession
{
public:
    CVelmoraSession();
    ~CVelmoraSession();
    CVelmoraSession(const CVelmoraSession&) = delete;
    CVelmoraSession& operator=(const CVelmoraSession&) = delete;

    bool Open(const QString& agent, bool asynchronous);
    bool Connect(const zel::http::Url& url);
    bool OpenRequest(const char* verb, const zel::http::Url& url);
    bool AddRequestHeaders(const QString& headers);
    bool SendRequest(IUploader* context);
    bool SendRequest(const QString& headers, const QByteArray& body, IUploader* context);
    bool SendRequest(std::int64_t totalLength, IUploader* context);
    bool WriteData(const char* data, std::size_t length);
    // Waits until the data written so far has left this machine (its bytes
    // told as they go), within the send time-out for each byte; recorded as
    // part of writing ("WinHttpWriteData").
    bool WaitDataSent();
    bool ReceiveResponse();
    bool SetTimeouts(int connectMs, int sendMs, int receiveMs);
    bool GetTimeouts(int& connectMs, int& sendMs, int& receiveMs) const;
    void CloseRequest();

    QString GetLastErrorText() const;
    QString GetResponseText() const { return m_replyText; }
    unsigned StatusCode() const { return m_statusCode; }
    const QString& LastFunction() const { return m_lastFunction; }
    int LastError() const { return m_lastError; }
    bool IsOpen() const;
    bool HasOpenRequest() const { return m_requestOpen; }

    // Asked, besides the request's context, while a request is on the wire:
    // true stops it at once (Error::Stopped). A worker thread sets it for the
    // requests it makes on a lent session and clears it before giving the
    // session back.
    void SetStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }

private:
    bool step(const char* function, bool ok);
    bool fail(const char* function);

    QString m_lastFunction;
    int m_lastError = 0;
    QString m_replyText;
    unsigned m_statusCode = 0;
    std::unique_ptr<zel::http::Session> m_session;
    std::unique_ptr<zel::http::Url> m_connection;
    bool m_requestOpen = false;
    std::string m_verb;
    std::string m_url;
    QByteArray m_headers;
    IUploader* m_context = nullptr;
    std::function<bool()> m_stopCheck;
    bool m_asynchronous = false;
    bool m_writing = false;
    // The step that handed the body over last: a drain that fails before
    // the reply is named after it.
    const char* m_bodyStep = "WinHttpSendRequest";
    std::uint32_t m_writtenUntold = 0;
};
