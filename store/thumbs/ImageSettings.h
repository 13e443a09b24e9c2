#pragma once

// Qt
#include <QSize>
#include <QString>

// The application values that thumbnail creation and the thumbnail store
// read. The application object sets them at start-up and whenever the user
// changes them; any thread may read them.

namespace zel::thumbs {

struct ImageSettings
{
    int exifStampProcessing = 2; // 0 never, 1 preview only, 2 always
    int resizeParam = 4;         // 0 normal, 2 resample, 4 bicubic
    int leadQuality = 32;        // 0..255, 2 best
};

void setImageSettings(const ImageSettings& settings);
ImageSettings imageSettings();

// The database file path; the proof watermarks lie in its folder.
void setDatabasePath(const QString& path);
QString databasePath();

// The central store folder (ends in '/'), for folders not on a fixed disk.
void SetCentralTNFolder(const QString& folder);
QString centralTNFolder();

// The thumbnail size of the views, used when a store record is refreshed.
constexpr QSize DefaultThumbnailSize(120, 120);

} // namespace zel::thumbs
