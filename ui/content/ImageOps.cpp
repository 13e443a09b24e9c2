/*
 * Copies or moves named images from a folder into a gallery, then brings thumbnails and catalogue
 * into line; two helpers find a folder's thumbnail store and delete a file. The steps share one
 * entry list and run in order: Plan, ApplyAnswers, Transfer for each index, Verify, UpdateStores,
 * SyncCatalogue. ApplyAnswers and Verify remove entries, so each later step sees just what is
 * left. The kinds of the clashes carry the decisions from Plan to ApplyAnswers.
 */
#include "ui/content/ImageOps.h"

// Local
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/shell/FaultPoint.h"
#include "platform/shell/ShellOps.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/TNStorage.h"

// Qt
#include <QDir>

// System
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <utility>

namespace zel::content {

namespace {

constexpr const char* Group = "LocalSync";

bool lessNoCase(const QString& a, const QString& b)
{
    return zel::store::compareNoCase(a, b) < 0;
}

// The entry of a name (compared without case) in a list sorted that way.
template <typename List, typename Name> auto findNoCase(List& list, const QString& name, Name nameOf)
{
    // The list must already be sorted with lessNoCase. lower_bound stops at the first name not
    // below the wanted one, which may be a different name, hence the equality test. A miss gives
    // end().
    const auto it =
        std::lower_bound(list.begin(), list.end(), name, [&](const auto& element, const QString& n) {
            return lessNoCase(nameOf(element), n);
        });
    if (it != list.end() && zel::store::compareNoCase(nameOf(*it), name) == 0)
        return it;
    return list.end();
}

// Compares the files themselves rather than their paths, so a link to the same file counts as the
// same. If a file is missing the answer is false, which lets a transfer to a new name go ahead.
bool sameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a.toStdString(), b.toStdString(), ec) && !ec;
}

} // namespace

CImageCopy::CImageCopy(CZELDB& db, const QString& sourceFolder, int sourceGallery, int targetGallery,
                       bool move)
    : m_db(db), m_source(sourceFolder), m_target(db.GetGalleryPath(targetGallery)),
      m_sourceGallery(sourceGallery), m_targetGallery(targetGallery), m_move(move)
{
    // Later code joins paths with its own "/", so "/a/b//" becomes "/a/b". The size test keeps the
    // root folder "/" from becoming empty.
    while (m_source.size() > 1 && m_source.endsWith('/'))
        m_source.chop(1);
    while (m_target.size() > 1 && m_target.endsWith('/'))
        m_target.chop(1);
}

bool CImageCopy::SameFolder() const
{
    // Equal strings settle it without touching the disk; the second test catches two spellings of
    // one folder.
    return m_source == m_target || sameFile(m_source, m_target);
}

// Can be called again, as it starts from empty lists. It records each source file's time and size
// now, because after a move the source is gone and Verify has nothing else to compare with.
void CImageCopy::Plan(const QStringList& names)
{
    m_entries.clear();
    m_clashes.clear();
    for (const QString& name : names) {
        CopyEntry e;
        e.name = name;
        e.targetName = name;
        time_t time = 0;
        quint32 size = 0;
        GetFileTimeAndSize(m_source + '/' + name, time, size);
        e.fileTime = int(time);
        e.fileSize = int(size);
        m_entries.push_back(std::move(e));
    }
    // ApplyAnswers looks entries up with findNoCase, which depends on this order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const CopyEntry& a, const CopyEntry& b) { return lessNoCase(a.name, b.name); });

    std::vector<TNRequestItem> rows;
    m_db.ListGalleryFiles(m_targetGallery, rows);
    std::stable_sort(rows.begin(), rows.end(), [](const TNRequestItem& a, const TNRequestItem& b) {
        return lessNoCase(a.name, b.name);
    });
    // A file the catalogue does not know yet would be overwritten unasked.
    QStringList files = QDir(m_target).entryList(QDir::Files | QDir::Hidden | QDir::System);
    std::stable_sort(files.begin(), files.end(), lessNoCase);

    for (CopyEntry& e : m_entries) {
        const auto row =
            findNoCase(rows, e.name, [](const TNRequestItem& r) -> const QString& { return r.name; });
        // A catalogue row takes precedence over a file on disk, so a name clashes once at most.
        // The entry takes over the existing spelling: "photo.jpg" meeting "Photo.JPG" is written
        // as "Photo.JPG" and makes no second file beside it.
        if (row != rows.end()) {
            m_clashes.push_back(*row);
            e.targetName = row->name;
            continue;
        }
        const auto file = findNoCase(files, e.name, [](const QString& f) -> const QString& { return f; });
        if (file != files.end()) {
            TNRequestItem clash;
            clash.kind = TNFileKind::Changed;
            clash.name = *file;
            clash.galleryId = m_targetGallery;
            m_clashes.push_back(std::move(clash));
            e.targetName = *file;
        }
    }
}

