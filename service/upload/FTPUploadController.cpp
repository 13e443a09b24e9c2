#include "service/upload/FTPUploadController.h"

// Local
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Texts.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PostMessage.h"
#include "service/client/VelmoraServer.h"
#include "service/transfer/TransferOwner.h"
#include "service/upload/FTPUploader.h"
#include "service/upload/FullUploadController.h"
#include "service/upload/UploadEvents.h"
#include "store/db/CZELDB.h"

// Qt
#include <QFileInfo>

// System
#include <algorithm>

using namespace zel::transfer;

namespace {

constexpr const char* Group = "FTP_Upload";

QByteArray u8(const QString& s)
{
    return s.toUtf8();
}

// Failed puts after which an image waits for the next run.
int retryLimit()
{
    return static_cast<int>(std::max<std::uint32_t>(1, zel::appSettings().Inet.RetryCount));
}

int delaySeconds()
{
    return static_cast<int>(zel::appSettings().Inet.Inet_FSI_UploadDelay / 1000);
}

QString stateText(const ImageStatusRecord& r)
{
    QString t;
    GetImageStateText(t, r, 1);
    return t;
}

QString folderName(const QString& path)
{
    return QFileInfo(QFileInfo(path).path()).fileName();
}

} // namespace

FTPUploadController::FTPUploadController(CZELDB* db, ITransferOwner& owner, IFullUploadView& view, int port)
    : m_db(db), m_owner(owner), m_view(view), m_port(port),
      m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
    m_timer.setSingleShot(false);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnRetryTick(); });
}

FTPUploadController::~FTPUploadController()
{
    DeleteUploader();
}

void FTPUploadController::AddImage(const ImageStatusRecord& record)
{
    if (IndexOf(record.GalleryID, record.ImageID) >= 0)
        return;
    m_images.push_back(record);
    // The row shows the photo as the run takes it: one saved over since its
    // upload reads "Updated", not as stored.
    ImageStatusRecord& added = m_images.back();
    NoteFileChangedSinceUpload(added, 0);
    m_view.AddRow(folderName(added.FullPath), QFileInfo(added.FullPath).fileName(), GetStatusIcon(added),
                  stateText(added));
}

int FTPUploadController::IndexOf(int galleryId, int imageId) const
{
    for (size_t i = 0; i < m_images.size(); ++i)
        if (m_images[i].GalleryID == galleryId && m_images[i].ImageID == imageId)
            return static_cast<int>(i);
    return -1;
}

int FTPUploadController::GetStatusIcon(const ImageStatusRecord& r)
{
    const std::uint32_t op = r.ImageState & ImageState_OperationMask;
    if (op == ImageState_DeletedLocally)
        return -1;
    if (r.ImageState & ImageState_Queued)
        return 4;
    if (r.syncState() != ImageState_Synced)
        return 6;
    if (r.fullSizeState() == 0)
        return 0;
    if (r.fullSizeState() == ImageState_FullSizeFailed)
        return 2;
    return op == ImageState_Updated ? 0 : 1;
}

int FTPUploadController::GetUploadDecision(const ImageStatusRecord& r) const
{
    if ((r.ImageState & ImageState_Queued) || r.syncState() == ImageState_SyncFailed)
        return Nothing;
    if (r.fullSizeState() == 0)
        return r.ServerImageID > 0 ? Upload : Nothing;
    if (r.fullSizeState() == ImageState_FullSizeFailed) {
        if (r.CheckTime == 0)
            return AskService;
        return Now() - r.CheckTime < delaySeconds() ? TooEarly : Upload;
    }
    // Upload times on this road are the local clock's.
    switch (r.ImageState & ImageState_OperationMask) {
    case ImageState_Updated:
        return Upload;
    case ImageState_Renamed:
        return DeleteRenamed;
    case 0:
        return FileChangedSinceUpload(r, 0) ? Upload : Nothing;
    default:
        return Nothing;
    }
}

