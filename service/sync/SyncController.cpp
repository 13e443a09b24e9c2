/*
 * Synchronizes the galleries' thumbnails with the service and shows progress through ISyncView.
 * The catalogue walk fills m_entries, FillGrid assigns their grid rows, and OnStartStop begins a
 * run. A pass (RunPhases) checks connection and user, galleries and pending images, then
 * MainProcessLoop queues jobs. The uploader's messages come back through event() to UploadStarted
 * and UploadEnded; after the last one the run ends or waits for the retry timer, which starts
 * another pass. m_running counts jobs given to the uploader and not yet ended. An image is
 * recorded as pending before its upload, so an interrupted one can be checked later.
 */
#include "service/sync/SyncController.h"

#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Paths.h"
#include "platform/http/HttpSession.h"
#include "platform/ui/MessageBox.h"
#include "service/client/OrderedImages.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/SyncTexts.h"
#include "service/sync/SyncUploader.h"
#include "service/transfer/LeftOutNames.h"
#include "service/transfer/TransferOwner.h"
#include "store/db/CZELDB.h"
#include "store/db/ImageStateWriter.h"
#include "store/thumbs/UploadTag.h"

// Qt
#include <QDateTime>
#include <QFile>

// System
#include <algorithm>
#include <climits>

using namespace zel::transfer;
using namespace zel::ui;
namespace text = zel::sync::text;

namespace {

constexpr const char* Group = "SYNC";
// The jobs of a pass whose pending rows are written before the pass
// returns; the others' rows are written on the writer's thread (the window
// would wait for thousands of rows).
constexpr size_t kQueuedAtOnce = 256;

QByteArray u8(const QString& s) { return s.toUtf8(); }

// The gallery id fills the high 32 bits and the image id the low 32: gallery 2, image 5 gives
// 0x0000000200000005. The casts through quint32 keep a negative image id from spreading its sign
// bits over the gallery's half.
quint64 placeKey(int galleryId, int imageId)
{
    return (quint64(quint32(galleryId)) << 32) | quint32(imageId);
}

void logLine(char severity, const QString& line) { WriteTraceText(severity, zel::trace::level(), Group, line); }

QString stateText(const ImageStatusRecord& image, int style)
{
    QString t;
    GetImageStateText(t, image, style);
    return t;
}

// Operation bits of an image.
std::uint32_t op(const ImageStatusRecord& image) { return image.ImageState & ImageState_OperationMask; }

} // namespace

SyncSettings SyncSettings::fromAppSettings()
{
    const AppSettings& a = zel::appSettings();
    SyncSettings s;
    s.velmoraUrl = a.VelmoraURL;
    s.shortUserDelay = static_cast<int>(a.Inet.Inet_ShortUserDelay);
    s.timerPeriod = static_cast<int>(a.Inet.Inet_TimerPeriod);
    s.fsiUploadDelay = static_cast<int>(a.Inet.Inet_FSI_UploadDelay);
    s.connectTimeout = static_cast<int>(a.Inet.ShortConnect);
    // UploadEnded sets an image aside once its failures reach this count. The clamp turns 0 into
    // 1, which sets it aside on the first failure, and 5000 into 100.
    s.retryCount = static_cast<int>(std::clamp<std::uint32_t>(a.Inet.RetryCount, 1, 100));
    return s;
}

// Reads the source once for the delegated constructor and then keeps it, so that ReadSettings can
// ask it again. A controller made from a plain settings value has no source and stays with that
// value.
SyncController::SyncController(CZELDB& db, CVelmoraServer& server, ITransferOwner& owner, ISyncView& view,
                               SyncSettingsSource source)
    : SyncController(db, server, owner, view, source())
{
    m_source = std::move(source);
}

SyncController::SyncController(CZELDB& db, CVelmoraServer& server, ITransferOwner& owner, ISyncView& view,
                               const SyncSettings& settings)
    : m_db(db), m_server(server), m_owner(owner), m_view(view), m_settings(settings),
      m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // The client's requests go to the service the settings name.
    if (!m_settings.velmoraUrl.isEmpty())
        m_server.SetBaseUrl(m_settings.velmoraUrl);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SyncController::OnRetryTick);
}

SyncController::~SyncController() { Shutdown(); }

// Called before each pass and each retry wait, so settings changed during a run take effect there.
// An empty address leaves the server on the one it already uses.
void SyncController::ReadSettings()
{
    if (!m_source)
        return;
    m_settings = m_source();
    if (!m_settings.velmoraUrl.isEmpty())
        m_server.SetBaseUrl(m_settings.velmoraUrl);
}

// The order matters: the timer stops first so that no tick starts another pass, the queued rows
// are written next, and the directory files are made from them before the uploader is dealt with.
// A second call finds neither writer nor uploader and skips their parts.
void SyncController::Shutdown()
{
    m_timer.stop();
    if (m_writer) {
        // The rows queued are written; what would have followed them is
        // made below.
        m_writer.reset();
        // Names the list's galleries without regard to which had rows in the queue, as that is not
        // tracked here.
        std::vector<int> galleries;
        for (const auto& entry : m_entries)
            galleries.push_back(entry.galleryId);
        m_db.ImageStatesWrittenElsewhere(galleries);
    }
    FlushDirectoryFiles();
    if (!m_uploader)
        return;
    // The stop ends a request on the wire through its progress check, so the
    // thread is normally gone at once; the wait is bounded by the longest
    // time-out a request of the long sessions may take. A thread still in
    // its body then is given up and left behind: destroying the uploader
    // would wait for it.
    const VelmoraSettings& s = m_server.Settings();
    // The 0 keeps the bound from being negative. Cast to unsigned, -1 would become 4294967295 ms,
    // a wait of about 49 days.
    const int bound = std::max({s.longConnect, s.longSend, s.longRecv, 0});
    if (!m_uploader->StopOrAbandon(static_cast<std::uint32_t>(bound))) {
        logLine('E', QStringLiteral("The uploader did not stop within %1 ms; it is left behind").arg(bound));
        (void)m_uploader.release();
        return;
    }
    m_uploader.reset();
}

// Without a writer no row was ever queued, so there is nothing to wait for.
void SyncController::WaitForRowsWritten()
{
    if (m_writer)
        m_writer->Wait();
}

// -- the catalogue walk and the grid --------------------------------------------

void SyncController::TakeGalleryStatus(const GalleryStatusRecord& gallery)
{
    // Opens a new entry. The images that TakeImageStatus receives next are added to it until
    // another gallery arrives.
    SyncGalleryEntry e;
    e.galleryId = gallery.galleryId;
    e.serverGalleryId = gallery.serverGalleryId;
    e.state = gallery.state;
    e.name = gallery.name;
    e.folder = gallery.folder;
    e.proof = gallery.proof;
    m_entries.push_back(std::move(e));
}

void SyncController::TakeImageStatus(const ImageStatusRecord& image)
{
    // An image that comes before the first gallery has no entry to go to and is dropped.
    if (m_entries.empty())
        return;
    SyncGalleryEntry& entry = m_entries.back();
    // The first of a pair twice in the walk is the one found, as a walk
    // through the galleries would find it.
    m_places.emplace(placeKey(entry.galleryId, image.ImageID),
                     std::make_pair(m_entries.size() - 1, entry.images.size()));
    // The place stored above is the size of the list before this push, which is the index the
    // image gets here. Pushing first would store a place one too high.
    entry.images.push_back(image);
    // Kept in step with the list, so that the gallery's word can be had without going through its
    // images.
    entry.words.Add(image, 1);
}

// Made on first use. WaitForRowsWritten and Shutdown test the pointer instead of calling this, so
// that they don't make a writer merely to find it idle.
zel::store::ImageStateWriter& SyncController::Writer()
{
    if (!m_writer)
        m_writer = std::make_unique<zel::store::ImageStateWriter>(m_db, this);
    return *m_writer;
}

