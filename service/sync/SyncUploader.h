#pragma once

#include "core/thread/Thread.h"
#include "service/sync/SyncRecords.h"

// System
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class ThumbnailLookAhead;

class CVelmoraServer;
class QObject;

// The worker thread of the thumbnail synchronisation. The controller queues
// jobs and posts command 9 once per job; the thread uploads one thumbnail
// per command on a long session and reports the start and the end of each
// upload to its owner by posted messages (SyncRecords.h). It never touches
// the catalogue; the service client's settings are set before Start.
//
// One failed upload drops every job still waiting; a file of which no
// thumbnail can be made is reported (NO_THUMBNAIL) and the next job goes on. A stop request is seen
// at the next command 9: the waiting jobs are dropped and one stop answer
// (WM_SYNC_UPLOAD_ENDED, wParam 1) is posted. An upload under way is ended
// on the wire, whatever step it is in (the reply wait too): it reports as a
// failed upload, so its image is checked on the service before it is sent
// again. Queuing a job clears a stop request left from an earlier run, so
// a stop that came during a run's last upload does not drop the next run.
//
// The thumbnails of the next few jobs are made on worker threads while one
// is sent (ThumbnailLookAhead); the uploads still go one after the other.
//
// m_lock guards the job list and the stop and drop flags; the upload runs
// outside it.
class CSyncUploader : public CThread
{
public:
    static constexpr std::uint32_t CMD_UPLOAD_NEXT = 9;
    // The reply text of a job that found no free long session.
    static constexpr const char* NoFreeConnectionText = "no free connection";

    CSyncUploader(QObject* owner, CVelmoraServer* server);
    ~CSyncUploader() override;

    // UI thread: appends a job and posts its command 9.
    void QueueJob(const SyncJob& job);
    // UI thread: appends the jobs of a pass that has queued some already,
    // unless a stop or a failed upload dropped the jobs since its first:
    // then none goes (`jobs` left as they were), and false.
    bool QueueMoreJobs(std::vector<SyncJob>& jobs);
    // UI thread: asks for a stop; the uploader answers by message.
    void RequestStop();
    // The count of jobs waiting (tests and logs).
    int WaitingJobs() const;

protected:
    std::uint32_t ThreadBody() override;
    void OnKill() override {}

private:
    void UploadNextJob();
    bool StopAsked() const;
    void DropJobs(bool notify);

    CVelmoraServer* m_server;
    mutable std::mutex m_lock; // guards m_jobs and m_stop
    std::deque<SyncJob> m_jobs;
    bool m_stop = false;
    bool m_dropped = false; // jobs were dropped since the last QueueJob
    std::unique_ptr<ThumbnailLookAhead> m_ahead; // uploader thread
};
