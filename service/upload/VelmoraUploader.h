#pragma once

// Local
#include "platform/ui/PostMessage.h"
#include "service/client/FullSizeBody.h"
#include "service/upload/UploadEvents.h"

// Qt
#include <QString>

// System
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;
class CChunkUploader;
class CVelmoraServer;
class CVelmoraSession;
struct ImageStatusRecord;
namespace zel::transfer {
class ResumeEvent;
class UploadStateHolder;
} // namespace zel::transfer

// Results of a job: the wParam of WM_FSU_UPLOAD_ENDED.
enum FullSizeUploadResult : int {
    NOERR = 0,       // the body was sent and a status code received (not judged here)
    INET_ERR = 1,    // an error event, or the final wait timed out
    WANTED_STOP = 2, // the dialog asked to stop, or the job was killed
    NOT_AN_IMAGE = 3, // the job's image check refused the file: nothing was sent
};

// Posted to the dialog; lParam is always the job.
constexpr int WM_FSU_PROGRESS = zel::ui::WM_USER + 100;     // wParam: bytes sent so far
constexpr int WM_FSU_UPLOAD_ENDED = zel::ui::WM_USER + 101; // wParam: the result
constexpr int WM_FSU_PAUSED = zel::ui::WM_USER + 102;       // wParam: 0

// The upload of one full-size image over HTTP, on a thread of its own. It
// drives a chunk sender through its steps, reports progress, pause and the
// end to the dialog by posted messages, and reads the dialog's transfer
// state (shared with it) before each chunk to pause or stop.
//
// Made, prepared and started on the UI thread; the record and the session
// are lent by the dialog and must outlive the job. The destructor joins the
// job's thread, which has stopped the chunk sender's, so destroying the job
// ends both threads: call KillSender first to make that quick.
class CVelmoraUploader
{
public:
    CVelmoraUploader(QObject* dialog, CVelmoraSession* session, ImageStatusRecord* record,
                     std::shared_ptr<const zel::transfer::UploadStateHolder> state);
    virtual ~CVelmoraUploader();
    CVelmoraUploader(const CVelmoraUploader&) = delete;
    CVelmoraUploader& operator=(const CVelmoraUploader&) = delete;

    // Builds the body that streams the record's file (the record's service
    // image id as the image id), the header text, and the URL from the
    // server's address and upload handler; the chunk size is Inet_ChunkValue.
    // False, with ErrorText(), when the file cannot be opened or its name
    // cannot be sent: nothing must be sent then. UI thread.
    bool PrepareRequest(CVelmoraServer& server, int serverGalleryId);
    void SetChunkSize(std::uint32_t bytes) { m_chunkSize = bytes == 0 ? 10000 : bytes; }
    // Whether the file may go up as a photo. The job asks it on its own
    // thread before anything is sent: for most formats it is a full decode,
    // which must not hold the window. None: every file goes. UI thread,
    // before Start.
    using ImageCheck = std::function<bool(const QString& path)>;
    void SetImageCheck(ImageCheck check) { m_imageCheck = std::move(check); }

    // Starts the job's thread and records the start time. UI thread.
    void Start();
    // Waits until the job's thread ended. UI thread.
    void Join();
    // Ends the job quickly: a write under way is stopped by the session's
    // progress answer, every wait of the job wakes, and the job ends with
    // WANTED_STOP, posting nothing more. Any thread.
    void KillSender();
    // True once the job saw the dialog's stop: the request on the wire is
    // being ended, in whatever step it is. Any thread.
    bool IsStopping() const { return m_stopping.load(); }
    // Whether every chunk of the body was given to the sender before the
    // job ended: the service may then hold the image even though no reply
    // came. Any thread, once the job ended.
    bool BodyHandedOver() const { return m_bodyHandedOver.load(); }
    // The job's result once it ended, also when it was killed and posted
    // nothing; -1 while it runs. Any thread.
    int Result() const { return m_result.load(); }

    // -- what the chunk sender works with
    CVelmoraSession* Session() const { return m_session; }
    const ImageStatusRecord* Record() const { return m_record; }
    CFullSizeBody& Body() { return m_body; }
    const QString& HeaderText() const { return m_headerText; }
    const QString& Url() const { return m_url; }
    std::uint32_t ChunkSize() const { return m_chunkSize; }
    CUploadEvents& Events() { return m_events; }

    // -- results, for the dialog after WM_FSU_UPLOAD_ENDED
    time_t StartTime() const { return m_startTime; }
    // Milliseconds since Start without the time the job waited paused: what
    // the rates are worked out over. Any thread.
    std::int64_t ActiveMilliseconds() const;
    std::int64_t BodyLength() const { return m_body.Length(); }
    int ErrorCode() const { return m_events.ErrorCode(); }
    // The sender's error text, or PrepareRequest's.
    QString ErrorText() const;
    unsigned StatusCode() const { return m_events.StatusCode(); }
    QString ReplyText() const { return m_events.ReplyText(); }
    std::int64_t BytesSent() const { return m_events.BytesSentCount(); }

    // The job's body: run on its thread by Start; tests may call it directly.
    int Run();

private:
    void post(int message, quintptr wParam);
    // Waits until the dialog's resume event is set; false when killed meanwhile.
    bool waitWhilePaused(const zel::transfer::ResumeEvent& resume);
    // WaitAny on the job's events that also watches the dialog's state: a
    // stop asked for meanwhile ends the request under way and gives Killed.
    CUploadEvents::Event waitOrStop(unsigned events, int ms);
    bool stopAsked();
    void stopSender();

    std::int64_t sinceStart() const;

    QObject* m_dialog; // alive while the job runs: its destruction joins the job
    CVelmoraSession* m_session;
    ImageStatusRecord* m_record;
    std::shared_ptr<const zel::transfer::UploadStateHolder> m_state;
    time_t m_startTime = 0;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    mutable std::mutex m_timeLock;   // guards the pause and end times
    std::int64_t m_pausedMs = 0;     // pauses that ended
    std::int64_t m_pauseBegan = -1;  // ms since start of the pause under way, -1: none
    std::int64_t m_endedMs = -1;     // ms since start when the job ended, -1: running
    CFullSizeBody m_body;
    QString m_prepareError;
    QString m_headerText;
    QString m_url;
    std::uint32_t m_chunkSize = 10000;
    CUploadEvents m_events;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_bodyHandedOver{false};
    std::atomic<int> m_result{-1};
    ImageCheck m_imageCheck;
    std::unique_ptr<CChunkUploader> m_sender;
    std::thread m_thread;
};