// A sign of 1 counts the image in, -1 counts it out. The word depends on the image's state, so an
// image has to be counted out before its state changes and in again afterwards, or the sums drift.
void SyncWordCounts::Add(const ImageStatusRecord& image, int sign)
{
    switch (GetImageStateWord(image)) {
    case ImageStateWord::Synced:
        synced += sign;
        break;
    case ImageStateWord::Fresh:
        fresh += sign;
        break;
    case ImageStateWord::Failed:
        failed += sign;
        break;
    // Such images do not affect the gallery's word; a gallery with no others has all three counts
    // at 0.
    case ImageStateWord::Other:
        break;
    }
}

// Recounts from nothing, because the checks and the main loop change image states directly without
// keeping the counts in step.
void SyncController::CountWords()
{
    for (auto& entry : m_entries) {
        entry.words = SyncWordCounts();
        for (const auto& image : entry.images)
            entry.words.Add(image, 1);
    }
}

// The order of the tests sets the precedence: a local deletion, then the full-size state, then the
// thumbnail state. A synced image whose full size failed therefore shows 17, not 14, and one with
// no finished or failed state of either kind shows 13.
int SyncController::ImageIcon(const ImageStatusRecord& image)
{
    if (op(image) == ImageState_DeletedLocally)
        return 6;
    switch (image.fullSizeState()) {
    case ImageState_FullSize: return 15;
    case ImageState_FullSizeFailed: return 17;
    default: break;
    }
    switch (image.syncState()) {
    case ImageState_Synced: return 14;
    case ImageState_SyncFailed: return 16;
    default: return 13;
    }
}

int SyncController::GalleryIcon(int state)
{
    if (state == GalleryState::DeletedLocally)
        return 7;
    // Both states mean that CheckGalleries has something to send for the gallery itself: its
    // creation or its attributes.
    if (state == GalleryState::LocalOnly || state == GalleryState::Changed)
        return 4;
    return 1;
}

// Counts the images afresh. UploadEnded asserts that the counts kept along the way give the same
// word.
QString SyncController::GalleryStatusWord(const SyncGalleryEntry& entry)
{
    SyncWordCounts words;
    for (const auto& image : entry.images)
        words.Add(image, 1);
    return GalleryStatusWord(entry.state, words);
}

// The gallery's own state is tested before the counts. After that, 3 synced and 1 fresh give
// "Partially SYNCed", and 0 synced and 2 failed give "Must be SYNCed".
QString SyncController::GalleryStatusWord(int state, const SyncWordCounts& words)
{
    if (state == GalleryState::DeletedLocally)
        return QStringLiteral("Deleted locally");
    if (state == GalleryState::LocalOnly)
        return QStringLiteral("Exists locally");
    // True for a gallery without images too, since its counts are all 0.
    if (words.failed == 0 && words.fresh == 0)
        return QStringLiteral("SYNCed");
    if (words.synced == 0)
        return QStringLiteral("Must be SYNCed");
    return QStringLiteral("Partially SYNCed");
}

// Fixes the row layout the rest of the class relies on: a gallery's row is followed directly by
// its images, so image i is at entry.row + 1 + i. If the first gallery has 3 images, the second
// gallery's row is 4. Nothing may be inserted between them.
void SyncController::FillGrid(int currentGalleryId)
{
    CountWords();
    std::vector<SyncGridRow> rows;
    // Stays -1 when the current gallery is not in the list.
    int openRow = -1;
    for (auto& entry : m_entries) {
        entry.row = static_cast<int>(rows.size());
        const bool current = entry.galleryId == currentGalleryId;
        if (current)
            openRow = entry.row;
        rows.push_back({1, entry.name, GalleryStatusWord(entry.state, entry.words), GalleryIcon(entry.state), true,
                        current});
        for (const auto& image : entry.images)
            rows.push_back({2, ExtractFileName(image.FullPath), stateText(image, 0), ImageIcon(image), false, false});
    }
    m_view.SetRows(rows, openRow);
}

void SyncController::SelectAllGalleries(bool checked)
{
    for (const auto& entry : m_entries)
        if (entry.row >= 0)
            m_view.SetRowChecked(entry.row, checked);
}

// -- state, events, status ---------------------------------------------------------

void SyncController::SetState(UploadState state)
{
    // A state without a button set of its own leaves the buttons as they are.
    m_state.SetState(state);
    if (const auto buttons = UploadButtonsFor(state))
        m_view.SetButtons(*buttons);
}

void SyncController::Event(const QString& t, SyncEventColour colour) { m_view.AddEvent(t, colour); }

void SyncController::Status(const QString& t) { m_view.SetStatusText(t); }

