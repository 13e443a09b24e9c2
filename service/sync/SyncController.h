#pragma once

#include "service/sync/SyncRecords.h"
#include "service/transfer/UploadState.h"
#include "store/db/ImageStatus.h"

// Qt
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// System
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CSyncUploader;
class CVelmoraServer;
class CVelmoraSession;
class CZELDB;

namespace zel::transfer {
class ITransferOwner;
}
namespace zel::store {
class ImageStateWriter;
}

// Background of an event row.
enum class SyncEventColour { None, LightRed, Green };

// One row of the image grid as FillGrid builds it.
struct SyncGridRow
{
    int level = 1;      // 1 gallery, 2 image
    QString text;       // column 0: gallery name or file name
    QString status;     // column 1
    int icon = 0;       // column 0 icon of the state strip
    bool checkBox = false;
    bool checked = false;
};

// What the controller shows. The synchronisation dialog implements it over
// its grids, status bar and countdown bar; tests record it. Rows are the
// image grid's rows without its header.
class ISyncView
{
public:
    virtual ~ISyncView() = default;
    // The whole image grid; `openRow` (-1: none) is opened one level under
    // the galleries-only outline.
    virtual void SetRows(const std::vector<SyncGridRow>& rows, int openRow) = 0;
    virtual void ClearRows() = 0;
    virtual bool IsRowChecked(int row) const = 0;
    virtual void SetRowChecked(int row, bool checked) = 0;
    virtual void SetCellText(int row, int column, const QString& text) = 0;
    // icon -1: none.
    virtual void SetCellIcon(int row, int column, int icon) = 0;
    // Opens a gallery row and brings an image row into view.
    virtual void ShowImageRow(int galleryRow, int imageRow) = 0;
    virtual void AddEvent(const QString& text, SyncEventColour colour) = 0;
    virtual void ClearEvents() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The countdown bar: shown with 0..range at `position`, or hidden.
    virtual void ShowCountdown(int range, int position, const QString& text) = 0;
    virtual void HideCountdown() = 0;
    virtual void SetButtons(const zel::transfer::UploadButtons& buttons) = 0;
    virtual void SetBusy(bool /*busy*/) {}
};

// The values the controller works with, read on the UI thread.
struct SyncSettings
{
    QString velmoraUrl;          // the service's host, for the events
    int shortUserDelay = 15000;  // Inet_ShortUserDelay: the retry countdown (ms)
    int timerPeriod = 1000;      // Inet_TimerPeriod (ms)
    int fsiUploadDelay = 15000;  // Inet_FSI_UploadDelay (ms)
    int connectTimeout = 60000;  // the short connect time-out of the connection check
    int retryCount = 3;          // failed uploads of one image before it is set aside for the run

    // From zel::appSettings().
    static SyncSettings fromAppSettings();
};

// Where the controller takes its settings from at each run and each
// countdown: the program reads its settings record then, so that a change
// made in the settings dialogs meanwhile is used.
using SyncSettingsSource = std::function<SyncSettings()>;

// How many images of a gallery each short state word names.
struct SyncWordCounts
{
    int synced = 0;
    int fresh = 0;
    int failed = 0;
    // Counts the image in (+1) or out (-1).
    void Add(const ImageStatusRecord& image, int sign);
    bool operator==(const SyncWordCounts&) const = default;
};

// A gallery of the catalogue walk with its images, in walk order.
struct SyncGalleryEntry
{
    static constexpr int Gone = 5; // deleted during this controller's life

    int galleryId = 0;
    int serverGalleryId = 0;
    int state = 0; // GalleryState, or Gone
    QString name;
    QString folder;
    int proof = 0;
    std::vector<ImageStatusRecord> images;
    int row = -1;
    bool checked = false;
    // Its images' words, kept by the controller as their states change.
    SyncWordCounts words;
};

