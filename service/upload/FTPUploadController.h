#pragma once

#include "platform/ftp/FtpConnection.h"
#include "service/transfer/UploadState.h"
#include "store/db/ImageStatus.h"

// Qt
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// System
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

class CFTPUploader;
class CZELDB;
class IFullUploadView;
struct FTPUploadJob;

namespace zel::transfer {
class ITransferOwner;
}

// The full-size upload over FTP without its widgets: the image list the main
// view fills, the FTP thread it drives, the results it writes to the
// catalogue and the gallery's directory file, and the retry countdown. It
// shows through the same view as the HTTP upload. All on the UI thread; the
// thread's messages come back to this object.
class FTPUploadController : public QObject
{
public:
    // Decisions of GetUploadDecision.
    enum Decision { Nothing = 0, TooEarly = 1, AskService = 2, Upload = 3, DeleteRenamed = 4 };
    static constexpr std::uint32_t ErrorColour = 0xA5A5FF;
    static constexpr std::uint32_t DoneColour = 0x87AF87;

    // `db` may be null (nothing is written then). `port` is the FTP
    // server's; only tests give another than 21.
    FTPUploadController(CZELDB* db, zel::transfer::ITransferOwner& owner, IFullUploadView& view,
                        int port = zel::ftp::DefaultPort);
    ~FTPUploadController() override;

    // The clock, seconds since 1970 (tests move it).
    void SetClock(std::function<qint64()> now) { m_now = std::move(now); }
    // Whether a file may go up as a photo: `CFTPUploader::IsWholeImage`
    // unless a test sends bytes that stand in for photos. The FTP thread asks
    // it just before each file is sent.
    void SetImageCheck(std::function<bool(const QString& path)> check);

    void AddImage(const ImageStatusRecord& record);
    bool IsStopped() const { return m_state.IsStopped(); }
    zel::transfer::UploadState State() const { return m_state.State(); }

    // The Start/Stop button.
    void OnStartStop();
    // One tick of the retry timer (its QTimer calls it; tests too).
    void OnRetryTick();
    // Close: refused (with a message box) while an image is in flight;
    // otherwise stops the countdown, clears the session and returns true.
    bool OnOK();
    // Asks the thread to disconnect and empties the lists.
    void ClearSession();
    // Stops the thread (first without waiting, then without limit) and
    // deletes it: the dialog's and the main view's destruction.
    void DeleteUploader();

    int GetUploadDecision(const ImageStatusRecord& record) const;
    static int GetStatusIcon(const ImageStatusRecord& record);
    int CountWaitingImages() const;
    // Clears every queued mark and check time, empties the main view's files
    // in transfer, and wants a new connection at the next Start.
    void ResetQueuedMarks();
    // An image whose put failed as often as the settings' retry count in
    // this run: it is not sent again until the next Start.
    bool IsSetAside(const ImageStatusRecord& record) const;

    const std::deque<ImageStatusRecord>& Images() const { return m_images; }
    int InFlight() const { return m_inFlight; }
    bool IsConnected() const { return m_connected; }
    bool IsTimerActive() const { return m_timer.isActive(); }
    const zel::transfer::RetryCountdown& Countdown() const { return m_countdown; }
    CFTPUploader* Uploader() const { return m_uploader.get(); }

    // kB per second from the transfer's figures when they hold bytes, else
    // from the bytes and the whole seconds elapsed; 0 without time.
    static double Rate(const FTPUploadJob& job, std::int64_t bytes, qint64 now);

protected:
    bool event(QEvent* e) override;

private:
    // One pass of a run: connect, check the pending images, queue the rest.
    void StartPass();
    bool StartingActions();
    void CheckPendingImages(bool force);
    void ProcessLoop();
    void StartRetryTimer();
    void StopRetryTimer();
    void ShowNextCheckTime(qint64 t);
    void SetState(zel::transfer::UploadState state);
    void Event(const QString& text, std::uint32_t colour = 0);
    // Ends the run's events with the images it did not send, if any.
    bool EndedWithRefusals();
    // Wanting its full size but never synchronised (no tag) or with its
    // synchronisation failed: the thread only checks the file, to say why
    // the image is left out.
    static bool IsNotSynchronised(const ImageStatusRecord& record);
    void OnRefused(int index, const FTPUploadJob& job);
    // What the run does once a job has ended with this code.
    void NextAfterEnd(int errorCode);
    void RenewRow(int index);
    int IndexOf(int galleryId, int imageId) const;

    void OnNowUploading(const FTPUploadJob& job);
    void OnProgress(const FTPUploadJob& job);
    void OnUploadEnded(const FTPUploadJob& job);
    void OnUploadStopped();

    qint64 Now() const { return m_now(); }

    CZELDB* m_db;
    zel::transfer::ITransferOwner& m_owner;
    IFullUploadView& m_view;
    int m_port;
    std::function<qint64()> m_now;

    std::deque<ImageStatusRecord> m_images;
    zel::transfer::UploadStateHolder m_state;
    std::unique_ptr<CFTPUploader> m_uploader;
    int m_inFlight = 0;
    // Failed puts in this run by (gallery id, image id); a new run forgets them.
    std::map<std::pair<int, int>, int> m_failures;
    // Images the thread refused in this run: no whole image, or never
    // synchronised (no tag, so no name on the server).
    std::set<std::pair<int, int>> m_skipped;
    std::function<bool(const QString& path)> m_imageCheck;
    bool m_reconnectWanted = false;
    bool m_connected = false;
    zel::transfer::RetryCountdown m_countdown;
    QTimer m_timer;
};
