/*
 * Renames images one at a time or as a batch, keeping file, catalogue row and thumbnail record
 * under the same name. The single path goes through CheckNewName, which may complete the name, and
 * then RenameImageFile. The batch path sets the names, chooses a prefix, previews the new names
 * and has CheckBatchRenames test the resulting records before anything is renamed. Both paths
 * share the same name test and the same case-insensitive view of the folder.
 */
#include "ui/content/Rename.h"

// Local
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "core/util/Paths.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/TNStorage.h"
#include "store/thumbs/Thumbnails.h"

// Qt
#include <QDir>

// System
#include <algorithm>

namespace zel::content {

const QString& invalidNameText()
{
    static const QString text = QStringLiteral("This name contains invalid symbol(s). Please correct.");
    return text;
}

const QString& nameInUseText()
{
    static const QString text = QStringLiteral("This name is already in use. Please specify another name.");
    return text;
}

const QString& reservedNameText()
{
    static const QString text =
        QStringLiteral("%s is reserved by the system and can not be used as a file name.");
    return text;
}

const QString& nameExistsText()
{
    static const QString text =
        QStringLiteral("File %s already exists in a folder %s.\nPlease select another name.");
    return text;
}

QString FormatS(const QString& format, const QStringList& args)
{
    // Each "%s" in turn; a "%s" inside an argument stays as it is.
    QString out;
    // Advances through the format only, never through inserted text. With too few arguments the
    // remaining "%s" stay in the result; surplus arguments are dropped.
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        out += format.mid(from, at - from) + arg;
        from = at + 2;
    }
    return out + format.mid(from);
}

bool IsAcceptableNewName(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    return IsValidFileName(name);
}

FolderNames::FolderNames(const QString& folder)
{
    // Subfolders and hidden entries are listed too, since they occupy a name just as an image
    // does. The multi-hash keeps both "a.jpg" and "A.jpg" where a file system allows the two side
    // by side.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        m_byFolded.insert(entry.toCaseFolded(), entry);
}

bool FolderNames::taken(const QString& ownName, const QString& newName) const
{
    if (newName == ownName)
        return true;
    // Walks the entries sharing the folded key, which the hash keeps adjacent. Renaming "a.jpg" to
    // "A.jpg" meets only its own entry and is free, unless a separate "A.jpg" exists as well.
    for (auto i = m_byFolded.constFind(newName.toCaseFolded());
         i != m_byFolded.cend() && i.key() == newName.toCaseFolded(); ++i) {
        if (i.value() != ownName)
            return true;
    }
    return false;
}

bool NameTakenInFolder(const QString& folder, const QString& ownName, const QString& newName)
{
    return FolderNames(folder).taken(ownName, newName);
}

NameCheck CheckNewName(const QString& folder, const QString& oldName, QString& newName)
{
    // Tested as typed, before the extension is added, so an invalid name goes back to the caller
    // unchanged. After this point newName may have grown, even when the answer is Exists.
    if (!IsAcceptableNewName(newName))
        return NameCheck::Invalid;
    KeepFileExtension(newName, oldName);
    return NameTakenInFolder(folder, oldName, newName) ? NameCheck::Exists : NameCheck::Ok;
}

bool RenameImageFile(const QString& oldPath, const QString& newName, CZELDB* db, int galleryId, int imageId,
                     CZEL_TN_Storage& store, QString& newPath)
{
    const QString oldName = ExtractFileName(oldPath);
    newPath = newName;
    PrependFolderOfPath(newPath, oldPath);
    // Stays in scope until the return, so it spans the rename back as well as the first rename.
    SuspendMonitoring suspend;
    // On this failure newPath still holds the path that was tried; only a refused row sets it back
    // to oldPath.
    if (!ShellRenameFile(oldPath, newPath))
        return false;
    const bool rowRenamed = !db || (imageId > 0 ? db->RenameImage(galleryId, imageId, newName)
                                                : db->RenameImage(galleryId, oldName, newName));
    if (!rowRenamed) {
        WriteTrace('E', 1, "Rename", "the catalogue refused %s: the file keeps its name %s",
                   newName.toUtf8().constData(), oldName.toUtf8().constData());
        ShellRenameFile(newPath, oldPath);
        newPath = oldPath;
        return false;
    }
    // Comes last, so the store keeps its record under the old name whenever the file or the row
    // could not be renamed.
    store.RenameTN(oldName, newName);
    return true;
}

RenameRoute RouteRenameKey(int contentKind, int viewMode, int selectedCount)
{
    if (contentKind != 1 && contentKind != 2)
        return RenameRoute::None;
    if (selectedCount == 1)
        return viewMode == 2 ? RenameRoute::GridEdit : RenameRoute::Box;
    // Reached with no selection or several items: none selected gives Batch, two or more
    // BatchSelected.
    return selectedCount > 1 ? RenameRoute::BatchSelected : RenameRoute::Batch;
}