// The thumbnail synchronisation without its widgets: it takes the catalogue
// walk, fills the view, runs the three phases on the UI thread's short
// session (account and clock, galleries, pending images), queues one
// thumbnail upload per image that needs one to its uploader thread, and
// applies the results the thread posts. All on the UI thread but the rows
// past a pass's first jobs and those of the results, which a writer thread
// commits (the window never waits for the disk during a run); questions and
// messages go through the program's message box.
//
// A queued image is written to the catalogue as a pending (failed) thumbnail
// with its queuing time in service time, renewed when its upload starts, so
// that a run killed half-way is finished by the next run's pending check,
// which finds the copy on the service or uploads it afresh.
//
// An image is set aside for the rest of a run (from Start until the run
// stops) when no thumbnail can be made of it, or when its upload failed as
// many times as the retry count says: its row and an event say why, the
// others go on, the run's closing events name it, and the next run tries it
// again.
class SyncController : public QObject, public ITakeStatus
{
public:
    // Fixed settings (tests), or a source read at each run.
    SyncController(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner, ISyncView& view,
                   const SyncSettings& settings);
    SyncController(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner, ISyncView& view,
                   SyncSettingsSource source);
    ~SyncController() override;

    // Fixes the settings from now on.
    void SetSettings(const SyncSettings& settings)
    {
        m_settings = settings;
        m_source = nullptr;
    }
    const SyncSettings& Settings() const { return m_settings; }
    // The clock, seconds since 1970 (tests fix it).
    void SetClock(std::function<qint64()> now) { m_now = std::move(now); }

    // ITakeStatus: the catalogue walk.
    void TakeGalleryStatus(const GalleryStatusRecord& gallery) override;
    void TakeImageStatus(const ImageStatusRecord& image) override;

    void FillGrid(int currentGalleryId);
    void SelectAllGalleries(bool checked);
    void OnStartStop();
    // One tick of the retry timer (its QTimer calls it; tests too).
    void OnRetryTick();
    // The Close button, Esc and the close box: refused with a message unless
    // stopped; otherwise everything is emptied. True when the dialog may close.
    bool RequestClose();
    // Stops the uploader, waiting for it (the dialog's destruction).
    void Shutdown();
    // Waits until the rows handed to the writer of the upload results are
    // committed (what follows them still runs from the event queue).
    void WaitForRowsWritten();

    zel::transfer::UploadState State() const { return m_state.State(); }
    bool IsStopped() const { return m_state.IsStopped(); }
    const std::vector<SyncGalleryEntry>& Entries() const { return m_entries; }
    int RunningCount() const { return m_running; }
    int TimeOffset() const { return m_timeOffset; }
    bool IsTimerActive() const { return m_timer.isActive(); }
    const zel::transfer::RetryCountdown& Countdown() const { return m_countdown; }
    int CountOutstandingImages() const;
    // The images set aside in this run as its closing line names them, in
    // the run's order.
    QStringList SetAsideImages() const;
    // The ordered photos deleted here that this run kept on the service for
    // their orders, named so; and the closing line that names them.
    QStringList UndeliverableOrderedImages() const;
    static QString UndeliverableText(const QStringList& names);

    // The shared texts of the rows.
    static int ImageIcon(const ImageStatusRecord& image);
    static int GalleryIcon(int state);
    static QString GalleryStatusWord(const SyncGalleryEntry& entry);
    static QString GalleryStatusWord(int state, const SyncWordCounts& words);

protected:
    bool event(QEvent* e) override;

private:
    struct SetAsideImage
    {
        int galleryId = 0;
        int imageId = 0;
    };

