/*
 * Runs the HTTP steps of one upload on its own thread, one queued command at a time. GetConnection
 * must come first: it sends the head and sets the counters and buffer that each SendChunk then
 * uses. A chunk goes from the image file through m_chunk to the session, and the next is read into
 * the same buffer before another command is looked at. Results and errors go back through the
 * job's events; a failed step also closes the request, which makes later send, finish and status
 * commands return at once.
 */
#include "service/upload/ChunkUploader.h"

// Local
#include "core/trace/Trace.h"
#include "platform/http/HttpSession.h"
#include "platform/registry/Profile.h"
#include "service/client/VLException.h"
#include "service/upload/VelmoraUploader.h"
#include "store/db/ImageStatus.h"

// Qt
#include <QFileInfo>

// System
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr const char* Group = "ChunkU";
constexpr const char* ServerGroup = "VlServer";

QByteArray u8(const QString& s) { return s.toUtf8(); }

} // namespace

CChunkUploader::CChunkUploader(CVelmoraUploader& job) : CThread(nullptr, 0), m_job(job) { m_queueEnabled = true; }

// Ended here, while m_chunk and this class's ThreadBody still exist; the base destructor runs only
// after they are gone.
CChunkUploader::~CChunkUploader() { EndThread(); }

QString CChunkUploader::fileName() const
{
    return m_job.Record() ? m_job.Record()->FullPath : m_job.Body().FilePath();
}

void CChunkUploader::OnRequestSent(std::uint32_t bytes) { m_job.Events().AddBytesSent(bytes); }

void CChunkUploader::OnResponseReceived(std::uint32_t) {}

bool CChunkUploader::IsStopping() const
{
    return m_job.Events().IsKilled() || m_job.IsStopping() || isStopRequested();
}

std::uint32_t CChunkUploader::ThreadBody()
{
    for (;;) {
        std::uint32_t command = 0;
        WaitForNotification(command, INFINITE);
        if (HandleRunCommand(command))
            continue;
        switch (command) {
        case CMD_STOP:
        case 0: // the queue is gone: nothing more will come
            return 0;
        case GetConnection:
            DoGetConnection();
            break;
        case SendChunk:
            DoSendChunk();
            break;
        case GetStatusCode:
            DoGetStatusCode();
            break;
        case FinishChunks:
            DoFinishChunks();
            break;
        case CloseConnection:
            DoClose();
            break;
        default:
            break;
        }
    }
}

// A null scope means the caller already has a trace open; otherwise scope is a pattern whose %1
// becomes the file name, and the trace is opened only on failure. The event is raised last, so a
// job that wakes on it finds the request closed.
void CChunkUploader::failStep(const char* scope, const QString& text)
{
    DoClose();
    if (scope) {
        ZELTrace trace(QString(scope).arg(fileName()).toUtf8().constData(), Group);
        WriteTraceText('E', zel::trace::level(), Group, text);
    } else {
        WriteTraceText('E', zel::trace::level(), Group, text);
    }
    m_job.Events().SetError(ConnectionError, text);
}

void CChunkUploader::DoGetConnection()
{
    ZELTrace trace(u8(QString("ChunkUploader::GetConnection(%1)").arg(fileName())).constData(), Group);
    CVelmoraSession* session = m_job.Session();
    CFullSizeBody& body = m_job.Body();
    try {
        zel::http::Url url;
        if (!zel::http::crackUrl(m_job.Url().toStdString(), url))
            throw CVLException("CrackURL failed.  This is program bug. Please contact Velmora support.");
        if (!session)
            throw CVLException("No HTTP session for the upload.");
        // The chain stops at the first step that fails, so no later step runs before the error
        // text is read.
        if (!session->Connect(url) || !session->OpenRequest("POST", url) ||
            !session->AddRequestHeaders(m_job.HeaderText()) || !session->SendRequest(body.Length(), this))
            throw CVLException(session->GetLastErrorText());
        m_total = body.Length();
        m_written = 0;
        m_chunkSize = m_job.ChunkSize();
        m_chunk.resize(m_chunkSize);
        // A count left from an earlier request would let its bytes pass as the first chunk of this
        // one.
        m_readAhead = 0;
        // Read once per upload, not per chunk: a profile read costs more than
        // sending a chunk.
        m_sleepMs = zel::profile::GetProfileInt("PrivateSettings", "SendChunkSleep", 0);
    } catch (const CVLException& e) {
        failStep(nullptr, e.Message());
    }
}

