#pragma once

#include "store/db/Records.h"

// Qt
#include <QString>

// System
#include <functional>

class CZELDB;

// A new local gallery: a folder directly under a gallery root plus its
// catalogue row. The steps run here; what they need of the windows (the busy
// view, the profile dialog, the galleries folder setting, the left panel)
// comes through `GalleryHost`, so the steps are tested without widgets.
namespace zel::galleries {

struct GalleryHost
{
    // False while the main view cannot leave its content (busy).
    std::function<bool()> canLeaveContent;
    // Runs the profile dialog in new-gallery mode over the record, the root
    // id and the defaults; true on OK, with the dialog's values written back.
    std::function<bool(GalleryRecord& gallery, int& rootId, GalleryDefaults& defaults)> editProfile;
    // The application's galleries folder becomes `path` and is written to
    // Settings/GALLERIES.
    std::function<void(const QString& path)> setGalleriesFolder;
    // The left panel lists the new gallery.
    std::function<void(int galleryId)> addToPanel;
    // The gallery becomes the application's current one (image -1).
    std::function<void(int galleryId)> selectGallery;
};

// The record a new gallery starts from: no ids, now as event date and the
// profile of the defaults.
GalleryRecord NewGalleryRecord(const GalleryDefaults& defaults);

// Results of CheckGalleryName: 0 or the number of the refusal's text.
enum GalleryNameCheck : int {
    GalleryNameOk = 0,
    GalleryNameEmpty = 308,
    GalleryNameBadCharacter = 309,
    GalleryNameReserved = 310,
    GalleryNameLoaded = 311,
};
// Trims the name on both sides and tests it: not empty, none of
// \ / : * ? " < > |, not a reserved device name (any case) and no loaded
// gallery of the name (any case).
int CheckGalleryName(QString& name, CZELDB& db);
// The refusal's text for a CheckGalleryName result.
QString GalleryNameMessage(int code, const QString& name);

// The whole creation: profile, defaults, root, name, folder, row, panel and
// (with `select`) the new gallery made current. True when a gallery was made.
bool CreateGallery(CZELDB& db, const GalleryHost& host, bool select);

} // namespace zel::galleries