void FTPUploadController::SetImageCheck(std::function<bool(const QString& path)> check)
{
    m_imageCheck = std::move(check);
    if (m_uploader)
        m_uploader->SetImageCheck(m_imageCheck);
}

bool FTPUploadController::IsNotSynchronised(const ImageStatusRecord& r)
{
    if (r.ImageState & ImageState_Queued)
        return false;
    // A failed synchronisation leaves the service's copy behind the file
    // (or none at all): it goes up only once synchronised again. One whose
    // full size is up and unchanged wants nothing.
    if (r.syncState() == ImageState_SyncFailed)
        return r.fullSizeState() != ImageState_FullSize ||
               (r.ImageState & ImageState_OperationMask) == ImageState_Updated;
    return r.fullSizeState() == 0 && r.ServerImageID <= 0;
}

int FTPUploadController::CountWaitingImages() const
{
    // An image refused or set aside in this run waits for the next one, not
    // for the timer.
    int n = 0;
    for (const ImageStatusRecord& r : m_images)
        if (GetUploadDecision(r) == TooEarly && !m_skipped.count({r.GalleryID, r.ImageID}) && !IsSetAside(r))
            ++n;
    return n;
}

void FTPUploadController::ResetQueuedMarks()
{
    // The sender empties its queue when an upload fails or stops, but a job
    // this pass queued after that moment would still be there.
    if (m_uploader)
        m_uploader->ClearJobs();
    for (size_t i = 0; i < m_images.size(); ++i) {
        ImageStatusRecord& r = m_images[i];
        const bool queued = r.ImageState & ImageState_Queued;
        r.ImageState &= ~std::uint32_t(ImageState_Queued);
        r.CheckTime = 0;
        // A dropped job's row loses its queued mark; the job that ended is
        // written over by its own result.
        if (queued)
            RenewRow(int(i));
    }
    m_owner.ClearFilesInTransfer();
    m_inFlight = 0;
    m_reconnectWanted = true;
}

bool FTPUploadController::IsSetAside(const ImageStatusRecord& r) const
{
    const auto it = m_failures.find({r.GalleryID, r.ImageID});
    return it != m_failures.end() && it->second >= retryLimit();
}

void FTPUploadController::SetState(UploadState state)
{
    ZELTrace trace("SetState", Group);
    m_state.SetState(state);
    // A run that ends or waits leaves its galleries' directory files true
    // to every file, not only to the rows its uploads changed.
    if ((state == Stopped || state == WaitingTimer) && m_db)
        m_db->FlushDirectoryFiles();
    UploadButtons b;
    switch (state) {
    case Stopped:
        b.startStop = {QStringLiteral("Start"), true};
        b.close = {std::nullopt, true};
        break;
    case Running:
    case WaitingTimer:
        b.startStop = {QStringLiteral("Stop"), true};
        b.close = {std::nullopt, false};
        break;
    case WaitingToStop:
        b.startStop = {QStringLiteral("Wait"), false};
        b.close = {std::nullopt, false};
        break;
    default:
        return;
    }
    m_view.SetButtons(b);
}

void FTPUploadController::Event(const QString& text, std::uint32_t colour)
{
    m_view.AddEvent(text, colour, -1);
}

void FTPUploadController::RenewRow(int index)
{
    const ImageStatusRecord& r = m_images[size_t(index)];
    m_view.SetRowIcon(index, GetStatusIcon(r));
    m_view.SetRowText(index, stateText(r));
}

void FTPUploadController::OnStartStop()
{
    const zel::transfer::TransferPhase phase;
    ZELTrace trace("OnStartStop", Group);
    trace.Log('I', "UploadStatus=%s", u8(UploadStateName(State())).constData());
    switch (State()) {
    case Stopped:
        // A new run tries again the images the last one set aside.
        m_failures.clear();
        m_skipped.clear();
        StartPass();
        break;
    case Running:
        if (m_uploader)
            m_uploader->RequestStop();
        SetState(WaitingToStop);
        break;
    case WaitingTimer:
        StopRetryTimer();
        EndedWithRefusals();
        Event(QStringLiteral("Stopped by user"));
        SetState(Stopped);
        break;
    default:
        break;
    }
}

