#include "service/upload/VelmoraUploader.h"

// Local
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "service/client/VelmoraServer.h"
#include "service/client/VelmoraSession.h"
#include "service/transfer/UploadState.h"
#include "service/upload/ChunkUploader.h"
#include "store/db/ImageStatus.h"

// System
#include <algorithm>

namespace {

constexpr const char* Group = "VlServer";
// How often a wait of the job looks at the dialog's state for a stop.
constexpr int StopPollMs = 50;

} // namespace

CVelmoraUploader::CVelmoraUploader(QObject* dialog, CVelmoraSession* session, ImageStatusRecord* record,
                                   std::shared_ptr<const zel::transfer::UploadStateHolder> state)
    : m_dialog(dialog), m_session(session), m_record(record), m_state(std::move(state))
{
}

CVelmoraUploader::~CVelmoraUploader()
{
    Join();
    m_sender.reset();
}

bool CVelmoraUploader::PrepareRequest(CVelmoraServer& server, int serverGalleryId)
{
    m_prepareError.clear();
    if (!server.BuildFullSizeUploadForm(serverGalleryId, m_record->FullPath, m_record->ServerImageID, m_body)) {
        m_prepareError = m_body.ErrorText();
        return false;
    }
    m_headerText = server.UploadContentTypeHeader();
    // The URL is made here, on the UI thread: the job's thread reads no setting.
    m_url = server.BaseUrl() + server.GetUploadDllPath();
    SetChunkSize(zel::appSettings().Inet.Inet_ChunkValue);
    return true;
}

QString CVelmoraUploader::ErrorText() const
{
    return m_prepareError.isEmpty() ? m_events.ErrorText() : m_prepareError;
}

void CVelmoraUploader::Start()
{
    Join();
    m_startTime = std::time(nullptr);
    {
        std::lock_guard guard(m_timeLock);
        m_started = std::chrono::steady_clock::now();
        m_pausedMs = 0;
        m_pauseBegan = -1;
        m_endedMs = -1;
    }
    m_thread = std::thread([this] { Run(); });
}

std::int64_t CVelmoraUploader::sinceStart() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

std::int64_t CVelmoraUploader::ActiveMilliseconds() const
{
    std::lock_guard guard(m_timeLock);
    const std::int64_t now = m_endedMs >= 0 ? m_endedMs : sinceStart();
    const std::int64_t paused = m_pausedMs + (m_pauseBegan >= 0 ? now - m_pauseBegan : 0);
    return std::max<std::int64_t>(0, now - paused);
}

void CVelmoraUploader::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CVelmoraUploader::KillSender() { m_events.Kill(); }

bool CVelmoraUploader::stopAsked()
{
    if (!m_stopping.load() && m_state && m_state->IsWaitingToStop())
        m_stopping = true;
    return m_stopping.load();
}

CUploadEvents::Event CVelmoraUploader::waitOrStop(unsigned events, int ms)
{
    // In short slices: the dialog's state has nothing to wait on, and a stop
    // must not wait for a reply the service holds back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, ms));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        const auto seen = m_events.WaitAny(events, static_cast<int>(std::clamp<std::int64_t>(left, 0, StopPollMs)));
        if (seen != CUploadEvents::None)
            return seen;
        if (stopAsked())
            return CUploadEvents::Killed;
        if (left <= StopPollMs)
            return CUploadEvents::None;
    }
}

void CVelmoraUploader::post(int message, quintptr wParam)
{
    // A killed job's dialog is being destroyed: it hears nothing more.
    if (!m_events.IsKilled())
        zel::ui::postMessage(m_dialog, message, wParam, reinterpret_cast<qintptr>(this));
}

bool CVelmoraUploader::waitWhilePaused(const zel::transfer::ResumeEvent& resume)
{
    // Looked at in short slices rather than waited on, so that a kill
    // meanwhile is seen: the dialog's event cannot be woken for one job.
    while (!resume.isSet()) {
        if (m_events.WaitAny(CUploadEvents::Killed, 10) == CUploadEvents::Killed)
            return false;
    }
    return !m_events.IsKilled();
}

