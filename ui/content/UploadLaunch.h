#pragma once

// Local
#include "store/db/ImageStatus.h"
#include "store/db/OrderItem.h"

// Qt
#include <QString>

class CZELDB;

namespace zel::content {

// What the main view's upload launchers decide, without any window: which
// transfer dialog a command opens, which message refuses it, whether the
// dialog is fed with image records; and the records themselves. The view
// creates, shows and fills the dialogs as told.

// One transfer dialog as the launcher sees it before it acts.
struct LaunchDialog
{
    enum Presence { Absent, Hidden, Visible };
    Presence presence = Absent;
    bool stopped = true; // an absent dialog counts as stopped
};

struct LaunchDialogs
{
    LaunchDialog sync;
    LaunchDialog http;
    LaunchDialog ftp;
};

enum class LaunchCommand {
    UploadSelected,   // Upload Full Images in a gallery
    UploadCheckOrder, // Upload Full Images in the order check
    UploadOrder,      // auto-fulfilment
    OpenSync,         // Upload Thumbnails
};

enum class LaunchTarget { None, Sync, Http, Ftp };

struct LaunchPlan
{
    // The dialog created when missing and shown; None: nothing is shown.
    LaunchTarget dialog = LaunchTarget::None;
    // Shown (caption "Stop", stop icon) after the dialog, if any, was shown;
    // empty when none.
    QString message;
    // The dialog takes the command's image records (for the synchronisation:
    // the catalogue walk and a new grid). False for a visible synchronisation
    // dialog, which is only brought to the top.
    bool feed = false;
    // The dialog the message is about (the one that runs, or the one that
    // is open in the way): brought to the front with the message so that
    // the user sees it. None without a message.
    LaunchTarget blocker = LaunchTarget::None;
};

inline const QString kSyncOpenedText = QStringLiteral("You have SyncDialog opened. Please close it first.");
inline const QString kFtpOpenedText =
    QStringLiteral("You have FTP Upload Dialog opened. Please close it first.");
inline const QString kHttpOpenedText =
    QStringLiteral("You have HTTP Upload Dialog opened. Please close it first.");
inline const QString kActiveUploadText =
    QStringLiteral("You have active upload process. Please wait until it stopped.");
inline const QString kLaunchCaption = QStringLiteral("Stop");

// The decision for a command; `ftpUpload` is the Inet_FTP_upload setting.
// The caller has checked the content kind.
LaunchPlan PlanLaunch(LaunchCommand command, const LaunchDialogs& dialogs, bool ftpUpload);

// The file's size in bytes, 64-bit; 0 when it is missing.
std::int64_t LaunchFileSize(const QString& path);

// A selected image of a gallery: the catalogue's state fill comes right
// after the ids, before the service gallery id, the path and the size.
ImageStatusRecord SelectedImageRecord(CZELDB& db, int galleryId, int serverGalleryId, int imageId,
                                      const QString& path);
// An image of the order check: the catalogue's state fill comes last.
ImageStatusRecord OrderImageRecord(CZELDB& db, int galleryId, int serverGalleryId, int imageId,
                                   const QString& path);
// "<root>/<gallery name>/<file name>" of an order item's gallery.
QString OrderItemPath(const QString& rootPath, const QString& galleryName, const QString& fileName);
// An item of the application's order list for auto-fulfilment. False, and
// an error line naming it, when its gallery is unknown to the catalogue (the
// order merge has not found it): the item is left out.
bool AutoFulfilmentRecord(CZELDB& db, const OrderItem& item, ImageStatusRecord& record);

} // namespace zel::content