// ---- Batch rename ----

void BatchRenameModel::setNames(QStringList names)
{
    // choosePrefix searches this list by halves, so it must be sorted with the very same
    // comparison. The old prefix and range are reset because they index the previous list.
    std::stable_sort(names.begin(), names.end(), zel::store::lessNoCase);
    m_names = std::move(names);
    m_prefix.clear();
    m_first = 0;
    m_count = 0;
}

// In "cat", "cat1.jpg", "CAT2.jpg", "dog.jpg" the prefix "cat" is found at 0, the equal name is
// skipped, and first becomes 1 with a count of 2. Without a match first may equal the list's size,
// so it is an index only while count is above 0.
void BatchRenameModel::choosePrefix(const QString& prefix)
{
    m_prefix = prefix;
    auto at = std::lower_bound(m_names.cbegin(), m_names.cend(), prefix, zel::store::lessNoCase);
    // A name equal to the prefix sorts first and is no match of its own.
    while (at != m_names.cend() && zel::store::compareNoCase(*at, prefix) == 0)
        ++at;
    m_first = int(at - m_names.cbegin());
    m_count = 0;
    for (auto i = at; i != m_names.cend(); ++i) {
        // Stopping at the first miss is enough, as the sorting puts the matches next to each
        // other.
        if (i->size() <= prefix.size() || !i->startsWith(prefix, Qt::CaseInsensitive))
            break;
        ++m_count;
    }
}

QStringList BatchRenameModel::preview(const QString& newPrefixText, int initial) const
{
    QString newPrefix = newPrefixText;
    qsizetype marker = newPrefix.indexOf(QLatin1String("{c}"));
    if (marker < 0)
        marker = newPrefix.indexOf(QLatin1String("{C}"));
    const bool counter = marker >= 0;
    // Whatever follows the marker is dropped, so the counter always stands directly before the
    // extension.
    if (counter)
        newPrefix.truncate(marker);
    QStringList result;
    for (int i = 0; i < m_count; ++i) {
        const QString& old = m_names[m_first + i];
        if (counter) {
            QString extension;
            GetFileExtension(extension, old);
            result.append(QStringLiteral("%1%2.%3").arg(newPrefix).arg(initial + i).arg(extension));
        } else {
            // Swaps the prefix by length and keeps the rest: "CAT2.jpg" with prefix "cat" and new
            // prefix "dog" becomes "dog2.jpg".
            result.append(newPrefix + old.mid(m_prefix.size()));
        }
    }
    return result;
}

QString BatchRenameModel::toggleCounter(const QString& text)
{
    qsizetype marker = text.indexOf(QLatin1String("{c}"));
    if (marker < 0)
        marker = text.indexOf(QLatin1String("{C}"));
    // "img" becomes "img{c}", while "img{c}_x" becomes "img": text after the marker goes with it.
    return marker >= 0 ? text.left(marker) : text + QLatin1String("{c}");
}

QString BatchRenameModel::titleOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.b.jpg" gives "a.b".
    return dot >= 0 ? name.left(dot) : name;
}

bool CheckBatchRenames(std::vector<RenameRecord>& records, const QString& folder, QString& message,
                       QString& failingName)
{
    // Reorders the caller's records, and brings equal new names together so that comparing each
    // with its predecessor finds every duplicate within the batch.
    std::stable_sort(records.begin(), records.end(), [](const RenameRecord& a, const RenameRecord& b) {
        return zel::store::lessNoCase(a.newName, b.newName);
    });
    const QString shownFolder = AddTrailingBackslash(folder);
    // Read once for all records, and shows the folder before any rename. A chain such as 1.jpg to
    // 2.jpg and 2.jpg to 3.jpg is therefore refused, because 2.jpg is still present.
    const FolderNames present(folder);
    for (size_t i = 0; i < records.size(); ++i) {
        const RenameRecord& r = records[i];
        // Over the catalogue's limit the row would be refused after the file
        // was renamed.
        if (!IsAcceptableNewName(r.newName) || r.newName.size() > kRenameMaxName) {
            message = FormatS(reservedNameText(), {r.newName});
            failingName = r.newName;
            return false;
        }
        const bool twin = i > 0 && zel::store::compareNoCase(records[i - 1].newName, r.newName) == 0;
        if (twin || present.taken(r.oldName, r.newName)) {
            message = FormatS(nameExistsText(), {r.newName, shownFolder});
            failingName = r.newName;
            return false;
        }
    }
    return true;
}

} // namespace zel::content
