#pragma once

#include "platform/ui/PostMessage.h"

// Qt
#include <QString>

// System
#include <chrono>

// The records the synchronisation uploader and its controller pass by
// posted messages. The receiver owns what it receives.

// One thumbnail upload, queued by the controller's process loop.
struct SyncJob : zel::ui::MessageRecord
{
    int GalleryID = 0;
    int ImageID = 0;
    int ServerGalleryID = 0;
    int ProofKind = 0;
    QString FullPath;
    int ServerImageID = 0; // 0 in a job
    int Result = 0;        // 0 in a job
    QString ReplyText;     // empty in a job
    qint64 StartedMs = 0;  // steadyMs() when the uploader began the upload; 0 in a job
    bool Stopped = false;  // the upload failed because a stop ended it; false in a job
};

// A monotonic clock in milliseconds, the same on every thread: how late a
// posted record is handled.
inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A finished upload: the tag the service returned, the result code
// (SUCCESS, FAIL, ABORT) and the error text of the uploader's own calls.
struct SyncUploadResult : SyncJob
{
    SyncUploadResult() = default;
    explicit SyncUploadResult(const SyncJob& job) : SyncJob(job) {}
};

// lParam carries nothing; the record travels with the event.
inline constexpr int WM_SYNC_UPLOAD_STARTED = zel::ui::WM_USER + 108; // a copy of the SyncJob
inline constexpr int WM_SYNC_UPLOAD_ENDED = zel::ui::WM_USER + 103;   // wParam 0: a SyncUploadResult; 1: stop answer
