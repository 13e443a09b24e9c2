#pragma once

// Local
#include "ui/content/ThumbItem.h"

// Qt
#include <QMultiHash>
#include <QString>
#include <QStringList>

// System
#include <vector>

class CZELDB;
class CZEL_TN_Storage;

// Renaming images of the main view, without widgets: the name checks, the
// rename of file, catalogue row and thumbnail record, the key F2's choice and
// the batch rename's preview.
namespace zel::content {

constexpr int kRenameMaxTyped = 150; // the edit box's limit
constexpr int kRenameMaxName = 255;  // the catalogue's and the file systems' limit

const QString& invalidNameText();  // the single rename's refusal
const QString& nameInUseText();    // string 314
const QString& reservedNameText(); // string 315, "%s" the name
const QString& nameExistsText();   // string 316, "%s" the name and the folder

// The texts' "%s" filled in order.
QString FormatS(const QString& format, const QStringList& args);

// A name the program writes into a folder: IsValidFileName, and no folder
// part at all ("a/b" or "../x" would move the file out of its folder).
bool IsAcceptableNewName(const QString& name);

// The names a folder holds, found ignoring case (Qt's case-insensitive
// comparison, the catalogue's, folds case the same way).
class FolderNames
{
public:
    explicit FolderNames(const QString& folder);
    // See NameTakenInFolder.
    bool taken(const QString& ownName, const QString& newName) const;

private:
    QMultiHash<QString, QString> m_byFolded;
};

// True when the folder holds another entry of this name, ignoring case (the
// catalogue keeps one row per name ignoring case), or when the name is the
// file's own exactly. A change of the own name's case is free.
bool NameTakenInFolder(const QString& folder, const QString& ownName, const QString& newName);

enum class NameCheck { Ok, Invalid, Exists };
// The single rename's checks: `newName` (typed, maybe without extension)
// takes the old extension first unless it ends with it.
NameCheck CheckNewName(const QString& folder, const QString& oldName, QString& newName);

// Renames the file (never over another), then, with a catalogue, the
// gallery's row (the row of `imageId` when above 0, else the row of the old
// name), and the store's record. A refused row renames the file back (the
// next folder synchronisation would otherwise drop the row and the service's
// image). `newPath` gets the new full path.
bool RenameImageFile(const QString& oldPath, const QString& newName, CZELDB* db, int galleryId, int imageId,
                     CZEL_TN_Storage& store, QString& newPath);

// What F2 does for a view mode (2 details) and selected count.
enum class RenameRoute { None, Box, GridEdit, Batch, BatchSelected };
RenameRoute RouteRenameKey(int contentKind, int viewMode, int selectedCount);

// ---- Batch rename ----

struct RenameRecord
{
    QString oldName;
    QString newName;
    CThumbItem* item = nullptr;
};

// The batch rename's file list and preview.
class BatchRenameModel
{
public:
    // Sorted ignoring case.
    void setNames(QStringList names);
    const QStringList& names() const { return m_names; }

    // The names longer than the prefix that begin with it, ignoring case:
    // `first()` and `count()` of them (consecutive in the sorted list).
    void choosePrefix(const QString& prefix);
    const QString& prefix() const { return m_prefix; }
    int first() const { return m_first; }
    int count() const { return m_count; }

    // The new names of the matching names, from the new-prefix text (with
    // "{c}" or "{C}" the counter from `initial`).
    QStringList preview(const QString& newPrefixText, int initial) const;

    // The new-prefix text with its counter marker cut off, or "{c}" added.
    static QString toggleCounter(const QString& text);
    // A name without its extension (the double-click's prefix).
    static QString titleOf(const QString& name);

private:
    QStringList m_names;
    QString m_prefix;
    int m_first = 0;
    int m_count = 0;
};

// Checks the records in new-name order (they are sorted so): false with the
// message and the failing new name at the first refusal.
bool CheckBatchRenames(std::vector<RenameRecord>& records, const QString& folder, QString& message,
                       QString& failingName);

} // namespace zel::content
