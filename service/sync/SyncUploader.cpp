#include "service/sync/SyncUploader.h"

#include "core/trace/Trace.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/ThumbnailLookAhead.h"

// System
#include <algorithm>
#include <iterator>
#include <thread>

namespace {
constexpr const char* Group = "SYNC";
// Jobs whose thumbnails are made ahead: enough to keep the workers busy
// through an upload, few enough that memory stays small.
constexpr int AheadDepth = 4;
} // namespace

CSyncUploader::CSyncUploader(QObject* owner, CVelmoraServer* server) : CThread(owner, 0), m_server(server)
{
    m_queueEnabled = true;
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, AheadDepth);
    m_ahead = std::make_unique<ThumbnailLookAhead>(
        [server](const QString& path, int proofKind) { return server->MakeThumbnailRenditions(proofKind, path); },
        workers, AheadDepth + 1);
}

CSyncUploader::~CSyncUploader()
{
    // The body uses the job list: no thread may be left in it.
    EndThread();
}

void CSyncUploader::QueueJob(const SyncJob& job)
{
    {
        std::lock_guard guard(m_lock);
        m_stop = false;
        m_dropped = false;
        m_jobs.push_back(job);
    }
    PostCommand(CMD_UPLOAD_NEXT);
}

bool CSyncUploader::QueueMoreJobs(std::vector<SyncJob>& jobs)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stop || m_dropped)
            return false;
        m_jobs.insert(m_jobs.end(), std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        PostCommand(CMD_UPLOAD_NEXT);
    return true;
}

void CSyncUploader::RequestStop()
{
    std::lock_guard guard(m_lock);
    m_stop = true;
}

bool CSyncUploader::StopAsked() const
{
    std::lock_guard guard(m_lock);
    return m_stop;
}

int CSyncUploader::WaitingJobs() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_jobs.size());
}

std::uint32_t CSyncUploader::ThreadBody()
{
    for (;;) {
        std::uint32_t command = 0;
        WaitForNotification(command, INFINITE);
        if (HandleRunCommand(command))
            continue;
        switch (command) {
        case CMD_STOP: return 0;
        case CMD_UPLOAD_NEXT: UploadNextJob(); break;
        case 0: return 0; // no queue: nothing can ever arrive
        default: break;
        }
    }
}

void CSyncUploader::UploadNextJob()
{
    SyncJob job;
    bool stop = false;
    std::vector<ThumbnailLookAhead::Key> expected;
    {
        std::lock_guard guard(m_lock);
        stop = m_stop;
        if (m_jobs.empty())
            return;
        // This job, whose thumbnails may be made already, and those behind it.
        for (std::size_t i = 0; i < m_jobs.size() && i <= AheadDepth; ++i)
            expected.push_back({m_jobs[i].FullPath, m_jobs[i].ProofKind});
        job = m_jobs.front();
        m_jobs.pop_front();
    }
    if (stop) {
        DropJobs(true);
        return;
    }
    m_ahead->Expect(expected);
    ZELTrace trace("UploadNextJob", Group, "%s", job.FullPath.toUtf8().constData());
    CVelmoraSession* session = m_server->GetLongSession(false);
    if (!session) {
        // The job has left the list: report it as failed, so that the run
        // drops and retries instead of counting it as running for good.
        trace.Log('E', "%s", NoFreeConnectionText);
        job.Result = FAIL;
        job.ReplyText = NoFreeConnectionText;
        DropJobs(false);
        postToOwner(WM_SYNC_UPLOAD_ENDED, 0, 0, std::make_unique<SyncUploadResult>(job));
        trace.m_returnText = "FAIL";
        return;
    }
    job.StartedMs = steadyMs();
    postToOwner(WM_SYNC_UPLOAD_STARTED, 0, 0, std::make_unique<SyncJob>(job));
    int tag = 0;
    // A stop, of the run (the dialog's Stop) or of the thread (the dialog
    // going at exit), ends the request on the wire at once, in whatever step
    // it is, instead of after the service's answer or a time-out.
    session->SetStopCheck([this] { return isStopRequested() || StopAsked(); });
    const ThumbnailLookAhead::Renditions made = m_ahead->Take({job.FullPath, job.ProofKind});
    job.Result = m_server->Upload_TN_ToGallery(session, job.ServerGalleryID, job.ProofKind, job.FullPath, tag, &made);
    session->SetStopCheck(nullptr);
    job.Stopped = job.Result != SUCCESS && (isStopRequested() || StopAsked());
    job.ServerImageID = tag;
    // The client keeps each thread's error text apart, so the UI thread's
    // own calls meanwhile do not replace this one.
    job.ReplyText = m_server->GetErrorText(session);
    // A file with no thumbnail sent nothing: the session and the jobs behind
    // it are as good as before.
    const bool failed = job.Result != SUCCESS && job.Result != NO_THUMBNAIL;
    m_server->ReleaseLongSession(session, failed);
    if (failed)
        DropJobs(false);
    postToOwner(WM_SYNC_UPLOAD_ENDED, 0, 0, std::make_unique<SyncUploadResult>(job));
    trace.m_returnText = QString::number(job.Result);
}

void CSyncUploader::DropJobs(bool notify)
{
    {
        std::lock_guard guard(m_lock);
        m_stop = false;
        m_dropped = true;
        m_jobs.clear();
    }
    m_ahead->Clear();
    ResetCommands();
    if (notify)
        postToOwner(WM_SYNC_UPLOAD_ENDED, 1, 0);
}