void FTPUploadController::StartPass()
{
    // A photo another program saved over since its upload goes again, and
    // its row says why.
    for (size_t i = 0; i < m_images.size(); ++i)
        if (!(m_images[i].ImageState & ImageState_Queued) && NoteFileChangedSinceUpload(m_images[i], 0))
            RenewRow(int(i));
    // A stop asked for after the last file of the previous run must not
    // drop the first file of this one.
    if (m_uploader)
        m_uploader->ClearStopWanted();
    if (!StartingActions()) {
        m_reconnectWanted = true;
        StartRetryTimer();
        return;
    }
    CheckPendingImages(false);
    ProcessLoop();
    if (m_inFlight > 0)
        SetState(Running);
    else if (CountWaitingImages() > 0)
        StartRetryTimer();
    else if (!EndedWithRefusals())
        Event(QStringLiteral("Nothing to upload, make sure a gallery has images missing on the server"),
              DoneColour);
}

bool FTPUploadController::EndedWithRefusals()
{
    // An image refused or set aside in this run is not on the server: the
    // run must not end saying that the upload is complete.
    const QStringList names = LeftOutNames(m_images, [this](int i) {
        const ImageStatusRecord& r = m_images[size_t(i)];
        return m_skipped.count({r.GalleryID, r.ImageID}) > 0 || IsSetAside(r);
    });
    if (names.isEmpty())
        return false;
    const QString text = FullUploadController::NotUploadedText(names);
    Event(text, ErrorColour);
    WriteTraceText('E', zel::trace::level(), Group, text);
    return true;
}

bool FTPUploadController::StartingActions()
{
    if (m_connected && !m_reconnectWanted)
        return true;
    m_view.SetBusy(true);
    m_view.SetStatusText(QStringLiteral("Verifying internet connection"));
    m_connected = m_reconnectWanted = false;
    if (!m_uploader) {
        m_uploader = std::make_unique<CFTPUploader>(this, m_port);
        if (m_imageCheck)
            m_uploader->SetImageCheck(m_imageCheck);
        m_uploader->Start();
        m_uploader->PostCommand(CFTPUploader::CMD_FTP_INIT);
    }
    WriteTraceText('I', zel::trace::level(), Group, QStringLiteral("Now send command CONNECT to ftp-thread"));
    const std::uint64_t sequence = m_uploader->PostConnect();
    WriteTraceText('I', zel::trace::level(), Group,
                   QStringLiteral("Command CONNECT sent to ftp-thread. Now waiting of its performing."));
    // Bounded by the FTP time-out: a server that never answers must not
    // hold the window for good. A CONNECT ending later is not looked at.
    const std::uint32_t timeout = zel::appSettings().Inet.Inet_FTP_timeout;
    const int seconds = timeout == 0 || timeout > 3600 ? 60 : static_cast<int>(timeout);
    const bool performed = m_uploader->WaitForConnect(sequence, (seconds + 10) * 1000);
    m_view.SetBusy(false);
    QString text;
    if (!performed)
        text = QStringLiteral("FTP connect timed out");
    else {
        WriteTraceText('I', zel::trace::level(), Group, QStringLiteral("Command CONNECT ended."));
        if (m_uploader->GetLastFtpError(text) == 0)
            text.clear();
        else if (text.isEmpty())
            text = QStringLiteral("FTP connect failed");
    }
    if (!text.isEmpty()) {
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("Command CONNECT failed."));
        zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_ICONERROR);
        m_view.SetStatusText(QString());
        return false;
    }
    WriteTraceText('I', zel::trace::level(), Group, QStringLiteral("Command CONNECT succeed."));
    Event(QStringLiteral("Connection established"));
    m_view.SetStatusText(QString());
    m_connected = true;
    return true;
}

