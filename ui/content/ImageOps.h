#pragma once

// Local
#include "platform/shell/ShellOps.h"
#include "store/db/Records.h"

// Qt
#include <QString>
#include <QStringList>

// System
#include <vector>

class CZELDB;
class CZEL_TN_Storage;

namespace zel::content {

// Kinds of the copy work list besides the catalogue's 6, 7 and 8.
namespace CopyKind {
inline constexpr int Plain = 0;   // selected, nothing of that name in the target
inline constexpr int Copied = 3;  // transferred and verified
inline constexpr int Skipped = 5; // a clash the user did not want replaced
} // namespace CopyKind

// One selected image on its way into the target gallery.
struct CopyEntry
{
    int kind = CopyKind::Plain;
    QString name;       // in the source folder
    QString targetName; // the existing target's name on a clash (its case kept)
    int fileTime = 0;
    int fileSize = 0;
    bool transferred = false; // the transfer ran and reported success
    bool refused = false;     // source and target are one file
    int batchIndex = -1;      // a copy written, its outcome due at Verify
};

// Clash counts for the log lines: total, and per catalogue kind.
struct ClashCounts
{
    int total = 0;
    int changed = 0;   // 8, and files without a row
    int unchanged = 0; // 7
    int deleted = 0;   // 6
};

// Copy or move of images from a folder into a gallery's folder, without any
// window: the plan, the clashes the user decides on, one transfer per entry
// (the verified copy and move of platform/shell), the verification, the
// catalogue reports and the thumbnails. The caller shows the dialogs and the
// progress and checks the transfer lock.
class CImageCopy
{
public:
    // Folders without a trailing '/'; `sourceGallery` 0 for a plain folder.
    CImageCopy(CZELDB& db, const QString& sourceFolder, int sourceGallery, int targetGallery, bool move);

    const QString& sourceFolder() const { return m_source; }
    const QString& targetFolder() const { return m_target; }
    bool isMove() const { return m_move; }

    // Source and target are the same folder (however named): nothing may be
    // copied, since a replace would copy a file onto itself.
    bool SameFolder() const;

    // Builds the work list from the selected names and finds the clashes:
    // every name (compared without case) that has a row in the target or a
    // file in its folder. A file without a row counts as kind 8.
    void Plan(const QStringList& names);
    std::vector<TNRequestItem>& Clashes() { return m_clashes; }
    ClashCounts Counts() const;
    // Copies the clash kinds (5 for those the user unchecked) into the work
    // list and drops the skipped entries.
    void ApplyAnswers();

    int count() const { return int(m_entries.size()); }
    const CopyEntry& entry(int i) const { return m_entries[size_t(i)]; }

    // Transfers one entry; a clash replaces the target under its own name.
    // Source and target being one file refuses it. A copy is written beside
    // its target at once and put in place with the others (synced together)
    // by Verify; a move is done at once.
    void Transfer(int i);
    // Puts the written copies in place, then checks every entry (exists,
    // same size, time within 2 s, transferred in this run), reports
    // replaced synced rows to the catalogue, clears the copies' attributes,
    // logs and keeps the verified entries only. Returns how many were copied.
    int Verify();
    // The thumbnails follow the verified files: copied from the source store
    // into the target store (temporary stores stand in for a null pointer
    // and are written when they go), and after a move removed from the source.
    void UpdateStores(CZEL_TN_Storage* sourceStore, CZEL_TN_Storage* targetStore);
    // The rows of the source gallery (if any) and of the target follow their
    // folders.
    void SyncCatalogue();

private:
    void noteTransfer(CopyEntry& e, zel::shell::TransferResult result, const QString& error);

    CZELDB& m_db;
    QString m_source;
    QString m_target;
    int m_sourceGallery;
    int m_targetGallery;
    bool m_move;
    std::vector<CopyEntry> m_entries;
    std::vector<TNRequestItem> m_clashes;
    zel::shell::CopyBatch m_copies;
};

// The view store holding `folder` (byte for byte, as the store compares),
// null when neither does.
CZEL_TN_Storage* storeOfFolder(const QString& folder, CZEL_TN_Storage* first, CZEL_TN_Storage* second);

// Deletes an image file outright. False with the system's text in `error`.
bool deleteImageFile(const QString& path, QString& error);

} // namespace zel::content
