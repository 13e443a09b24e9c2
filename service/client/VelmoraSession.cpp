#include "service/client/VelmoraSession.h"

#include "platform/http/HttpSession.h"

// Qt
#include <QList>

// System
#include <vector>

namespace {

std::vector<std::string> headerLines(const QByteArray& text)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.isEmpty())
            lines.push_back(l.toStdString());
    }
    return lines;
}

} // namespace

CVelmoraSession::CVelmoraSession() = default;
CVelmoraSession::~CVelmoraSession() = default;

bool CVelmoraSession::step(const char* function, bool ok)
{
    m_lastFunction = function;
    m_lastError = ok ? 0 : m_session->lastError();
    return ok;
}

// A step whose handle is missing: fails without touching the last error.
bool CVelmoraSession::fail(const char* function)
{
    m_lastFunction = function;
    return false;
}

bool CVelmoraSession::IsOpen() const { return m_session && m_session->isOpen(); }

bool CVelmoraSession::Open(const QString& agent, bool asynchronous)
{
    m_lastFunction = "WinHttpOpen";
    m_asynchronous = asynchronous;
    m_session = std::make_unique<zel::http::Session>(agent.toStdString());
    if (!m_session->isOpen()) {
        m_lastError = m_session->lastError();
        m_session.reset();
        return false;
    }
    m_session->setProgressHandler([this](zel::http::Progress what, std::uint32_t bytes) {
        if (m_stopCheck && m_stopCheck())
            return false;
        if (!m_context)
            return true;
        if (what == zel::http::Progress::RequestSent) {
            // Inside a write the bytes that left are told once the write is
            // done, so the uploader hears once of each written piece; bytes
            // that leave after it (the body draining before the reply) are
            // told as they go.
            if (m_writing)
                m_writtenUntold += bytes;
            else
                m_context->OnRequestSent(bytes);
        } else if (what == zel::http::Progress::ResponseReceived) {
            m_context->OnResponseReceived(bytes);
        }
        return !m_context->IsStopping();
    });
    m_lastError = 0;
    return true;
}

bool CVelmoraSession::Connect(const zel::http::Url& url)
{
    if (!IsOpen())
        return fail("WinHttpConnect");
    m_connection = std::make_unique<zel::http::Url>(url);
    m_lastFunction = "WinHttpConnect";
    m_lastError = 0;
    return true;
}

bool CVelmoraSession::OpenRequest(const char* verb, const zel::http::Url& url)
{
    if (!IsOpen() || !m_connection)
        return fail("WinHttpOpenRequest");
    const auto& c = *m_connection;
    m_verb = verb;
    m_url = c.scheme + "://" + c.host + ":" + std::to_string(c.port) + url.path;
    m_headers.clear();
    m_context = nullptr;
    m_requestOpen = true;
    m_lastFunction = "WinHttpOpenRequest";
    m_lastError = 0;
    return true;
}

bool CVelmoraSession::AddRequestHeaders(const QString& headers)
{
    if (!m_requestOpen)
        return fail("WinHttpAddRequestHeaders");
    m_headers += headers.toUtf8() + "\r\n";
    m_lastFunction = "WinHttpAddRequestHeaders";
    m_lastError = 0;
    return true;
}

bool CVelmoraSession::SendRequest(IUploader* context) { return SendRequest(std::int64_t(0), context); }

bool CVelmoraSession::SendRequest(std::int64_t totalLength, IUploader* context)
{
    if (!m_requestOpen)
        return fail("WinHttpSendRequest");
    m_context = context;
    m_bodyStep = "WinHttpSendRequest";
    // The request goes out here, with every header added since it was opened.
    if (!m_session->openRequest(m_verb, m_url, headerLines(m_headers)))
        return step("WinHttpSendRequest", false);
    return step("WinHttpSendRequest", m_session->send(totalLength));
}

bool CVelmoraSession::SendRequest(const QString& headers, const QByteArray& body, IUploader* context)
{
    if (!m_requestOpen)
        return fail("WinHttpSendRequest");
    m_headers += headers.toUtf8();
    if (!SendRequest(static_cast<std::int64_t>(body.size()), context))
        return false;
    return step("WinHttpSendRequest", m_session->write(body.constData(), static_cast<std::size_t>(body.size())));
}

bool CVelmoraSession::WriteData(const char* data, std::size_t length)
{
    if (!m_requestOpen)
        return fail("WinHttpWriteData");
    m_writing = true;
    m_writtenUntold = 0;
    m_bodyStep = "WinHttpWriteData";
    const bool ok = m_session->write(data, length);
    m_writing = false;
    step("WinHttpWriteData", ok);
    // Told even when none of the piece has left yet (it waits in the
    // socket's buffer): the uploader paces its chunks by this.
    if (m_context && (ok || m_writtenUntold > 0))
        m_context->OnRequestSent(m_writtenUntold);
    m_writtenUntold = 0;
    return ok;
}

bool CVelmoraSession::WaitDataSent()
{
    if (!m_requestOpen)
        return fail("WinHttpWriteData");
    return step("WinHttpWriteData", m_session->drain());
}

bool CVelmoraSession::ReceiveResponse()
{
    if (!m_requestOpen)
        return fail("WinHttpReceiveResponse");
    // The body still leaving this machine belongs to the step that wrote it:
    // a stall there is the send time-out's, and the text must say so. Once
    // every byte has left, what fails is the wait for the reply (a peer that
    // read the whole body and closed, a stop meanwhile).
    if (!m_session->drain())
        return step(m_session->bodyLeft() ? "WinHttpReceiveResponse" : m_bodyStep, false);
    if (!step("WinHttpReceiveResponse", m_session->receive()))
        return false;
    m_statusCode = static_cast<unsigned>(m_session->statusCode());
    m_replyText = QString::fromUtf8(m_session->replyBody().data(), static_cast<qsizetype>(m_session->replyBody().size()));
    m_lastFunction = "WinHttpReadData";
    return true;
}

bool CVelmoraSession::SetTimeouts(int connectMs, int sendMs, int receiveMs)
{
    if (!IsOpen())
        return fail("WinHttpSetTimeouts");
    m_session->setTimeouts(connectMs, sendMs, receiveMs);
    m_lastFunction = "WinHttpSetTimeouts";
    m_lastError = 0;
    return true;
}

bool CVelmoraSession::GetTimeouts(int& connectMs, int& sendMs, int& receiveMs) const
{
    if (!IsOpen()) {
        connectMs = 60000;
        sendMs = 30000;
        receiveMs = 30000;
        return false;
    }
    connectMs = m_session->connectTimeout();
    sendMs = m_session->sendTimeout();
    receiveMs = m_session->receiveTimeout();
    return true;
}

void CVelmoraSession::CloseRequest()
{
    if (m_session)
        m_session->closeRequest();
    m_requestOpen = false;
    m_connection.reset();
    m_context = nullptr;
}

QString CVelmoraSession::GetLastErrorText() const
{
    if (m_lastError == 0)
        return "No errors.";
    return QString("Last HTTP function: %1. Errno: %2.").arg(m_lastFunction).arg(m_lastError);
}