void FTPUploadController::CheckPendingImages(bool force)
{
    for (size_t i = 0; i < m_images.size(); ++i) {
        ImageStatusRecord& r = m_images[i];
        if (r.fullSizeState() != ImageState_FullSizeFailed || IsSetAside(r))
            continue;
        ZELTrace trace("CheckPendingImage", Group, "Image %s status is [E]", u8(r.FullPath).constData());
        if (!force && r.CheckTime != 0 && Now() - r.CheckTime < delaySeconds()) {
            m_view.SetRowText(int(i), QStringLiteral("Too early check server"));
            trace.Log('I', "Too early check server");
            continue;
        }
        r.ImageState &= ~std::uint32_t(ImageState_FullSizeMask);
        r.UploadTime = 0;
        RenewRow(int(i));
        const QString text = QStringLiteral("Status of pending image %1 was changed to [%2]")
                                 .arg(QFileInfo(r.FullPath).fileName(), stateText(r));
        Event(text);
        WriteTraceText('I', zel::trace::level(), Group, text);
    }
}

void FTPUploadController::ProcessLoop()
{
    for (size_t i = 0; i < m_images.size(); ++i) {
        ImageStatusRecord& r = m_images[i];
        WriteTrace('I', zel::trace::level(), Group, "FTP_uploading image %s.", u8(r.FullPath).constData());
        if (IsSetAside(r)) {
            WriteTrace('I', zel::trace::level(), Group, "Image %s: set aside until the next run.",
                       u8(r.FullPath).constData());
            continue;
        }
        const int decision = GetUploadDecision(r);
        // An image not synchronised cannot go up over FTP, but the run must
        // say so, and say whether its file is an image at all: the thread
        // checks it and, given no tag, sends nothing.
        const bool untagged = IsNotSynchronised(r);
        if (decision == Nothing && !untagged) {
            WriteTrace('I', zel::trace::level(), Group, "Image %s: no need to upload.",
                       u8(r.FullPath).constData());
            continue;
        }
        if ((decision != Upload && !untagged) || m_skipped.count({r.GalleryID, r.ImageID}))
            continue;
        r.ImageState |= ImageState_Queued;
        r.CheckTime = static_cast<std::int32_t>(Now());
        FTPUploadJob job;
        job.GalleryID = r.GalleryID;
        job.ImageID = r.ImageID;
        job.LocalPath = r.FullPath;
        job.Tag = untagged ? 0 : r.ServerImageID;
        job.Row = int(i) + 1;
        m_uploader->AppendJob(job);
        WriteTrace('I', zel::trace::level(), Group, "Now send command UPLOAD for image %s",
                   u8(r.FullPath).constData());
        ++m_inFlight;
        RenewRow(int(i));
    }
}

double FTPUploadController::Rate(const FTPUploadJob& job, std::int64_t bytes, qint64 now)
{
    if (job.Stats.bytes != 0)
        return job.Stats.seconds > 0 ? double(job.Stats.bytes) / 1024.0 / job.Stats.seconds : 0.0;
    const qint64 elapsed = now - job.StartTime;
    return elapsed > 0 ? double(bytes) / 1024.0 / double(elapsed) : 0.0;
}

bool FTPUploadController::event(QEvent* e)
{
    const zel::transfer::TransferPhase phase;
    if (e->type() != zel::ui::WindowMessageEvent::eventType())
        return QObject::event(e);
    auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
    if (m->isAbandoned())
        return true;
    const auto job = m->takeRecord<FTPUploadJob>();
    switch (m->message()) {
    case WM_FTP_NOW_UPLOADING:
        if (job)
            OnNowUploading(*job);
        break;
    case WM_FTP_PROGRESS:
        if (job)
            OnProgress(*job);
        break;
    case WM_FTP_UPLOAD_ENDED:
        if (job)
            OnUploadEnded(*job);
        break;
    case WM_FTP_UPLOAD_STOPPED:
        OnUploadStopped();
        break;
    default:
        break;
    }
    return true;
}

