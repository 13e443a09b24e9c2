/*
 * Decides what an upload or synchronisation command may do and builds the image records it hands
 * over, without touching a window. The caller gives PlanLaunch a snapshot of the three dialogs and
 * acts on the plan it gets back. The records come from SelectedImageRecord for a gallery selection
 * and from OrderImageRecord for orders, which AutoFulfilmentRecord reaches after looking up the
 * gallery. Nothing is remembered between calls, so the snapshot must be current.
 */
#include "ui/content/UploadLaunch.h"

// Local
#include "core/trace/Trace.h"
#include "core/util/Paths.h"
#include "store/db/CZELDB.h"

// Qt
#include <QFileInfo>

namespace zel::content {

namespace {

constexpr const char* Group = "Upload";

// Step of the full-size commands once the synchronisation dialog is out of
// the way: the other full-size dialog refuses while visible; the chosen one
// is shown, and refuses new images while it runs.
LaunchPlan refused(const QString& message, LaunchTarget blocker)
{
    // The dialog stays None and feed stays false, so a refused command opens nothing and hands
    // over no records.
    LaunchPlan plan;
    plan.message = message;
    plan.blocker = blocker;
    return plan;
}

LaunchPlan planFullSize(LaunchTarget chosen, const LaunchDialog& mine, const LaunchDialog& other,
                        LaunchTarget otherTarget, const QString& otherText)
{
    // Only the visibility of the other dialog counts here; its stopped flag is not read.
    if (other.presence == LaunchDialog::Visible)
        return refused(otherText, otherTarget);
    LaunchPlan plan;
    plan.dialog = chosen;
    // Hidden counts as well as visible: a hidden dialog with stopped false gives dialog and
    // blocker both set to the chosen one, with feed false, so it is shown with the message and its
    // running list is left alone.
    if (mine.presence != LaunchDialog::Absent && !mine.stopped) {
        plan.message = kActiveUploadText;
        plan.blocker = chosen;
    } else {
        plan.feed = true;
    }
    return plan;
}

} // namespace

LaunchPlan PlanLaunch(LaunchCommand command, const LaunchDialogs& d, bool ftpUpload)
{
    LaunchPlan plan;
    switch (command) {
    case LaunchCommand::UploadSelected:
        // Tested before the full-size dialogs, so with both the synchronisation and the FTP dialog
        // visible the user is told about the synchronisation first.
        if (d.sync.presence == LaunchDialog::Visible)
            return refused(kSyncOpenedText, LaunchTarget::Sync);
        return ftpUpload ? planFullSize(LaunchTarget::Ftp, d.ftp, d.http, LaunchTarget::Http, kHttpOpenedText)
                         : planFullSize(LaunchTarget::Http, d.http, d.ftp, LaunchTarget::Ftp, kFtpOpenedText);
    case LaunchCommand::UploadCheckOrder:
    case LaunchCommand::UploadOrder:
        // Neither the setting nor the other dialogs nor the dialog's state
        // stop these: the order's images always go to the HTTP dialog (auto-
        // fulfilment runs only while no transfer is active).
        plan.dialog = LaunchTarget::Http;
        plan.feed = true;
        return plan;
    case LaunchCommand::OpenSync:
        if (d.http.presence == LaunchDialog::Visible)
            return refused(kHttpOpenedText, LaunchTarget::Http);
        if (d.ftp.presence == LaunchDialog::Visible)
            return refused(kFtpOpenedText, LaunchTarget::Ftp);
        plan.dialog = LaunchTarget::Sync;
        plan.feed = d.sync.presence != LaunchDialog::Visible;
        return plan;
    }
    // Every listed command has returned by now; a value outside the enumeration gets the empty
    // plan, which does nothing.
    return plan;
}

std::int64_t LaunchFileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? std::int64_t(info.size()) : 0;
}

ImageStatusRecord SelectedImageRecord(CZELDB& db, int galleryId, int serverGalleryId, int imageId,
                                      const QString& path)
{
    ImageStatusRecord r;
    r.GalleryID = galleryId;
    r.ImageID = imageId;
    // The fields set below come after this call, so their values stand whatever the fill does to
    // the record.
    db.GetImageState(r);
    r.ServerGalleryID = serverGalleryId;
    r.FullPath = path;
    r.FileSize = LaunchFileSize(path);
    return r;
}

ImageStatusRecord OrderImageRecord(CZELDB& db, int galleryId, int serverGalleryId, int imageId,
                                   const QString& path)
{
    ImageStatusRecord r;
    r.GalleryID = galleryId;
    r.ImageID = imageId;
    r.ServerGalleryID = serverGalleryId;
    r.FullPath = path;
    r.FileSize = LaunchFileSize(path);
    // Here the fill sees the complete record and has the last word on it, so the two builders are
    // not interchangeable.
    db.GetImageState(r);
    return r;
}

QString OrderItemPath(const QString& rootPath, const QString& galleryName, const QString& fileName)
{
    return AddTrailingBackslash(rootPath) + galleryName + QLatin1Char('/') + fileName;
}

bool AutoFulfilmentRecord(CZELDB& db, const OrderItem& item, ImageStatusRecord& record)
{
    const GalleryRecord* gallery = db.GetGallery(item.galleryId);
    // On this path the caller's record is left untouched, so the result must be checked before the
    // record is used.
    if (!gallery) {
        ZELTrace trace("UploadOrderImages", Group);
        trace.Log('E', "gallery ID %d of ordered image %s is not in the catalogue: left out", item.galleryId,
                  qPrintable(item.fileName));
        return false;
    }
    const QString path = OrderItemPath(db.GetGalleryRootPath(*gallery), gallery->Name, item.fileName);
    record = OrderImageRecord(db, item.galleryId, gallery->ServerGalleryID, item.imageId, path);
    return true;
}

} // namespace zel::content