// The message box and the event row carry the text alone; logExtra, usually the server's own error
// text, goes to the log only.
void SyncController::ReportFailure(const QString& t, const QString& logExtra)
{
    messageBox(t, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    logLine('E', logExtra.isEmpty() ? t : t + " " + logExtra);
    Event(t, SyncEventColour::LightRed);
}

// Decides whether a run may end: 0 lets it finish, anything more arms the retry timer. Work that
// MainProcessLoop will not take up during this run has to be left out here, or the run would go on
// waiting for it.
int SyncController::CountOutstandingImages() const
{
    int count = 0;
    for (const auto& entry : m_entries) {
        if (!entry.checked || entry.state == GalleryState::DeletedLocally || entry.state == SyncGalleryEntry::Gone)
            continue;
        for (const auto& image : entry.images) {
            // Done images have been dealt with, full-size uploads in either state are not this
            // run's work, and images set aside wait for the next run.
            if (op(image) == ImageState_Done || image.fullSizeState() == ImageState_FullSize ||
                image.fullSizeState() == ImageState_FullSizeFailed || IsSetAside(image))
                continue;
            // A thumbnail not sent yet and a pending one both count. A synced image still counts
            // if it was renamed or deleted here, because its copy on the service has to go, unless
            // an order keeps that copy there.
            const int sync = image.syncState();
            if (sync == 0 || sync == ImageState_SyncFailed)
                ++count;
            else if (((op(image) == ImageState_Renamed && !image.keepsItsTagForItsOrder()) ||
                      op(image) == ImageState_DeletedLocally) &&
                     !IsKeptForOrder(image))
                ++count;
        }
    }
    return count;
}

bool SyncController::IsSetAside(const ImageStatusRecord& image) const
{
    return std::any_of(m_setAside.begin(), m_setAside.end(), [&](const SetAsideImage& a) {
        return a.galleryId == image.GalleryID && a.imageId == image.ImageID;
    });
}

void SyncController::SetAside(const ImageStatusRecord& image, const QString& why)
{
    // Keeps one entry and one event line for an image, however often it is reported.
    if (IsSetAside(image))
        return;
    const QString name = ExtractFileName(image.FullPath);
    m_setAside.push_back({image.GalleryID, image.ImageID});
    const QString line = QString("Image %1 is set aside until the next synchronization: %2").arg(name, why);
    Event(line, SyncEventColour::LightRed);
    logLine('E', line);
}

bool SyncController::IsKeptForOrder(const ImageStatusRecord& image) const
{
    return std::any_of(m_keptForOrder.begin(), m_keptForOrder.end(), [&](const SetAsideImage& a) {
        return a.galleryId == image.GalleryID && a.imageId == image.ImageID;
    });
}

QStringList SyncController::RunNames(const std::function<bool(const ImageStatusRecord&)>& named) const
{
    // The run is every image of the galleries it went through.
    std::vector<zel::transfer::RunImage> run;
    for (const auto& entry : m_entries) {
        // Galleries that CheckGalleries unchecked are passed over as well, since it clears the
        // flag in the entry and not in the grid.
        if (!entry.checked || entry.state == GalleryState::DeletedLocally || entry.state == SyncGalleryEntry::Gone)
            continue;
        for (const auto& image : entry.images)
            run.push_back({image.GalleryID, image.FullPath, named(image)});
    }
    return zel::transfer::LeftOutNames(run);
}

QStringList SyncController::SetAsideImages() const
{
    return RunNames([this](const ImageStatusRecord& image) { return IsSetAside(image); });
}

QStringList SyncController::UndeliverableOrderedImages() const
{
    // RunNames skips galleries deleted here, so the names CheckGalleries noted for those kept on
    // the service are added separately. An image that was renamed, not deleted, is not listed even
    // when it is kept for its order.
    return m_undeliverableElsewhere + RunNames([this](const ImageStatusRecord& image) {
               return op(image) == ImageState_DeletedLocally && IsKeptForOrder(image);
           });
}

void SyncController::EndRun(const QString& text, SyncEventColour colour)
{
    // A run that set an image aside did not synchronise everything, nor did
    // one that kept a photo deleted here for an order: it never ends green,
    // its closing line names what it left out.
    const QStringList undeliverable = UndeliverableOrderedImages();
    // The given text is withheld only when it is green and something was left out. A stopped run
    // still shows its own line, and the lines below follow it.
    if (colour != SyncEventColour::Green || (m_setAside.empty() && undeliverable.isEmpty()))
        Event(text, colour);
    if (!m_setAside.empty()) {
        const QString line = QString("Not synchronized in this run (tried again by the next one): %1")
                                 .arg(SetAsideImages().join(", "));
        Event(line, SyncEventColour::LightRed);
        logLine('E', line);
    }
    if (!undeliverable.isEmpty()) {
        const QString line = UndeliverableText(undeliverable);
        Event(line, SyncEventColour::LightRed);
        logLine('E', line);
    }
    FlushDirectoryFiles();
    Status(QString());
    SetState(Stopped);
}

// -- Start/Stop and the phases -------------------------------------------------------

void SyncController::OnStartStop()
{
    const zel::transfer::TransferPhase phase;
    const QString name = UploadStateName(State());
    ZELTrace trace("OnStartStop", Group, "UploadState=%s", u8(name).constData());
    trace.Log('I', "Pushed Start(Stop) in state %s", u8(name).constData());
    // One button with three meanings: it starts a run when stopped, asks the uploader to stop when
    // running, and ends the wait between passes. A push in another state, such as WaitingToStop,
    // changes nothing.
    switch (State()) {
    case Stopped:
        // A new run: what the last one set aside is tried again, and the
        // orders are asked for again.
        m_failures.clear();
        m_setAside.clear();
        m_keptForOrder.clear();
        m_undeliverableElsewhere.clear();
        RunPhases(false);
        break;
    case Running:
        if (m_uploader)
            m_uploader->RequestStop();
        // The run has not ended yet. The uploader's answer reaches UploadEnded, and
        // AfterLastUpload closes the run from there.
        SetState(WaitingToStop);
        break;
    case WaitingTimer:
        StopRetryTimer();
        // Between passes there is no uploader answer to wait for, so the run is closed at once.
        EndRun(QStringLiteral("Stopped by user"), SyncEventColour::None);
        break;
    default: break;
    }
    trace.m_returnText = UploadStateName(State());
}

// One pass over the list, started by the button or by the timer; fromTimer affects only the
// closing line. It leaves the controller running, waiting for a retry, or stopped.
void SyncController::RunPhases(bool fromTimer)
{
    ReadSettings();
    // The last pass's rows are on the disk before this one reads or writes.
    WaitForRowsWritten();
    m_view.SetBusy(true);
    // Each step relies on the one before, and the first to return false skips the rest.
    // StartingActions finds the clock offset that the pending rows need, and CheckGalleries sets
    // the checked flags that the later steps read.
    const bool ok = StartingActions() && CheckGalleries() && CheckPendingImages();
    m_view.SetBusy(false);
    CountWords();
    if (!ok) {
        // Makes the next pass verify the connection and the user again, even if they were found
        // good earlier in this run.
        m_restart = true;
        StartRetryTimer();
        return;
    }
    const int queued = MainProcessLoop();
    // The pass deleted images and marked them done.
    CountWords();
    // Held jobs need no test of their own: a job is held only after kQueuedAtOnce others have been
    // queued, so the count is then above 0.
    if (queued >= 1) {
        SetState(Running);
        return;
    }
    // Nothing was queued but work remains, for example a delete that the service refused. Another
    // pass after the wait tries it again.
    if (CountOutstandingImages() > 0) {
        StartRetryTimer();
        return;
    }
    EndRun(fromTimer ? QStringLiteral("Synchronization has been completed")
                     : QStringLiteral("All selected galleries are synchronized"),
           SyncEventColour::Green);
}

// The checks are made on the first pass and after a failure has set m_restart; other passes of the
// run go straight on. All of them must succeed before m_phase1Done is set.
bool SyncController::StartingActions()
{
    if (m_phase1Done && !m_restart)
        return true;
    m_phase1Done = false;
    m_restart = false;
    Status(QStringLiteral("Verifying internet connection"));
    if (!zel::http::checkConnection(m_server.BaseUrl().toStdString(), m_settings.connectTimeout)) {
        // The same text goes to the box, the log and the event row, so its line breaks are taken
        // out.
        ReportFailure(QString(text::S318).remove('\n'));
        return false;
    }
    Event(QString("Connection with %1 established").arg(m_settings.velmoraUrl));
    // Each way out of this method hands the session back, with true after a failed call and false
    // after success.
    CVelmoraSession* session = m_server.GetShortSession();
    Status(QStringLiteral("Verifying User Id and a Password"));
    if (!m_server.CheckUser(session)) {
        m_server.ReleaseShortSession(session, true);
        ReportFailure(text::S330);
        return false;
    }
    Event(QStringLiteral("User Id and a Password have been verified."));
    QDateTime service;
    // Both clocks in whole seconds; the offset turns local queuing times
    // into the service's time.
    if (!m_server.GetServerClockOffset(
            session, [this] { return Now(); }, m_timeOffset, service)) {
        m_server.ReleaseShortSession(session, true);
        ReportFailure(text::S338);
        return false;
    }
    logLine('I', "Current UDC time on Velmora server: " + service.toString("HH:mm:ss"));
    m_phase1Done = true;
    m_server.ReleaseShortSession(session, false);
    return true;
}

// Brings the galleries themselves in line with the service before their images are looked at: it
// deletes, creates or updates them. False ends the pass. Galleries already finished are not
// repeated by the next pass, because their state has become Unchanged or Gone.
bool SyncController::CheckGalleries()
{
    Status(QStringLiteral("Verifying server galleries"));
    // 0 and 1 are the codes IsGalleryExist returns and are compared with it directly; any other
    // code is an error. NotAsked belongs to this method and means that no request was made.
    enum Answer { NotAsked = -1, NotExist = 0, Exist = 1 };
    for (auto& entry : m_entries) {
        if (entry.state == SyncGalleryEntry::Gone)
            continue;
        // The check box is read here once a pass. The later steps use this flag, so a box changed
        // while uploads run counts from the next pass. A gallery without a grid row counts as
        // unchecked.
        entry.checked = entry.row >= 0 && m_view.IsRowChecked(entry.row);
        const bool deleted = entry.state == GalleryState::DeletedLocally;
        int answer = NotAsked;
        // A gallery deleted here is asked about even when its box is not checked, so its deletion
        // is carried out by any run.
        if (deleted || (entry.checked && entry.serverGalleryId > 0)) {
            CVelmoraSession* session = m_server.GetShortSession();
            const int rc = m_server.IsGalleryExist(session, entry.serverGalleryId);
            if (rc != NotExist && rc != Exist) {
                // The error text is taken from the session, so it has to be read before the
                // session is released.
                const QString error = m_server.GetErrorText(session);
                m_server.ReleaseShortSession(session, true);
                ReportFailure(error);
                return false;
            }
            m_server.ReleaseShortSession(session, false);
            answer = rc;
        }

        bool deleteLocal = deleted;
        // The catalogue holds the gallery as known to the service, but the service does not have
        // it, so the user decides. Yes uploads it as new, No deletes it here too, and Cancel
        // leaves it out of this pass.
        if ((entry.state == GalleryState::Unchanged || entry.state == GalleryState::Changed) && entry.checked &&
            answer == NotExist) {
            const QString question = QString(text::S319).arg(entry.name);
            const int reply = messageBox(question, QStringLiteral("Question"), MB_YESNOCANCEL | MB_ICONQUESTION);
            const char* replyName = reply == IDYES ? "Yes" : reply == IDNO ? "No" : "Cancel";
            logLine('I', question + ", reply " + replyName);
            if (reply == IDYES) {
                // The state changes before the creation step further down is reached, so the
                // gallery is created again in this same pass.
                entry.state = GalleryState::LocalOnly;
                for (auto& image : entry.images) {
                    // Removes what the earlier uploads left in the record, so that MainProcessLoop
                    // treats the image as not sent. The operation bits are kept.
                    image.ImageState &= ~(ImageState_SyncMask | ImageState_FullSizeMask);
                    image.ServerImageID = 0;
                    image.SyncTime = 0;
                    image.UploadTime = 0;
                    image.StatusTime = 0;
                    m_db.UpdateImageState(image, 4);
                }
            } else if (reply == IDNO) {
                deleteLocal = true;
            } else {
                // The later steps skip the gallery in this pass. The next pass reads its box
                // again, and may ask again.
                entry.checked = false;
                continue;
            }
        }

        if (deleteLocal) {
            if (answer == Exist && deleted) {
                // Deleting the gallery on the service deletes every image of
                // it: not while an order waits on one of them.
                std::vector<int> ordered;
                std::vector<OrderItem> items;
                QString why;
                // Without the list of orders it is unknown whether the gallery may go, so nothing
                // is deleted. The false return arms the retry timer, and the next pass asks again.
                if (!ReadOrderedImages(m_server, m_db, ordered, why, &items)) {
                    const QString line = QString("Error: the orders could not be read from server, gallery %1 is not "
                                                 "deleted from it in this run: %2")
                                             .arg(entry.name, why);
                    Event(line, SyncEventColour::LightRed);
                    logLine('E', line);
                    return false;
                }
                QStringList waiting;
                for (const OrderItem& item : items)
                    if (item.galleryId == entry.galleryId)
                        waiting << QString("%1/%2").arg(entry.name, item.fileName);
                if (!waiting.isEmpty()) {
                    logLine('I', QString("Gallery %1 stays on the server: orders wait on its images").arg(entry.name));
                    m_view.SetCellText(entry.row, 1, QStringLiteral("Kept on server: ordered images"));
                    // The timer can bring the run here several times, so a name already noted is
                    // not added twice.
                    for (const QString& name : waiting)
                        if (!m_undeliverableElsewhere.contains(name))
                            m_undeliverableElsewhere << name;
                    // The gallery keeps its DeletedLocally state, so the next pass asks about it
                    // and its orders again.
                    entry.checked = false;
                    continue;
                }
            }
            // The service's copy goes before the local one. If that delete fails, the local record
            // is still there, and with it the server id the next attempt needs.
            if (answer == Exist) {
                CVelmoraSession* session = m_server.GetShortSession();
                if (!m_server.DeleteGallery(session, entry.serverGalleryId)) {
                    const QString error = m_server.GetErrorText(session);
                    m_server.ReleaseShortSession(session, true);
                    const QString line = QString("Error: DeleteGallery %1 on server failed").arg(entry.name);
                    Event(line, SyncEventColour::LightRed);
                    logLine('E', line + " " + error);
                    return false;
                }
                logLine('I', QString("Gallery %1 was deleted from server").arg(entry.name));
                m_view.SetCellText(entry.row, 1, QStringLiteral("Gallery was deleted from server"));
                m_server.ReleaseShortSession(session, false);
            }
            // A gallery the user gave up by answering No is deleted through the owner. One already
            // marked as deleted is removed from the catalogue directly, after a notice if the
            // service did not have it either.
            bool removed = false;
            if (!deleted) {
                removed = m_owner.DeleteLocalGallery(entry.galleryId, true);
            } else {
                if (answer == NotExist)
                    messageBox(QString(text::S320).arg(entry.name), QStringLiteral("Information"),
                               MB_OK | MB_ICONINFORMATION);
                removed = m_db.DeleteGallery(entry.galleryId, true);
            }
            if (removed)
                m_view.SetCellText(entry.row, 1, QStringLiteral("Gallery was totally deleted"));
            // The entry stays in the list with this mark instead of being erased, because m_places
            // and the grid rows refer to positions in the list.
            entry.state = SyncGalleryEntry::Gone;
            continue;
        }

        if (!entry.checked)
            continue;

        if (entry.state == GalleryState::LocalOnly) {
            CVelmoraSession* session = m_server.GetShortSession();
            const int id = m_server.CreateGallery(session, entry.name);
            // A new gallery's id is at least 1; anything lower reports a failure.
            if (id < 1) {
                const QString error = m_server.GetErrorText(session);
                m_server.ReleaseShortSession(session, true);
                ReportFailure(QString("Velmora::CreateGallery(%1) failed. Contact Velmora support.").arg(entry.name),
                              error);
                return false;
            }
            Event(QString(text::S337).arg(entry.name));
            entry.serverGalleryId = id;
            // Stands in when the catalogue has no record to give. It carries the ids and the name,
            // and must outlive the pointer used below.
            GalleryRecord fallback;
            GalleryRecord* gallery = m_db.GetGallery(entry.galleryId);
            if (!gallery) {
                fallback.GalleryID = entry.galleryId;
                fallback.Name = entry.name;
                gallery = &fallback;
            }
            gallery->ServerGalleryID = id;
            if (!m_server.SetGalleryProfile(session, *gallery)) {
                const QString error = m_server.GetErrorText(session);
                m_server.ReleaseShortSession(session, true);
                ReportFailure(
                    QString("Velmora::SetGalleryProfile(%1) failed. Contact Velmora support.").arg(entry.name), error);
                return false;
            }
            m_view.SetCellText(entry.row, 1, QStringLiteral("Gallery was created on server"));
            if (!m_db.UpdateGalleryState({entry.galleryId, id}, 0)) {
                m_server.ReleaseShortSession(session, false);
                ReportFailure(
                    QString("LocalDB: UpdateGalleryStatus(%1) failed. Contact Velmora support.").arg(entry.name));
                return false;
            }
            // MainProcessLoop takes the server gallery id for a job from the image, not from the
            // entry. Without this loop the uploads of this pass would still carry the old id.
            for (auto& image : entry.images)
                image.ServerGalleryID = id;
            entry.state = GalleryState::Unchanged;
            m_server.ReleaseShortSession(session, false);
            continue;
        }

        // The answer here is Exist or NotAsked. NotExist was settled above: Yes made the gallery
        // LocalOnly, and No and Cancel both left the loop.
        if (entry.state == GalleryState::Changed) {
            CVelmoraSession* session = m_server.GetShortSession();
            if (answer == Exist) {
                GalleryRecord fallback;
                GalleryRecord* gallery = m_db.GetGallery(entry.galleryId);
                if (!gallery) {
                    fallback.GalleryID = entry.galleryId;
                    fallback.ServerGalleryID = entry.serverGalleryId;
                    fallback.Name = entry.name;
                    gallery = &fallback;
                }
                const bool sent = m_server.SetGalleryProfile(session, *gallery);
                m_view.SetCellText(entry.row, 1, QStringLiteral("Gallery attributes were changed on server"));
                entry.state = GalleryState::Unchanged;
                if (sent)
                    logLine('I', QString("VlServer::SetGalleryProfile(%1,%2): SUCCESS")
                                     .arg(entry.serverGalleryId)
                                     .arg(entry.name));
                else
                    logLine('E', QString("Error: SetGalleryProfile(%1,%2) on server failed")
                                     .arg(entry.serverGalleryId)
                                     .arg(entry.name));
                if (!m_db.UpdateGalleryState({entry.galleryId, entry.serverGalleryId}, 1))
                    logLine('E', QString("Error: UpdateGalleryState(%1) failed").arg(entry.name));
            } else if (answer == NotAsked) {
                // A checked gallery goes unasked only when it has no server id above 0. The user
                // is told, and the gallery keeps its Changed state.
                const QString t = QString(text::S321).arg(entry.name);
                messageBox(t, QStringLiteral("Information"), MB_OK | MB_ICONINFORMATION);
                logLine('E', t);
            }
            m_server.ReleaseShortSession(session, false);
        }
    }
    Status(QString());
    return true;
}

// Uses one session for all pending images. The first image that cannot be checked ends the walk
// and fails the pass, but galleries with rows changed before that still get their directory files.
bool SyncController::CheckPendingImages()
{
    CVelmoraSession* session = m_server.GetShortSession();
    Status(QStringLiteral("Verifying pending images"));
    bool ok = true;
    std::vector<int> touched;
    for (auto& entry : m_entries) {
        if (!ok)
            break;
        if (!entry.checked || entry.state == SyncGalleryEntry::Gone)
            continue;
        bool adoptedHere = false;
        for (size_t i = 0; i < entry.images.size() && ok; ++i) {
            if (IsSetAside(entry.images[i]))
                continue;
            bool adopted = false;
            // The row follows FillGrid's layout: the gallery's row, plus one, plus the image's
            // index.
            ok = CheckPendingImage(session, entry, entry.images[i], entry.row + 1 + static_cast<int>(i), adopted);
            adoptedHere = adoptedHere || adopted;
        }
        if (adoptedHere)
            touched.push_back(entry.galleryId);
    }
    m_server.ReleaseShortSession(session, false);
    // The directory file follows the rows the check changed, written as
    // a run's rewrites are (a large gallery's on a worker).
    for (int galleryId : touched)
        m_db.DirectoryFileChanged(galleryId);
    Status(QString());
    return ok;
}

// Settles an image whose earlier upload had no certain outcome by asking the service. It handles a
// pending thumbnail first and otherwise a failed full size; other images pass untouched. False
// means that the check itself failed. adopted tells the caller that the image's row was written
// and its gallery's directory file has to follow.
bool SyncController::CheckPendingImage(CVelmoraSession* session, SyncGalleryEntry& entry, ImageStatusRecord& image,
                                       int row, bool& adopted)
{
    const QString name = ExtractFileName(image.FullPath);
    // Shows the new state in the grid, the event list and the log. It reads text and icon from the
    // image, so it has to run after the record has been changed.
    const auto changed = [&] {
        const QString now = stateText(image, 0);
        m_view.SetCellText(row, 1, now);
        m_view.SetCellIcon(row, 1, -1);
        m_view.SetCellIcon(row, 0, ImageIcon(image));
        const QString line = QString("Status of pending image %1 was changed to [%2]").arg(name, now);
        Event(line);
        logLine('I', line);
        adopted = true;
    };
    if (image.syncState() == ImageState_SyncFailed) {
        logLine('I', QString("Image %1 is in [$]").arg(name));
        // The server client changes the record in place, so the tests below see the state it
        // found.
        const int rc = m_server.CheckPendingState(session, image);
        if (rc == ABORT) {
            m_view.SetCellText(row, 1, m_server.GetErrorText(session));
            return false;
        }
        // An adopted copy reads "Synced on" a date: the attempt's, else now.
        if (image.syncState() == ImageState_Synced && image.StatusTime == 0)
            image.StatusTime = static_cast<std::int32_t>(Now());
        m_db.UpdateImageState(image, 5);
        changed();
        if (rc == SUCCESS && image.ServerImageID > 0) {
            // The copy found on the service is the image's: its tag goes to
            // the file as after an upload.
            QString error;
            if (!AddTagOnce(image.FullPath, image.ServerImageID, error))
                logLine('E', QString("Error: addTagToFile(%1,%2) failed: %3")
                                 .arg(image.FullPath)
                                 .arg(image.ServerImageID)
                                 .arg(error));
        }
        return true;
    }
    if (image.fullSizeState() == ImageState_FullSizeFailed) {
        logLine('I', QString("Image %1 is in [E]").arg(name));
        // CheckTime is in seconds and the delay in milliseconds. With a delay of 60000, a check
        // made 59 seconds ago is too early and one made 60 seconds ago is repeated. A CheckTime of
        // 0 means no time is known, and the service is asked at once.
        if (image.CheckTime != 0 && Now() - image.CheckTime < m_settings.fsiUploadDelay / 1000) {
            m_view.SetCellText(row, 1, QStringLiteral("Too early check server"));
            // Being too early is no failure, so the pass goes on with the other images.
            return true;
        }
        m_view.SetCellText(row, 1, QStringLiteral("Verifying Image Status on server"));
        const int rc = m_server.CheckPendingState(session, image);
        if (rc == ABORT) {
            m_view.SetCellText(row, 1, m_server.GetErrorText(session));
            return false;
        }
        m_db.RecordFullSizeCheck(image);
        changed();
        return true;
    }
    (void)entry;
    return true;
}

// -- queuing and results -------------------------------------------------------------

ImageStatusRecord SyncController::PendingRow(ImageStatusRecord& image, qint64 when)
{
    // The start time goes into the caller's image as well, because UploadEnded later works out
    // SyncTime from it. The pending mark goes into the copy only, so the image in memory keeps its
    // state until the upload ends.
    image.CheckTime = static_cast<std::int32_t>(when);
    ImageStatusRecord pending = image;
    pending.ImageState = (pending.ImageState & ~ImageState_SyncMask) | ImageState_SyncFailed;
    // Turns the local start into the service's time: a CheckTime of 1000 with an offset of 20
    // gives 980.
    pending.SyncTime = image.CheckTime - m_timeOffset;
    // The attempt's date, which the pending row's state text shows.
    pending.StatusTime = image.CheckTime;
    return pending;
}

// UploadStarted sends its row through the writer, as UploadEnded does with the result, so both
// take the same way to the catalogue. MainProcessLoop writes its first rows directly, inside its
// open batch.
void SyncController::WritePending(ImageStatusRecord& image, qint64 when, bool onTheWriter)
{
    ImageStatusRecord pending = PendingRow(image, when);
    if (onTheWriter)
        Writer().Write(pending, 3);
    else
        m_db.UpdateImageState(pending, 3);
}

// Goes through the checked galleries, removes from the service the copies of images deleted or
// renamed here, and makes a job for each image to be uploaded. The result is m_running, the jobs
// now with the uploader; jobs held back for their rows are not in it.
int SyncController::MainProcessLoop()
{
    // The uploader is kept for later passes and runs until Shutdown.
    if (!m_uploader) {
        m_uploader = std::make_unique<CSyncUploader>(this, &m_server);
        m_uploader->Start();
    }
    // The pass's pending rows go in one transaction, committed before any
    // job reaches the uploader: a run killed during an upload must find its
    // image pending.
    CZELDB::BatchScope batch(m_db);
    std::vector<SyncJob> jobs;
    // Past the first jobs, the rows go to the writer (see HoldJobs).
    const bool hold = Writer().OnItsOwnThread();
    std::vector<SyncJob> held;
    std::vector<ImageStatusRecord> heldRows;
    // ordersKnown says the question was asked, ordersRead that it was answered. With two flags a
    // failed read is not repeated for each image, and the deletes that depend on it are still held
    // back.
    bool ordersKnown = false;
    bool ordersRead = false;
    std::vector<int> ordered;
    // Used at both ways out, the normal end and the early return after a catalogue error. The
    // commit has to stay ahead of QueueJob.
    const auto queueJobs = [&] {
        batch.commit();
        for (const SyncJob& job : jobs)
            m_uploader->QueueJob(job);
        if (!held.empty())
            HoldJobs(std::move(held), std::move(heldRows));
    };
    for (auto& entry : m_entries) {
        if (m_running >= INT_MAX)
            break;
        if (!entry.checked || entry.state == GalleryState::DeletedLocally || entry.state == SyncGalleryEntry::Gone)
            continue;
        for (size_t i = 0; i < entry.images.size(); ++i) {
            ImageStatusRecord& image = entry.images[i];
            const int row = entry.row + 1 + static_cast<int>(i);
            const std::uint32_t o = op(image);
            // Nothing to do for an image already queued, finished or set aside, for one whose full
            // size is on the service unless it was deleted here, or for a synced one that is
            // merely marked as updated.
            if ((image.ImageState & ImageState_Queued) || o == ImageState_Done ||
                (image.fullSizeState() == ImageState_FullSize && o != ImageState_DeletedLocally) ||
                (image.syncState() == ImageState_Synced && o == ImageState_Updated) || IsSetAside(image))
                continue;
            // Named only in the lines about it: most images are just queued.
            const auto name = [&image] { return ExtractFileName(image.FullPath); };
            if (image.keepsItsTagForItsOrder()) {
                // Its thumbnail on the service is the same photo; the full
                // size goes to the ordered image first.
                logLine('I', QString("Image %1 was renamed and is ordered: it stays on the server until its order "
                                     "is fulfilled")
                                 .arg(name()));
                continue;
            }
            if (IsKeptForOrder(image))
                continue;
            // An order can wait only on an image the service has given an id; without one there is
            // nothing to look up.
            if ((o == ImageState_DeletedLocally || o == ImageState_Renamed) && image.ServerImageID != 0) {
                // An order may wait on the image though the program has not
                // fetched it yet: asked once a pass, before the first delete.
                if (!ordersKnown) {
                    ordersKnown = true;
                    ordersRead = LearnOrders(ordered);
                }
                // The image keeps its state and still counts as outstanding, so the retry timer
                // brings another pass that asks for the orders again.
                if (!ordersRead)
                    continue;
                // The search needs the ids in ascending order, so the list must come sorted from
                // ReadOrderedImages.
                if (std::binary_search(ordered.begin(), ordered.end(), image.ServerImageID)) {
                    // Remembered for the whole run, including the passes the timer starts, so the
                    // image is neither asked about again nor counted as outstanding. The next push
                    // on Start forgets it.
                    m_keptForOrder.push_back({image.GalleryID, image.ImageID});
                    logLine('I', QString("Image %1 is ordered: it stays on the server (tag %2)%3")
                                     .arg(name())
                                     .arg(image.ServerImageID)
                                     .arg(o == ImageState_Renamed ? QStringLiteral(" until its order is fulfilled")
                                                                  : QStringLiteral(", deleted here")));
                    continue;
                }
            }
            // Both kinds lose their copy on the service. A deleted image is then finished, while a
            // renamed one goes on below and is uploaded again under its new name.
            if (o == ImageState_DeletedLocally || o == ImageState_Renamed) {
                CVelmoraSession* session = m_server.GetShortSession();
                if (!m_server.DeleteGalleryImage(session, image.ServerGalleryID, image.ServerImageID)) {
                    m_server.ReleaseShortSession(session, true);
                    const QString line = QString("Error: delete image %1 from server failed").arg(name());
                    Event(line, SyncEventColour::LightRed);
                    logLine('E', line);
                    // A refused delete does not end the pass. The image is left as it was and is
                    // tried again after the wait.
                    continue;
                }
                m_view.SetCellText(row, 1, QStringLiteral("Image was deleted from server"));
                m_view.SetCellIcon(row, 1, 8);
                Event(QString("Image %1 was deleted from server").arg(name()));
                if (o == ImageState_DeletedLocally) {
                    if (!m_db.DeleteImage(image.GalleryID, image.ImageID, true)) {
                        messageBox(QStringLiteral("Errors in local DB. Contact Velmora support."),
                                   QStringLiteral("Error"), MB_OK | MB_ICONERROR);
                        logLine('E', QString("Errors in local DB: DeleteImage(%1)").arg(name()));
                        m_server.ReleaseShortSession(session, false);
                        // The images collected so far are already recorded as pending and marked
                        // as queued, so their jobs are sent before the pass breaks off.
                        queueJobs();
                        return m_running;
                    }
                    // The record is marked instead of erased, because m_places and the grid rows
                    // count on its position in the list.
                    image.ImageState = (image.ImageState & ~ImageState_OperationMask) | ImageState_Done;
                    m_server.ReleaseShortSession(session, false);
                    continue;
                }
                m_server.ReleaseShortSession(session, false);
            }
            // A synced image needs no upload, and a pending one is left to CheckPendingImages,
            // since the service may already hold it. A renamed image is sent whatever its sync
            // state, because its old copy was deleted above.
            if (image.syncState() != 0 && o != ImageState_Renamed)
                continue;
            SyncJob job;
            job.GalleryID = image.GalleryID;
            job.ImageID = image.ImageID;
            job.ServerGalleryID = image.ServerGalleryID;
            job.ProofKind = entry.proof;
            job.FullPath = image.FullPath;
            // With 1000 images to send and a writer on its own thread, 256 are written and queued
            // here and 744 are held; m_running is then 256. Without such a thread nothing is held.
            if (hold && jobs.size() >= kQueuedAtOnce) {
                heldRows.push_back(PendingRow(image, Now()));
                held.push_back(std::move(job));
            } else {
                WritePending(image, Now());
                jobs.push_back(std::move(job));
                ++m_running;
            }
            // Set after the pending row was copied from the image, so this mark is not part of the
            // row just written.
            image.ImageState |= ImageState_Queued;
            m_view.SetCellIcon(row, 1, 11);
        }
    }
    queueJobs();
    logLine('I', QString("running commands = %1").arg(m_running));
    return m_running;
}

// Hands the remaining rows to the writer and has the jobs follow once those rows are written,
// which keeps the rule that a row is pending before its upload starts. The serial ties the
// callback to this set of jobs: a later call raises m_heldSerial, and the earlier callback then
// does nothing.
void SyncController::HoldJobs(std::vector<SyncJob> held, std::vector<ImageStatusRecord> rows)
{
    const quint64 serial = ++m_heldSerial;
    m_held = std::move(held);
    Writer().WriteAll(std::move(rows), 3);
    Writer().AfterWrites([this, serial] { QueueHeldJobs(serial); });
}

// Passes the held jobs to the running uploader. If the run is no longer in the Running state, or
// the uploader does not take them, their images lose the queued mark.
void SyncController::QueueHeldJobs(quint64 serial)
{
    // A pass whose jobs were dropped meanwhile has none held any more.
    if (serial != m_heldSerial || m_held.empty())
        return;
    std::vector<SyncJob> held = std::move(m_held);
    // UploadEnded takes an empty m_held to mean that no more jobs are coming, so the list is
    // emptied explicitly; a vector that was moved from need not be empty.
    m_held.clear();
    const int count = static_cast<int>(held.size());
    if (State() == Running && m_uploader && m_uploader->QueueMoreJobs(held)) {
        m_running += count;
        logLine('I', QString("running commands = %1").arg(m_running));
        return;
    }
    // A stop, or a failed upload whose message is still on its way, dropped
    // the pass's jobs: these never went, and their rows stay pending.
    for (const SyncJob& job : held) {
        SyncGalleryEntry* entry = nullptr;
        int index = 0;
        if (Find(job.GalleryID, job.ImageID, entry, index))
            Unqueue(*entry, static_cast<size_t>(index));
    }
    // While jobs were held, UploadEnded did not end the run even when its count reached 0. With no
    // upload left, the ending falls to this method.
    if (m_running < 1)
        AfterLastUpload(State() == WaitingToStop);
}

bool SyncController::event(QEvent* e)
{
    const zel::transfer::TransferPhase phase;
    // Only the uploader's window messages are handled here; the other events, the object's own
    // included, must still reach QObject.
    if (e->type() != WindowMessageEvent::eventType())
        return QObject::event(e);
    auto* message = static_cast<WindowMessageEvent*>(e);
    // A killed uploader's late words are not acted on.
    if (message->isAbandoned())
        return true;
    // takeRecord gives the record up to a unique_ptr, so it is freed even when the handler returns
    // early.
    if (message->message() == WM_SYNC_UPLOAD_STARTED)
        UploadStarted(message->takeRecord<SyncJob>());
    else if (message->message() == WM_SYNC_UPLOAD_ENDED)
        UploadEnded(message->wParam(), message->takeRecord<SyncUploadResult>());
    return true;
}

// Looks the image up by key without searching the lists. entry and index are set only when it
// returns true, and the pointer leads into m_entries, so it must not be kept once the list may
// have been emptied.
bool SyncController::Find(int galleryId, int imageId, SyncGalleryEntry*& entry, int& index)
{
    const auto it = m_places.find(placeKey(galleryId, imageId));
    if (it == m_places.end())
        return false;
    const auto [e, i] = it->second;
    // The lists are made once by the walk and only emptied whole.
    Q_ASSERT(e < m_entries.size() && i < m_entries[e].images.size() && m_entries[e].galleryId == galleryId &&
             m_entries[e].images[i].ImageID == imageId);
    entry = &m_entries[e];
    index = static_cast<int>(i);
    return true;
}

void SyncController::UploadStarted(std::unique_ptr<SyncJob> job)
{
    if (!job)
        return;
    // The owner keeps the file listed while it is on its way. UploadEnded takes it out again, or
    // DropQueuedJobs clears the whole list.
    m_owner.AddFileInTransfer(job->FullPath);
    Status(QString("Now uploading TN of image %1").arg(job->FullPath));
    SyncGalleryEntry* entry = nullptr;
    int index = 0;
    // The pending row takes the upload's own start, so that the copy it
    // leaves on a lost reply lies within the identification window. This
    // message may be handled seconds after the upload began (a busy UI
    // thread): count back the time since in whole seconds rounded up,
    // measured after the clock is read, so the row never lies in a second
    // after the one the upload began in. A row a second late misses a copy
    // stored in that second by a service whose seconds turn over at
    // another instant than ours, and the image goes twice.
    const qint64 handled = Now();
    // With a delay of 2300 ms, (2300 + 999) / 1000 gives 3, so the row is dated 3 seconds before
    // the message was handled; a delay of 0 takes nothing off. A job without a start time counts
    // as not delayed.
    const qint64 lateMs = job->StartedMs > 0 ? std::max<qint64>(0, steadyMs() - job->StartedMs) : 0;
    if (Find(job->GalleryID, job->ImageID, entry, index))
        WritePending(entry->images[index], handled - (lateMs + 999) / 1000, true);
}

// Handles four outcomes: uploaded, no thumbnail to send, failed, and stopped. The first two take
// one job off the count and let the others go on; failure and stop drop all the jobs that are
// left.
void SyncController::UploadEnded(quintptr wParam, std::unique_ptr<SyncUploadResult> result)
{
    ZELTrace trace("UploadEnded", Group);
    Status(QString());
    // A message without a record is treated as a stop. No image is looked up then, so the steps
    // below that need one are skipped.
    const bool stop = wParam == 1 || !result;
    const bool success = !stop && result->Result == SUCCESS;
    // Nothing was sent: the image is left as it was, and the run goes on.
    const bool noThumbnail = !stop && result->Result == NO_THUMBNAIL;
    const QString path = result ? result->FullPath : QString();
    logLine('I', QString("%1: %2").arg(path, stop ? "Stop" : success ? "Success" : "With errors"));

    SyncGalleryEntry* entry = nullptr;
    int index = -1;
    if (!stop && !Find(result->GalleryID, result->ImageID, entry, index)) {
        logLine('E', QString("Program bug. Uploaded image %1(gal_id=%2, image_id=%3) not found in image list.")
                         .arg(path)
                         .arg(result->GalleryID)
                         .arg(result->ImageID));
        messageBox(QStringLiteral(
                       "ZEL recovered from a serious error. Please restart ZEL and report the error to Velmora support"),
                   QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    ImageStatusRecord* image = entry ? &entry->images[index] : nullptr;
    // Counted out before its state changes, and in again after.
    if (image)
        entry->words.Add(*image, -1);
    // Both flags imply that no stop came, so the lookup above has succeeded and the image is not
    // null.
    if (success || noThumbnail) {
        --m_running;
        image->ImageState &= ~ImageState_Queued;
        m_owner.RemoveFileInTransfer(path);
    } else {
        // After a failure the rest is not sent at once. m_running becomes 0, so the run goes on to
        // the retry wait, and the next pass checks the pending images first.
        DropQueuedJobs();
    }

    const qint64 now = Now();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    const QString timeText = local.toString(" 'on' MM/dd/yyyy 'at' HH:mm:ss");
    const int row = entry ? entry->row + 1 + index : -1;
    if (image && success) {
        image->ServerGalleryID = result->ServerGalleryID;
        image->ServerImageID = result->ServerImageID;
        // Clears the operation bits along with the old sync state: a renamed image is now on the
        // service under its new name and must not be deleted there again.
        image->ImageState = (image->ImageState & ~(ImageState_SyncMask | ImageState_OperationMask)) | ImageState_Synced;
        // SyncTime is the start of the upload in the service's time, while StatusTime is the
        // moment, on the local clock, at which the result was handled.
        image->SyncTime = image->CheckTime - m_timeOffset;
        image->StatusTime = static_cast<std::int32_t>(now);
        m_view.SetCellText(row, 1, "Thumbnail was uploaded to server" + timeText);
        m_view.SetCellIcon(row, 1, 12);
        Event(QString("Image %1 TN was uploaded to server").arg(ExtractFileName(path)) + timeText);
    } else if (image && noThumbnail) {
        m_view.SetCellText(row, 1, result->ReplyText);
        m_view.SetCellIcon(row, 1, 19);
        SetAside(*image, result->ReplyText);
    } else if (image && result->Stopped) {
        // Ended by the user's stop, not by the service: the row says so,
        // without the failure mark. The service may hold the thumbnail, so
        // the image is pending as after any interrupted upload.
        image->ImageState = (image->ImageState & ~ImageState_SyncMask) | ImageState_SyncFailed;
        image->SyncTime = image->CheckTime - m_timeOffset;
        image->StatusTime = static_cast<std::int32_t>(now);
        m_view.SetCellText(row, 1, QStringLiteral("Stopped by user."));
        m_view.SetCellIcon(row, 1, -1);
    } else if (image) {
        // The service may have stored the thumbnail although the reply reports an error, so the
        // image becomes pending and the next pass asks. With a retryCount of 3, the third counted
        // failure sets the image aside.
        image->ImageState = (image->ImageState & ~ImageState_SyncMask) | ImageState_SyncFailed;
        image->SyncTime = image->CheckTime - m_timeOffset;
        image->StatusTime = static_cast<std::int32_t>(now);
        m_view.SetCellText(row, 1, result->ReplyText);
        m_view.SetCellIcon(row, 1, 19);
        QString reply = result->ReplyText;
        // Removes all periods at the end before one is added, so a reply ending in three dots is
        // shown with one.
        while (reply.endsWith('.'))
            reply.chop(1);
        Event(reply + ".");
        // An image that keeps failing must not hold the others: after the
        // retry count it waits for the next run. A missing connection, or
        // an upload the user's stop ended, is not the image's failure.
        if (result->ReplyText != CSyncUploader::NoFreeConnectionText && State() != WaitingToStop &&
            ++m_failures[{image->GalleryID, image->ImageID}] >= m_settings.retryCount)
            SetAside(*image, QString("%1 failed uploads, the last: %2")
                                 .arg(m_failures[{image->GalleryID, image->ImageID}])
                                 .arg(result->ReplyText));
    }
    if (entry) {
        // Puts the image back into the counts under its new state, so the gallery's word is
        // current without a recount.
        entry->words.Add(*image, 1);
        Q_ASSERT(GalleryStatusWord(*entry) == GalleryStatusWord(entry->state, entry->words));
        m_view.SetCellText(entry->row, 1, GalleryStatusWord(entry->state, entry->words));
        m_view.ShowImageRow(entry->row, row);
    }
    if (image) {
        // The tag goes into the file first: a run killed after it finds the
        // row still pending, adopts the service's copy and does not add the
        // tag twice.
        if (success) {
            QString error;
            if (!AddTagOnce(path, result->ServerImageID, error))
                logLine('E', QString("Error: addTagToFile(%1,%2) failed: %3")
                                 .arg(path)
                                 .arg(result->ServerImageID)
                                 .arg(error));
        }
        // Code 5 takes back the pending mark the queuing wrote: nothing was
        // sent. Written on the writer's thread (the window does not wait
        // for the disk); the directory file follows the row once it is
        // committed, rewritten with the run's other uploads, and every
        // ending of the run makes what is owed.
        const int galleryId = image->GalleryID, imageId = image->ImageID;
        Writer().Write(*image, noThumbnail ? 5 : 3, [this, galleryId, imageId](bool) {
            if (galleryId != 0)
                m_db.DirectoryFileChanged(galleryId, imageId);
        });
    }

    // Jobs still held for their rows go on once written.
    if (m_running < 1 && m_held.empty()) {
        AfterLastUpload(stop);
    } else if (State() != WaitingToStop) {
        // A stop asked for stays asked for until the last upload ends.
        SetState(Running);
    }
    trace.m_returnText = "Status=" + UploadStateName(State());
}

// Chooses how the run goes on: closed as stopped, closed as completed, or waiting for another
// pass. The state and the outstanding images are read when the rows have been written, not when
// this is called, so a stop pushed in between still counts.
void SyncController::AfterLastUpload(bool stop)
{
    // A run that has stopped or waits has its rows on the disk: a kill then
    // loses nothing, and the next pass reads what was written.
    Writer().AfterWrites([this, stop] {
        if (stop || State() == WaitingToStop)
            EndRun(QStringLiteral("Synchronization stopped by user"), SyncEventColour::LightRed);
        else if (CountOutstandingImages() < 1)
            EndRun(QStringLiteral("Synchronization has been completed"), SyncEventColour::Green);
        else
            StartRetryTimer();
    });
}

// Compares with the last tag only. A file tagged 5 and then 9 is left alone for 9, but gets
// another tag for 5. A file that cannot be opened for reading goes on to AddTagToFile, which
// reports the error.
bool SyncController::AddTagOnce(const QString& path, int tag, QString& error)
{
    error.clear();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const auto block = UploadTagBlock::find(file.readAll());
        if (block && !block->tags.empty() && block->tags.back() == static_cast<std::uint32_t>(tag))
            return true;
    }
    // Closed first because AddTagToFile works on the same path.
    file.close();
    return AddTagToFile(path, static_cast<std::uint32_t>(tag), error);
}

void SyncController::FlushDirectoryFiles()
{
    // Every ending leaves the directory files of the run's galleries true.
    std::vector<int> galleries;
    for (const auto& entry : m_entries)
        if (entry.checked && entry.state != GalleryState::DeletedLocally && entry.state != SyncGalleryEntry::Gone)
            galleries.push_back(entry.galleryId);
    m_db.FlushDirectoryFiles(galleries);
}

// Takes the queued marks off in memory; the rows already pending in the catalogue stay so, and the
// next pass settles them with the service.
void SyncController::DropQueuedJobs()
{
    for (auto& entry : m_entries) {
        if (!entry.checked || entry.state == GalleryState::DeletedLocally || entry.state == SyncGalleryEntry::Gone)
            continue;
        for (size_t i = 0; i < entry.images.size(); ++i)
            if (entry.images[i].ImageState & ImageState_Queued)
                Unqueue(entry, i);
    }
    m_owner.ClearFilesInTransfer();
    // Tells UploadEnded, which calls this, that no further upload is expected, so it goes on to
    // end the run or start the wait.
    m_running = 0;
    // A QueueHeldJobs callback still to come finds the list empty and returns.
    m_held.clear();
    // The connection may be the reason for the failure, so the next pass verifies it again.
    m_restart = true;
}

void SyncController::Unqueue(SyncGalleryEntry& entry, size_t index)
{
    ImageStatusRecord& image = entry.images[index];
    image.ImageState &= ~ImageState_Queued;
    // A dropped job's row loses its queued mark and reads its state again;
    // one still on the wire is written over when its upload ends.
    const int row = entry.row + 1 + static_cast<int>(index);
    m_view.SetCellText(row, 1, stateText(image, 0));
    m_view.SetCellIcon(row, 1, -1);
    m_view.SetCellIcon(row, 0, ImageIcon(image));
}

// -- the retry timer -----------------------------------------------------------------

void SyncController::StartRetryTimer()
{
    // Read before the countdown is armed, so that a period changed since the pass began applies to
    // this wait.
    ReadSettings();
    m_countdown.Arm(m_settings.timerPeriod, m_settings.shortUserDelay, 15000);
    m_timer.start(m_countdown.Period());
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    FlushDirectoryFiles();
    // No step is under way while the run waits.
    Status(QString());
    SetState(WaitingTimer);
}

void SyncController::StopRetryTimer()
{
    m_timer.stop();
    m_countdown.Disarm();
    m_view.HideCountdown();
}

void SyncController::OnRetryTick()
{
    const zel::transfer::TransferPhase phase;
    // A tick that arrives after the countdown was disarmed must not start a pass.
    if (!m_countdown.IsArmed())
        return;
    const bool done = m_countdown.Tick();
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    if (!done)
        return;
    // The countdown is taken down before the new pass, because that pass may arm it again and its
    // bar would otherwise be hidden.
    StopRetryTimer();
    SetState(Stopped);
    ZELTrace trace("TimerEnded", Group);
    // Carries on the same run: unlike a push on Start, this keeps the failure counts, the images
    // set aside and those kept for an order.
    RunPhases(true);
    trace.m_returnText = UploadStateName(State());
}

// -- closing -----------------------------------------------------------------------------

bool SyncController::RequestClose()
{
    // The user is asked with two facts: whether a run or an upload is under way, and whether the
    // retry timer is counting. A refusal leaves everything as it is.
    if (!ConfirmTransferDialogClose(!IsStopped() || m_running > 0, m_timer.isActive()))
        return false;
    ClearAll();
    return true;
}

void SyncController::ClearAll()
{
    // The list and m_places have to be emptied together, because the map holds positions in the
    // list.
    m_entries.clear();
    m_places.clear();
    m_view.ClearRows();
    m_view.ClearEvents();
    // The next run verifies the connection, the user and the clock offset anew.
    m_phase1Done = false;
    m_restart = false;
    m_running = 0;
    // Also disarms a QueueHeldJobs callback that may still be waiting for its rows.
    m_held.clear();
    m_failures.clear();
    m_setAside.clear();
    m_keptForOrder.clear();
    m_undeliverableElsewhere.clear();
    m_owner.ClearFilesInTransfer();
}

QString SyncController::UndeliverableText(const QStringList& names)
{
    return QString("Ordered, but deleted here: kept on the server for its order, which can't be delivered: %1")
        .arg(names.join(", "));
}

// Fills the list of server image ids that orders wait on. After false the list must not be used;
// MainProcessLoop then skips the deleted and renamed images it would have to look up.
bool SyncController::LearnOrders(std::vector<int>& ordered)
{
    QString why;
    if (ReadOrderedImages(m_server, m_db, ordered, why))
        return true;
    const QString line =
        QString("Error: the orders could not be read from server, no image is deleted from it in this run: %1")
            .arg(why);
    Event(line, SyncEventColour::LightRed);
    logLine('E', line);
    return false;
}