void FTPUploadController::OnNowUploading(const FTPUploadJob& job)
{
    m_owner.AddFileInTransfer(job.LocalPath);
    m_view.SetStatusText(QStringLiteral("Now uploading image %1").arg(job.LocalPath));
    const int row = job.Row - 1;
    if (row < 0 || row >= int(m_images.size()))
        return;
    m_view.ShowRow(row);
    m_view.CreateProgress(row, int(job.Size / FullUploadController::ProgressUnit(job.Size)));
    m_view.SetRowIcon(row, 4);
}

void FTPUploadController::OnProgress(const FTPUploadJob& job)
{
    const int row = job.Row - 1;
    if (row < 0 || row >= int(m_images.size()))
        return;
    if (!m_view.IsProgressCellVisible(row)) {
        m_view.ShowProgress(row, false);
        return;
    }
    const double rate = Rate(job, job.BytesSent, Now());
    const QString text = FullUploadController::ProgressTextAtRate(job.BytesSent, job.Size, rate);
    m_view.SetProgress(row, int(job.BytesSent / FullUploadController::ProgressUnit(job.Size)), text);
}

void FTPUploadController::OnUploadEnded(const FTPUploadJob& job)
{
    m_view.SetStatusText(QString());
    const int index = IndexOf(job.GalleryID, job.ImageID);
    if (index < 0) {
        WriteTrace('E', zel::trace::level(), Group,
                   "Program bug. Uploaded image %s(gal_id=%d, image_id=%d) not found in image list.",
                   u8(job.LocalPath).constData(), job.GalleryID, job.ImageID);
        zel::ui::messageBox(
            QStringLiteral("ZEL recovered from a serious error. Please restart ZEL and report the "
                           "error to Velmora support"),
            QStringLiteral("Error"), zel::ui::MB_ICONERROR);
        return;
    }
    if (job.ErrorCode == kFtpNotWholeImage || job.ErrorCode == kFtpNotSynchronised)
        return OnRefused(index, job);
    ImageStatusRecord& r = m_images[size_t(index)];
    m_view.DestroyProgress(index);
    const qint64 now = Now();
    if (job.ErrorCode == 0) {
        if (m_inFlight > 0)
            --m_inFlight;
        r.ImageState &= ~std::uint32_t(ImageState_Queued);
        m_owner.RemoveFileInTransfer(job.LocalPath);
    } else {
        ResetQueuedMarks();
    }
    if (job.ErrorCode == 0) {
        WriteTrace('I', zel::trace::level(), Group, "Uploaded image %s: bytes=%lld, sec=%lld ",
                   u8(job.LocalPath).constData(), static_cast<long long>(job.Size),
                   static_cast<long long>(now - job.StartTime));
        // The operation stays until the row is written: the row loses its
        // "file changed" mark only when the record still says updated.
        r.ImageState = (r.ImageState & ~std::uint32_t(ImageState_FullSizeMask)) | ImageState_FullSize;
        r.UploadTime = r.StatusTime = static_cast<std::int32_t>(now);
        const double rate = Rate(job, job.Size, now);
        QString status =
            job.Size >= 1024
                ? QString::asprintf("%skB at %.1fkB/sec uploaded",
                                    u8(FormatThousands(quint64(job.Size / 1024))).constData(), rate)
                : QString::asprintf("%d bytes at %.1fkB/sec uploaded", int(job.Size), rate);
        const QDateTime l = QDateTime::fromSecsSinceEpoch(now).toLocalTime();
        status += QString::asprintf(" on %02d/%02d/%d at %02d:%02d:%02d", l.date().month(), l.date().day(),
                                    l.date().year(), l.time().hour(), l.time().minute(), l.time().second());
        m_view.SetRowText(index, status);
        Event(QStringLiteral("%1: %2").arg(QFileInfo(r.FullPath).fileName(), status));
    } else if (job.ErrorCode == kFtpAborted) {
        m_view.SetRowText(index, QStringLiteral("Cancelled by user"));
        WriteTrace('I', zel::trace::level(), Group, "Uploaded image %s cancelled by user",
                   u8(job.LocalPath).constData());
    } else {
        r.ImageState = (r.ImageState & ~std::uint32_t(ImageState_FullSize)) | ImageState_FullSizeFailed;
        r.UploadTime = r.StatusTime = static_cast<std::int32_t>(now);
        m_view.SetRowText(index, job.ErrorText);
        if (job.ErrorCode == zel::ftp::Error::ReplaceRefused)
            Event(QStringLiteral("%1: %2").arg(QFileInfo(r.FullPath).fileName(), job.ErrorText), ErrorColour);
        else
            Event(QStringLiteral("%1.").arg(job.ErrorText));
        // A failure drops the queue and the next pass starts again from the
        // head of the list: without a limit an image that always fails would
        // hold back those after it for good. A server that will not let the
        // file replace the one it holds says so again at every try: the
        // photo is not sent again in this run.
        int& failures = m_failures[{r.GalleryID, r.ImageID}];
        if (job.ErrorCode == zel::ftp::Error::ReplaceRefused)
            failures = retryLimit();
        else if (++failures == retryLimit()) {
            const QString text = QStringLiteral("%1 failed %2 times and is set aside until the next run")
                                     .arg(QFileInfo(r.FullPath).fileName())
                                     .arg(failures);
            m_view.AddEvent(text, ErrorColour, index);
            WriteTraceText('E', zel::trace::level(), Group, text);
        }
    }
    if (job.ErrorCode != kFtpAborted && m_db) {
        m_db->UpdateImageState(r, 9);
        if (r.GalleryID != 0)
            m_db->DirectoryFileChanged(r.GalleryID, r.ImageID);
    }
    if (job.ErrorCode == 0)
        r.ImageState &= ~std::uint32_t(ImageState_OperationMask);
    m_view.SetRowIcon(index, GetStatusIcon(r));
    if (job.ErrorCode == 0)
        m_owner.RedrawOrderImage(r);

    // Nothing is wrong with the connection: the images after the refused
    // one go on at once rather than after a countdown.
    if (job.ErrorCode == zel::ftp::Error::ReplaceRefused && State() != WaitingToStop) {
        StartPass();
        // With nothing left to send, the pass has said how the run ended.
        if (m_inFlight == 0 && State() == Running)
            SetState(Stopped);
        return;
    }
    NextAfterEnd(job.ErrorCode);
}