    void ReadSettings();
    // The writer of the upload results' rows, made on first use.
    zel::store::ImageStateWriter& Writer();
    // Counts every gallery's words again (after a pass that changed states).
    void CountWords();
    // The last upload of a pass has ended: once the rows are on the disk,
    // the run ends or waits for its timer.
    void AfterLastUpload(bool stop);
    void SetState(zel::transfer::UploadState state);
    void FlushDirectoryFiles();
    // The end of a run: its event, the images set aside, Stopped.
    void EndRun(const QString& text, SyncEventColour colour);
    bool IsSetAside(const ImageStatusRecord& image) const;
    bool IsKeptForOrder(const ImageStatusRecord& image) const;
    // The closing-line names of the run's images `named` picks.
    QStringList RunNames(const std::function<bool(const ImageStatusRecord&)>& named) const;
    // The ids of the images the service's orders wait on (sorted), merged
    // into the catalogue; false (said in the events) when the service gave
    // no list.
    bool LearnOrders(std::vector<int>& ordered);
    void SetAside(const ImageStatusRecord& image, const QString& why);
    void RunPhases(bool fromTimer);
    bool StartingActions();
    bool CheckGalleries();
    bool CheckPendingImages();
    bool CheckPendingImage(CVelmoraSession* session, SyncGalleryEntry& entry, ImageStatusRecord& image, int row,
                           bool& adopted);
    int MainProcessLoop();
    void UploadStarted(std::unique_ptr<SyncJob> job);
    void UploadEnded(quintptr wParam, std::unique_ptr<SyncUploadResult> result);
    void DropQueuedJobs();
    void StartRetryTimer();
    void StopRetryTimer();
    void ClearAll();

    // A phase failure: message box "Error", light-red event, error log line.
    void ReportFailure(const QString& text, const QString& logExtra = QString());
    void Event(const QString& text, SyncEventColour colour = SyncEventColour::None);
    void Status(const QString& text);
    // Writes a queued image as a pending thumbnail, queued at `when`.
    void WritePending(ImageStatusRecord& image, qint64 when, bool onTheWriter = false);
    // The pending row of a queued image, queued at `when` (its check time
    // is set).
    ImageStatusRecord PendingRow(ImageStatusRecord& image, qint64 when);
    // The jobs of a pass past its first ones wait for their pending rows,
    // which the writer writes; then they go to the uploader, unless the run
    // stopped or dropped its jobs meanwhile.
    void HoldJobs(std::vector<SyncJob> held, std::vector<ImageStatusRecord> rows);
    void QueueHeldJobs(quint64 serial);
    // Takes the queued mark off an image whose job was dropped.
    void Unqueue(SyncGalleryEntry& entry, size_t index);
    // Adds the tag to the file unless the file's block already ends with it.
    bool AddTagOnce(const QString& path, int tag, QString& error);
    bool Find(int galleryId, int imageId, SyncGalleryEntry*& entry, int& index);
    qint64 Now() const { return m_now(); }

    CZELDB& m_db;
    CVelmoraServer& m_server;
    zel::transfer::ITransferOwner& m_owner;
    ISyncView& m_view;
    SyncSettings m_settings;
    SyncSettingsSource m_source; // none: m_settings is fixed
    std::function<qint64()> m_now;

    std::vector<SyncGalleryEntry> m_entries;
    // Where each image of m_entries stands (gallery id and image id to
    // entry and image index), made with it by the walk: an upload's result
    // finds its image without walking the galleries.
    std::unordered_map<quint64, std::pair<size_t, size_t>> m_places;
    std::unique_ptr<zel::store::ImageStateWriter> m_writer;
    std::unique_ptr<CSyncUploader> m_uploader;
    zel::transfer::UploadStateHolder m_state;
    zel::transfer::RetryCountdown m_countdown;
    QTimer m_timer;
    bool m_phase1Done = false;
    bool m_restart = false;
    int m_running = 0; // jobs handed to the uploader, not yet ended
    // Jobs waiting for their pending rows (see HoldJobs), and the serial of
    // their pass.
    std::vector<SyncJob> m_held;
    quint64 m_heldSerial = 0;
    int m_timeOffset = 0; // local time minus service time, whole seconds
    // This run's failed uploads per image (gallery id, image id), and the
    // images set aside; both emptied when a run starts.
    std::map<std::pair<int, int>, int> m_failures;
    std::vector<SetAsideImage> m_setAside;
    // Images an order waits on, which this run did not delete from the
    // service (a rename or a local delete); emptied when a run starts.
    std::vector<SetAsideImage> m_keptForOrder;
    // "<gallery>/<file>" of the ordered images of galleries deleted here
    // that this run kept on the service for their orders.
    QStringList m_undeliverableElsewhere;
};