void CVelmoraUploader::stopSender()
{
    m_sender->PostCommand(CChunkUploader::CloseConnection);
    std::uint32_t exitCode = 0;
    m_sender->Stop(exitCode, 0);
    m_sender->Stop(exitCode, CThread::INFINITE);
    m_sender->WaitForActivityStatus(1, CThread::INFINITE);
}

int CVelmoraUploader::Run()
{
    const QString name = m_record ? m_record->FullPath : m_body.FilePath();
    ZELTrace trace(QString("VelmoraUploader::Run(%1)").arg(name).toUtf8().constData(), Group);

    int connectMs = 60000, sendMs = 30000, receiveMs = 30000;
    if (m_session)
        m_session->GetTimeouts(connectMs, sendMs, receiveMs);
    const int waitMs = sendMs + receiveMs;

    m_events.Reset();
    m_stopping = false;
    m_bodyHandedOver = false;
    m_result = -1;
    const auto end = [&](int result) {
        {
            // The dialog works the rate out later: the job's time ends here.
            std::lock_guard guard(m_timeLock);
            m_endedMs = sinceStart();
        }
        m_result = result;
        trace.m_returnText = QString::number(result);
        post(WM_FSU_UPLOAD_ENDED, static_cast<quintptr>(result));
        return result;
    };
    // A file that is no readable image would be stored as a photo.
    if (m_imageCheck && !m_imageCheck(name)) {
        m_prepareError = CVelmoraServer::NoThumbnailText();
        WriteTraceText('E', zel::trace::level(), Group, name + ": " + m_prepareError);
        return end(NOT_AN_IMAGE);
    }
    m_sender = std::make_unique<CChunkUploader>(*this);
    try {
        m_sender->Start();
    } catch (const CThreadException& e) {
        // No thread for the sender: the job ends as a failed connection.
        m_events.SetError(CChunkUploader::ConnectionError, e.m_text);
        WriteTraceText('E', zel::trace::level(), Group, e.m_text);
        return end(INET_ERR);
    }
    m_sender->PostCommand(CChunkUploader::GetConnection);

    std::int64_t remaining = m_body.Length();
    int result = NOERR;
    bool pauseReported = false;
    // A chunk's progress is posted once the next chunk is on its way, so
    // that the sender need not wait for it; anything else the dialog hears
    // comes after it.
    std::int64_t progress = -1;
    const auto postProgress = [&] {
        if (progress >= 0)
            post(WM_FSU_PROGRESS, static_cast<quintptr>(progress));
        progress = -1;
    };
    // Body bytes given to the sender so far.
    std::int64_t handed = 0;
    // A pause takes effect once the chunks handed over have left this
    // machine: the chunk under way is finished, and the bytes shown sent are
    // then what the service has. NOERR, INET_ERR, or WANTED_STOP when the job
    // is killed or stopped meanwhile.
    const auto finishChunks = [&] {
        if (m_events.BytesSentCount() >= handed)
            return NOERR;
        m_sender->PostCommand(CChunkUploader::FinishChunks);
        while (m_events.BytesSentCount() < handed) {
            const auto seen = waitOrStop(CUploadEvents::InetErrors | CUploadEvents::BytesSent, waitMs);
            if (seen == CUploadEvents::Killed)
                return WANTED_STOP;
            if (seen != CUploadEvents::BytesSent) {
                WriteTrace('I', zel::trace::level(), Group, "WaitFor HTTP events[InetErrors|BytesSent]. Result=%s",
                           seen == CUploadEvents::InetErrors ? "InetErrors" : "Timeout");
                return INET_ERR;
            }
            progress = m_events.TakeBytesSent();
        }
        return NOERR;
    };
    while (remaining > 0) {
        if (m_events.IsKilled()) {
            result = WANTED_STOP;
            break;
        }
        if (stopAsked()) {
            // A stop ends the request at once, in whatever step the sender
            // is: the body is abandoned anyway.
            result = WANTED_STOP;
            break;
        }
        const zel::transfer::ResumeEvent* resume = nullptr;
        if (m_state && m_state->IsPaused(resume) && resume) {
            if (!pauseReported) {
                const int finished = finishChunks();
                if (finished != NOERR) {
                    result = finished;
                    break;
                }
            }
            postProgress();
            if (!pauseReported)
                post(WM_FSU_PAUSED, 0);
            pauseReported = true;
            {
                std::lock_guard guard(m_timeLock);
                m_pauseBegan = sinceStart();
            }
            const bool resumed = waitWhilePaused(*resume);
            {
                std::lock_guard guard(m_timeLock);
                m_pausedMs += sinceStart() - m_pauseBegan;
                m_pauseBegan = -1;
            }
            if (!resumed) {
                result = WANTED_STOP;
                break;
            }
            // A stop pressed while paused must send no further chunk: look
            // at the state again before the next one. The event may be set
            // a moment before the state leaves Paused; wait that moment out.
            if (m_state->State() == zel::transfer::Paused)
                m_events.WaitAny(CUploadEvents::Killed, 1);
            continue;
        }
        pauseReported = false;
        m_sender->PostCommand(CChunkUploader::SendChunk);
        handed += std::min<std::int64_t>(remaining, m_chunkSize);
        postProgress();
        const auto seen = waitOrStop(CUploadEvents::InetErrors | CUploadEvents::BytesSent, waitMs);
        if (seen == CUploadEvents::Killed) {
            result = WANTED_STOP;
            break;
        }
        if (seen == CUploadEvents::InetErrors) {
            WriteTrace('I', zel::trace::level(), Group, "WaitFor HTTP events[InetErrors|BytesSent]. Result=%s",
                       "InetErrors");
            result = INET_ERR;
            break;
        }
        if (seen == CUploadEvents::BytesSent)
            progress = m_events.TakeBytesSent();
        // A chunk wait that timed out does not fail the job: the final wait does.
        remaining -= m_chunkSize;
    }
    postProgress();

    if (result == NOERR) {
        m_sender->PostCommand(CChunkUploader::GetStatusCode);
        // On a slow link much of the body still leaves after the last chunk
        // was handed over: bytes that leave count as a sign of life, so the
        // wait is for the reply, not for the link.
        auto seen = CUploadEvents::None;
        do {
            seen = waitOrStop(CUploadEvents::InetErrors | CUploadEvents::StatusRecieved | CUploadEvents::BytesSent,
                              waitMs);
            if (seen == CUploadEvents::BytesSent)
                post(WM_FSU_PROGRESS, static_cast<quintptr>(m_events.TakeBytesSent()));
        } while (seen == CUploadEvents::BytesSent);
        if (seen == CUploadEvents::Killed) {
            result = WANTED_STOP;
        } else if (seen == CUploadEvents::InetErrors) {
            WriteTrace('I', zel::trace::level(), Group, "WaitFor HTTP events[InetErrors|StatusRecieved]. Result=%s",
                       "InetErrors");
            result = INET_ERR;
        } else if (seen == CUploadEvents::StatusRecieved) {
            m_events.ResetEvent(CUploadEvents::StatusRecieved);
        } else {
            result = INET_ERR;
        }
    }

    stopSender();
    // A step that failed because the job was stopping failed by the stop:
    // the user's, or the program's end, not the service's.
    if (result == INET_ERR && (m_stopping.load() || m_events.IsKilled()))
        result = WANTED_STOP;
    // Counted from what the sender was given, not from what it reports
    // written: the service may have the last chunk before the sender's step
    // returns, and an image wrongly taken as unsent would go twice.
    m_bodyHandedOver = handed >= m_body.Length();
    if (result != NOERR && m_session)
        m_session->CloseRequest();
    return end(result);
}