void FTPUploadController::OnRefused(int index, const FTPUploadJob& job)
{
    // Nothing was sent and the image keeps its state; the next run tries it
    // again.
    ImageStatusRecord& r = m_images[size_t(index)];
    if (m_inFlight > 0)
        --m_inFlight;
    r.ImageState &= ~std::uint32_t(ImageState_Queued);
    m_skipped.insert({r.GalleryID, r.ImageID});
    const QString why = job.ErrorCode == kFtpNotWholeImage ? CVelmoraServer::NoThumbnailText()
                        : r.syncState() == ImageState_SyncFailed
                            ? QStringLiteral("Failed SYNC. Image can not be uploaded, please sync it first.")
                            : QStringLiteral("Fresh. Image can not be uploaded, please sync it first.");
    const QString text = QStringLiteral("%1: %2").arg(QFileInfo(r.FullPath).fileName(), why);
    m_view.SetRowText(index, why);
    m_view.SetRowIcon(index, GetStatusIcon(r));
    Event(text, ErrorColour);
    WriteTraceText('E', zel::trace::level(), Group, text);
    NextAfterEnd(0);
}

void FTPUploadController::NextAfterEnd(int errorCode)
{
    if (m_inFlight > 0) {
        // A stop asked for stays asked for until the thread has dropped
        // the rest of the queue.
        if (State() != WaitingToStop)
            SetState(Running);
    } else if (errorCode == kFtpAborted || State() == WaitingToStop) {
        // The last job ended while a stop was wanted, however it ended:
        // no countdown may send anything after the user stopped.
        EndedWithRefusals();
        Event(QStringLiteral("FSU stopped by user"), ErrorColour);
        SetState(Stopped);
    } else if (errorCode != 0) {
        StartRetryTimer();
    } else if (CountWaitingImages() == 0) {
        if (!EndedWithRefusals())
            Event(QStringLiteral("FSU has been completed"), DoneColour);
        SetState(Stopped);
    } else {
        StartRetryTimer();
    }
}