// Every kind other than Unchanged and Deleted counts as changed, so the three numbers add up to
// the total.
ClashCounts CImageCopy::Counts() const
{
    ClashCounts c;
    for (const TNRequestItem& clash : m_clashes) {
        ++c.total;
        if (clash.kind == TNFileKind::Unchanged)
            ++c.unchanged;
        else if (clash.kind == TNFileKind::Deleted)
            ++c.deleted;
        else
            ++c.changed;
    }
    return c;
}

// Copies the kind of each clash, as it stands now, to its entry. Entries without a clash keep
// their kind.
void CImageCopy::ApplyAnswers()
{
    for (const TNRequestItem& clash : m_clashes) {
        const auto it =
            findNoCase(m_entries, clash.name, [](const CopyEntry& e) -> const QString& { return e.name; });
        if (it != m_entries.end())
            it->kind = clash.kind;
    }
    // This shifts the indices, so those passed to Transfer must be taken from the list after this
    // call.
    std::erase_if(m_entries, [](const CopyEntry& e) { return e.kind == CopyKind::Skipped; });
}

// Requires an index within the current entry list. A move is carried out at once, while a copy is
// only queued and gets its result in Verify.
void CImageCopy::Transfer(int i)
{
    CopyEntry& e = m_entries[size_t(i)];
    const QString from = m_source + '/' + e.name;
    const QString to = m_target + '/' + e.targetName;
    if (sameFile(from, to)) {
        // Replacing a file by itself would lose it on a move.
        e.refused = true;
        return;
    }
    // Only an entry whose kind is still Plain had no clash, so any other may overwrite its target.
    const bool replace = e.kind != CopyKind::Plain;
    if (!m_move) {
        e.batchIndex = m_copies.add(from, to, replace);
        return;
    }
    QString error;
    noteTransfer(e, zel::shell::movePath(from, to, replace, &error), error);
}

void CImageCopy::noteTransfer(CopyEntry& e, zel::shell::TransferResult result, const QString& error)
{
    e.transferred = result == zel::shell::TransferResult::Done;
    if (!e.transferred && !error.isEmpty())
        WriteTraceText('E', zel::trace::level(), Group,
                       QStringLiteral("%1: %2").arg(m_source + '/' + e.name, error));
}