void CChunkUploader::DoSendChunk()
{
    CVelmoraSession* session = m_job.Session();
    if (!session || !session->HasOpenRequest())
        return;
    // The last chunk is the remainder: 25000 bytes in chunks of 10000 go as 10000, 10000 and 5000,
    // and a further command finds 0 and returns.
    const std::int64_t n = std::min<std::int64_t>(m_total - m_written, m_chunkSize);
    if (n <= 0)
        return;
    if (m_sleepMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
    try {
        // The chunk comes from the file now: the file is never held whole.
        // Usually it was read ahead while the job took the last one's bytes.
        if (m_readAhead != n && m_job.Body().Read(m_chunk.data(), n) != n)
            throw CVLException(m_job.Body().ErrorText());
        // Cleared once the bytes are in use: if the next read ahead fails, a leftover count equal
        // to n would make the next command send this chunk again.
        m_readAhead = 0;
        if (!session->WriteData(m_chunk.data(), static_cast<std::size_t>(n)))
            throw CVLException(session->GetLastErrorText());
        m_written += n;
    } catch (const CVLException& e) {
        failStep("ChunkUploader::SendChunk(%1)", e.Message());
        return;
    }
    // Runs only after WriteData has returned, since it overwrites m_chunk.
    readAhead();
}

void CChunkUploader::DoFinishChunks()
{
    CVelmoraSession* session = m_job.Session();
    if (!session || !session->HasOpenRequest())
        return;
    // A failed wait goes through failStep like a failed write, so the job hears ConnectionError.
    if (!session->WaitDataSent())
        failStep("ChunkUploader::SendChunk(%1)", session->GetLastErrorText());
}

void CChunkUploader::readAhead()
{
    // Done while the job handles the chunk just sent, so that the next
    // command finds its bytes ready. A failed read is left to that command:
    // the body keeps its error, and the command's own read reports it.
    const std::int64_t n = std::min<std::int64_t>(m_total - m_written, m_chunkSize);
    // The length matches what DoSendChunk will work out, because m_written and m_chunkSize do not
    // change in between. A short read leaves m_readAhead at 0.
    if (n > 0 && m_job.Body().Read(m_chunk.data(), n) == n)
        m_readAhead = n;
}

void CChunkUploader::DoGetStatusCode()
{
    CVelmoraSession* session = m_job.Session();
    if (!session || !session->HasOpenRequest())
        return;
    ZELTrace trace(u8(QString("ChunkUploader::GetStatusCode(%1)").arg(fileName())).constData(), ServerGroup);
    if (session->ReceiveResponse()) {
        WriteTrace('I', zel::trace::level(), ServerGroup, "StatusCode = %u", session->StatusCode());
        WriteTraceText('I', zel::trace::level(), ServerGroup, "Responce:\n" + session->GetResponseText());
        // The code is passed on unjudged, and this path does not close the request.
        m_job.Events().SetStatus(session->StatusCode(), session->GetResponseText());
        return;
    }
    DoClose();
    const QString text = session->GetLastErrorText();
    m_job.Events().SetError(ResponseError, text);
    WriteTraceText('E', zel::trace::level(), ServerGroup, text);
}

void CChunkUploader::DoClose()
{
    if (CVelmoraSession* session = m_job.Session())
        session->CloseRequest();
}