void FTPUploadController::OnUploadStopped()
{
    ResetQueuedMarks();
    for (size_t i = 0; i < m_images.size(); ++i)
        RenewRow(int(i));
    EndedWithRefusals();
    Event(QStringLiteral("Stopped by user."));
    SetState(Stopped);
}

void FTPUploadController::StartRetryTimer()
{
    const InetSettings& inet = zel::appSettings().Inet;
    m_countdown.Arm(int(inet.Inet_TimerPeriod), int(inet.Inet_FSI_UploadDelay));
    m_timer.start(m_countdown.Period());
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    // The server is asked when the countdown ends, not at its next tick.
    ShowNextCheckTime(Now() + m_countdown.Remaining() / 1000);
    SetState(WaitingTimer);
}

void FTPUploadController::StopRetryTimer()
{
    m_timer.stop();
    m_countdown.Disarm();
    m_view.HideCountdown();
    SetState(Stopped);
}

void FTPUploadController::ShowNextCheckTime(qint64 t)
{
    const QString text = FullUploadController::NextCheckText(t, Now());
    for (size_t i = 0; i < m_images.size(); ++i) {
        const ImageStatusRecord& r = m_images[i];
        if (!(r.ImageState & ImageState_Queued) && r.fullSizeState() == ImageState_FullSizeFailed &&
            r.CheckTime != 0 && r.CheckTime + delaySeconds() > Now())
            m_view.SetRowText(int(i), text);
    }
}

void FTPUploadController::OnRetryTick()
{
    const zel::transfer::TransferPhase phase;
    if (!m_countdown.IsArmed())
        return;
    const bool ended = m_countdown.Tick();
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    if (ended) {
        StopRetryTimer();
        StartPass(); // the same run goes on
    }
}

bool FTPUploadController::OnOK()
{
    if (!ConfirmTransferDialogClose(m_inFlight > 0, false))
        return false;
    // A countdown left running would fire into the emptied dialog and keep
    // the dialog from counting as stopped.
    if (m_timer.isActive() || m_countdown.IsArmed())
        StopRetryTimer();
    SetState(Stopped);
    ClearSession();
    return true;
}

void FTPUploadController::ClearSession()
{
    if (m_uploader)
        m_uploader->PostCommand(CFTPUploader::CMD_FTP_DISCONNECT);
    m_connected = false;
    m_images.clear();
    m_failures.clear();
    m_skipped.clear();
    m_view.ClearRows();
    m_view.ClearEvents();
    m_owner.ClearFilesInTransfer();
}

void FTPUploadController::DeleteUploader()
{
    if (!m_uploader)
        return;
    // A put on the wire ends at its next progress check. A connection step
    // that hears nothing (a server that never answers) ends only with the
    // FTP time-out, so the wait is bounded by it; a thread still in its
    // body then is given up and left behind, since destroying the uploader
    // would wait for it.
    const std::uint32_t seconds = zel::appSettings().Inet.Inet_FTP_timeout;
    const std::uint32_t bound = (seconds > 0 ? seconds : 60) * 1000;
    if (!m_uploader->StopOrAbandon(bound)) {
        WriteTrace('E', zel::trace::level(), Group, "The FTP uploader did not stop within %u ms; it is left behind",
                   bound);
        (void)m_uploader.release();
    }
    m_uploader.reset();
    m_connected = false;
}