int CImageCopy::Verify()
{
    // The queued copies run here, so no result can be asked for earlier.
    m_copies.commit();
    for (CopyEntry& e : m_entries) {
        // Moves and refused entries were never queued; their outcome is already set.
        if (e.batchIndex < 0)
            continue;
        QString error;
        // The index is reset as it is used, so a second pass does not fetch the same result again.
        noteTransfer(e, m_copies.result(std::exchange(e.batchIndex, -1), &error), error);
    }
    int copied = 0;
    for (CopyEntry& e : m_entries) {
        const QString path = m_target + '/' + e.targetName;
        time_t time = 0;
        quint32 size = 0;
        // A reported success is not enough: the target must exist with the planned size and a time
        // at most 2 seconds off. A planned time of 100 accepts 102 but not 103.
        const bool ok = e.transferred && !e.refused && GetFileTimeAndSize(path, time, size) &&
                        int(size) == e.fileSize && std::llabs(qint64(time) - qint64(e.fileTime)) <= 2;
        if (!ok) {
            WriteTrace('E', zel::trace::level(), Group, "Image %s not copied", qPrintable(e.name));
            e.kind = -1;
            continue;
        }
        // The kind is read here for the last time before Copied replaces it, so this test has to
        // stay above that assignment.
        if (e.kind == TNFileKind::Deleted || e.kind == TNFileKind::Unchanged)
            m_db.AddOrUpdateImage(m_targetGallery, e.targetName, e.fileTime, e.fileSize);
        e.kind = CopyKind::Copied;
        ClearFileAttributes(path);
        ++copied;
    }
    WriteTrace('I', zel::trace::level(), Group, "Copied %d images", copied);
    // Drops the failed entries, marked -1 above, so that UpdateStores never deletes the thumbnail
    // of an image that did not arrive.
    std::erase_if(m_entries, [](const CopyEntry& e) { return e.kind != CopyKind::Copied; });
    return copied;
}

void CImageCopy::UpdateStores(CZEL_TN_Storage* sourceStore, CZEL_TN_Storage* targetStore)
{
    if (m_entries.empty())
        return;
    // Declared outside the blocks below because the raw pointers refer to these stores until the
    // function ends.
    std::unique_ptr<CZEL_TN_Storage> tempSource, tempTarget;
    if (!sourceStore) {
        tempSource = std::make_unique<CZEL_TN_Storage>(8);
        tempSource->EnterFolder(m_source);
        sourceStore = tempSource.get();
    }
    if (!targetStore) {
        tempTarget = std::make_unique<CZEL_TN_Storage>(8);
        tempTarget->EnterFolder(m_target);
        targetStore = tempTarget.get();
    }
    QStringList names;
    for (const CopyEntry& e : m_entries)
        names.append(e.name);
    // The records must be copied before the move branch deletes them from the source store.
    targetStore->CopyTNs(*sourceStore, names);
    for (const CopyEntry& e : m_entries) {
        // A replace keeps the target's name; its record follows it.
        if (e.targetName != e.name)
            targetStore->RenameTN(e.name, e.targetName);
    }
    if (m_move) {
        for (const CopyEntry& e : m_entries)
            sourceStore->DeleteTN(e.name);
    }
    // Temporary stores write themselves as they go.
}

void CImageCopy::SyncCatalogue()
{
    // A source without a positive gallery id has no gallery to sync.
    if (m_sourceGallery > 0)
        m_db.LocalSync(m_sourceGallery);
    m_db.LocalSync(m_targetGallery);
}

// Folders are compared as exact text, so the caller must spell the path as the store does. A null
// result fits UpdateStores, which then opens a temporary store itself.
CZEL_TN_Storage* storeOfFolder(const QString& folder, CZEL_TN_Storage* first, CZEL_TN_Storage* second)
{
    for (CZEL_TN_Storage* store : {first, second}) {
        if (store && !store->isMemoryOnly() && !folder.isEmpty() && store->folder() == folder)
            return store;
    }
    return nullptr;
}

bool deleteImageFile(const QString& path, QString& error)
{
    const QByteArray native = QFile::encodeName(path);
    // A non-zero code from the fault point skips the real unlink and is reported like an errno
    // value, so the failure path can be exercised with the file left in place.
    int code = zel::shell::FaultPoint("image.delete");
    if (code == 0 && ::unlink(native.constData()) != 0)
        code = errno;
    if (code == 0)
        return true;
    // The text is set on failure only; after a success the caller's string is unchanged.
    error = QString::fromLocal8Bit(std::strerror(code));
    return false;
}

} // namespace zel::content
