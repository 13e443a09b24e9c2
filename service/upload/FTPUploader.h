#pragma once

// Local
#include "core/thread/Thread.h"
#include "platform/ftp/FtpConnection.h"
#include "platform/ui/PostMessage.h"

// Qt
#include <QString>

// System
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

// Figures of one transfer as the FTP layer gives them.
struct FTPTransferStats
{
    std::int64_t bytes = 0; // bytes transferred
    double seconds = 0.0;   // duration of the transfer
};

// One image going to the FTP server; posted to the dialog as a fresh copy in
// every message, which the receiver owns.
struct FTPUploadJob : zel::ui::MessageRecord
{
    // Filled by the dialog.
    int GalleryID = 0;
    int ImageID = 0;
    QString LocalPath; // full path of the image file
    int Tag = 0;       // the image's server image id
    int Row = 0;       // row in the dialog's upload grid
    // Filled by the thread.
    std::int64_t Size = 0;
    std::int64_t BytesSent = 0;
    std::time_t StartTime = 0;
    FTPTransferStats Stats;
    int ErrorCode = 0;
    QString ErrorText;
};

// Posted to the owner; lParam 0, the record is the job (none for STOPPED).
constexpr int WM_FTP_NOW_UPLOADING = zel::ui::WM_USER + 104;
constexpr int WM_FTP_UPLOAD_ENDED = zel::ui::WM_USER + 105;
constexpr int WM_FTP_PROGRESS = zel::ui::WM_USER + 106;
constexpr int WM_FTP_UPLOAD_STOPPED = zel::ui::WM_USER + 107;

// The error code of a put stopped on request.
constexpr int kFtpAborted = zel::ftp::Error::Aborted;
// Codes of a job the thread refused before sending anything: the file is no
// readable whole image, or the image has no tag and so no name on the server.
// Neither touches the connection or the queue.
constexpr int kFtpNotWholeImage = -101;
constexpr int kFtpNotSynchronised = -102;

// The worker that puts full-size images on the FTP server over one
// connection. The dialog posts its commands and appends jobs; the thread
// reports by posted messages only.
class CFTPUploader : public CThread
{
public:
    enum Command : std::uint32_t {
        CMD_FTP_INIT = 9,
        CMD_FTP_CONNECT = 10,
        CMD_FTP_DISCONNECT = 11,
        CMD_FTP_UPLOAD = 12,
    };
    // The activity status a performed CONNECT leaves.
    static constexpr std::uint32_t kConnectPerformed = 7;

    // `port` is the FTP server's port; only tests give another than 21.
    explicit CFTPUploader(QObject* owner, int port = zel::ftp::DefaultPort);
    ~CFTPUploader() override;

    // UI thread. Copies the FTP values of zel::appSettings() for the thread
    // and posts CONNECT; returns the number WaitForConnect waits on.
    std::uint64_t PostConnect();
    // UI thread. Waits up to `ms` for the CONNECT numbered `sequence` to be
    // performed; false when it was not within the time.
    bool WaitForConnect(std::uint64_t sequence, int ms);

    // Whether a file may go up as a photo. For most formats it is a full
    // decode, which must not hold the window nor the wire: a thread of its
    // own asks it of the file that goes next while the current one is sent,
    // and the uploader waits for a verdict only when it is not in yet.
    using ImageCheck = std::function<bool(const QString& path)>;
    // A readable image whose data is all there (not cut short).
    static bool IsWholeImage(const QString& path);
    // Any thread; a test sends bytes that stand in for photos.
    void SetImageCheck(ImageCheck check);

    // Appends a copy of the job and posts UPLOAD.
    void AppendJob(const FTPUploadJob& job);
    void RequestStop();
    // Forgets a stop asked for earlier; a new run calls it before queuing.
    void ClearStopWanted();
    bool IsStopWanted() const;
    int QueuedJobs() const;
    // Drops the jobs not yet started. The owner calls it when it forgets
    // what it queued, so that none of them goes ahead of a later pass.
    void ClearJobs();

    // The last error code; its text when non-zero, else an empty text.
    int GetLastFtpError(QString& text) const;

protected:
    std::uint32_t ThreadBody() override;

private:
    struct Values
    {
        QString host, user, password, folder, accountUser, accountPassword;
        std::uint32_t timeout = 0;
        bool passive = false;
    };

    void FTPInit();
    void FTPConnect();
    bool FTPDisconnect(bool clearError);
    void UploadFile();
    void StopAndClear(bool post);
    bool OnFtpProgress(const zel::ftp::TransferStats& sofar);
    void setError(int code, const QString& text);

    // Posts the end of the current job, refused before it was sent.
    void Refuse(int code);

    // A file's length and modification time when its check began: a file
    // changed after its check is checked again before it goes.
    struct FileStamp
    {
        std::int64_t size = -1;
        std::int64_t modifiedMs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);
    struct Queued
    {
        FTPUploadJob job;
        std::uint64_t number = 0; // in the order appended, from 1
    };
    struct Verdict
    {
        std::uint64_t number = 0;
        bool whole = false;
        FileStamp stamp;
    };
    // The check of job `number` whose file is `path`: the look-ahead's
    // verdict, waited for; nullopt when the thread is to end first.
    std::optional<bool> TakeVerdict(std::uint64_t number, const QString& path, const ImageCheck& check);
    void CheckAhead();
    void EndCheckAhead();

    mutable std::mutex m_lock; // queue, count, stop wanted, values, last error, image check, look-ahead
    std::condition_variable m_connectDone;
    std::deque<Queued> m_jobs;
    std::uint64_t m_appended = 0;
    ImageCheck m_imageCheck = IsWholeImage;
    bool m_stopWanted = false;
    Values m_values;
    std::uint64_t m_connectPosted = 0;
    std::uint64_t m_connectPerformed = 0;
    int m_lastError = 0;
    QString m_lastErrorText;

    // The look-ahead: it checks the job the uploader waits for, else the
    // first queued one, and keeps one verdict; it stops at the destructor.
    std::condition_variable m_checkWake;
    std::uint64_t m_checkWanted = 0; // the job the uploader waits for
    QString m_checkWantedPath;
    std::optional<Verdict> m_verdict;
    bool m_checkAheadEnd = false;
    std::thread m_checkAhead; // started with the first put; not joinable when none could be made

    // The worker's own.
    FTPUploadJob m_current;
    int m_instance = 0;
    zel::ftp::Connection m_connection;
    std::int64_t m_lastReported = -1;
    std::chrono::steady_clock::time_point m_lastProgress;
};
