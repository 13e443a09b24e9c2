#pragma once

// Qt
#include <QImage>
#include <QSize>
#include <QString>

// System
#include <vector>

class CZELDB;

// What the settings, preferences, about and find dialogs decide, apart from
// their widgets, so that each rule can be checked on its own.
namespace zel::dialogs {

// Preferences: the radio buttons run from interactive logging (index 0) to
// no log (index 2); any Logging above 1 counts as interactive.
int loggingRadioIndex(int logging);
int loggingFromRadioIndex(int index);

// Settings: the resize combo lists "Normal", "Resample", "Bicubic" for
// ResizeParam 0, 2, 4.
int resizeComboIndex(int resizeParam);
int resizeParamFromComboIndex(int index);

// The tab font: TabFontHeight holds minus ten times the point size.
int tabFontPointSize(int tabFontHeight);
int tabFontHeightFromPointSize(int pointSize);
// The longest face name the stored font takes.
constexpr int kMaxFontFace = 31;

// The large-thumbnail choices: the five presets, and the current size
// appended when no preset has its width. `selected` is the item to show.
struct LargeThumbnailChoices
{
    std::vector<QSize> sizes;
    int selected = -1;
};
LargeThumbnailChoices largeThumbnailChoices(QSize current);
// "%d x %d".
QString sizeText(QSize size);
// The size OK takes: the chosen item, 500 x 500 when none is chosen.
QSize chosenLargeThumbnail(const LargeThumbnailChoices& choices, int index);

// The find pattern: '?' one character, '*' any run including none, letters
// compared with case folded. A mismatch after a '*' resumes one character
// further in the name (single backtrack).
bool wildcardMatch(const QString& name, const QString& pattern);

struct FindResult
{
    int galleryId = 0;
    int rootId = 0;
    int imageId = 0;
    QString galleryName;
    QString fileName;
};
// Every image whose name matches, in the catalogue's walk order; a gallery
// id other than 0 walks that gallery only. Empty pattern: nothing.
std::vector<FindResult> findImages(CZELDB& db, const QString& pattern, int galleryId);
// "name", or "name\n[gallery]" when all galleries were searched.
QString findItemText(const FindResult& result, bool allGalleries);

// The 64 x 64 thumbnail of a hit: the file's stamp when it has one, else the
// image, shrunk (never enlarged) with the resize method of ResizeParam and
// centred on black. Null when the file can't be read.
constexpr int kFindThumbnailSize = 64;
QImage findThumbnail(const QString& path, int resizeParam);

// Image Viewer: why a chosen path can't be the external viewer (it names no
// file, a folder, or a file that can't be run), as the user is told; empty
// when it can (an empty path sets no viewer). The viewer set before is kept
// on a refusal.
QString viewerPathRefusal(const QString& path);

} // namespace zel::dialogs
