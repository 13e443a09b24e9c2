#pragma once

#include "store/db/ImageStatus.h"
#include "store/db/OrderItem.h"
#include "store/db/Records.h"

// Qt
#include <QString>

// System
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QTimer;

namespace zel::store {
class DirectoryFileCache;
struct DirectoryFileJob;
struct DirectoryFileRewrite;
} // namespace zel::store

namespace zel::db {
class Command;
class Connection;
class Transaction;
} // namespace zel::db

// The program's one connection to its catalogue and the catalogue's loaded
// half: roots, galleries (in display order) and the default gallery profile.
//
// Every operation runs on the UI thread (a second instance, over a connection
// of its own, may serve one other thread: the image-state writer's) and
// returns false after a failure, which it has already shown to the user and
// logged (Error / OleDBError); callers only test the result.
class CZELDB
{
public:
    CZELDB();
    ~CZELDB();
    CZELDB(const CZELDB&) = delete;
    CZELDB& operator=(const CZELDB&) = delete;

    // ---- Connection and error report ----
    // Opens an existing catalogue file (closing any earlier one); the user and
    // password are accepted for the old interface's sake, SQLite has none.
    bool Open(const QString& databaseFile, const QString& user = QStringLiteral("Admin"),
              const QString& password = QString());
    void Close();
    bool IsOpen() const { return m_conn != nullptr; }
    // A second connection to an open catalogue's file (a writer thread's),
    // false without a word when it can't be had.
    bool OpenQuietly(const QString& databaseFile);
    // The open catalogue's file; empty when none is open.
    QString FilePath() const;
    // Shows the text, logs it as an error line and returns false.
    bool Error(int result, const QString& text);
    // Error() with SQLite's text of the failed call added to the caller's text.
    bool OleDBError(int result, const QString& text = QString());
    QString GetLastErrorText() const { return m_lastErrorText; }
    int GetLastError() const { return m_lastError; }

    // ---- Loaded catalogue and lookups ----
    const std::vector<GalleryRootRecord>& Roots() const { return m_roots; }
    const std::vector<GalleryRecord>& Galleries() const { return m_galleries; }
    const GalleryDefaults& Defaults() const { return m_defaults; }
    int GetCurrentRootID() const { return m_currentRoot; }
    int GetOrderedImageCount() const { return m_orderedImages; }

    // Callers may write into the returned record (the synchronisation does).
    GalleryRecord* GetGallery(int galleryId);
    int GetGalleryIndex(int galleryId) const;
    GalleryRecord* GetGalleryByName(const QString& name);
    QString GetGalleryRootPath(const GalleryRecord& gallery) const;
    // The gallery's folder; empty when the gallery or its root is not loaded.
    QString GetGalleryPath(int galleryId) const;
    void SetCurrentRoot(int rootId) { m_currentRoot = rootId; }
    QString GetCurrentRootPath() const;
    bool SelectGallery(int galleryId, int unused);

    // ---- Version, roots, galleries and defaults ----
    bool GetVersion(int& version);
    bool GetNextGalleryIDs(int& galleryId, int& seqNumber);
    bool LoadGalleryRoots(const QString& galleriesFolder);
    bool InsertGalleryRoot(const QString& folderPath);
    bool DeleteRoot(int rootId);
    bool MoveGalleryToRoot(int galleryId, int rootId);
    bool LoadGalleries();
    bool FindGalleryByName(QString& name, int& rootId);
    bool LoadDefaultSettings();
    bool SaveGalleryDefaults(const GalleryDefaults& defaults);
    bool UpdateGallery(const GalleryRecord& gallery);
    bool SetServerGalleryID(int galleryId, int serverGalleryId);
    bool SetGallerySeqNumber(int galleryId, int seqNumber);
    bool InsertGallery(GalleryRecord& gallery);
    bool DeleteGallery(int galleryId, bool purge);
    bool MarkGalleryImagesChanged(int galleryId, int time);
    bool SwapGalleryWithNext(int position);

    // ---- Image rows and folder synchronisation ----
    bool LoadGalleryImages(int galleryId, std::vector<GalleryImageEntry>& images);
    bool GetMaxImageIDs(int galleryId, int& imageId, int& seqNumber);
    // The count, or a negative value after a failure.
    int CountGalleryImages(int galleryId);
    bool AddOrUpdateImage(int galleryId, const QString& fileName, int fileTime, int fileSize);
    // The file of the row changed (a rotation): the row of that id only, as
    // AddOrUpdateImage marks a row it finds. Names differing only in case
    // are one name to the catalogue, so callers that know the row use this.
    bool UpdateImageFile(int galleryId, int imageId, int fileTime, int fileSize);
    bool DeleteImage(int galleryId, int imageId, bool purge);
    bool RenameImage(int galleryId, const QString& oldName, const QString& newName);
    // The row of that id takes the new name (a case twin's row is never
    // found instead).
    bool RenameImage(int galleryId, int imageId, const QString& newName);
    bool Renumber_Images(int galleryId, std::vector<RenumberEntry> order);
    bool ListGalleryFiles(int galleryId, std::vector<TNRequestItem>& items);
    bool FindFirstImage(int& galleryId, int& rootId, QString& galleryName, int& imageId, QString& fileName);
    bool FindNextImage(int& galleryId, int& rootId, QString& galleryName, int& imageId, QString& fileName);
    // Brings the gallery's rows in line with the JPEG files of its folder.
    // A folder that is missing or unreadable changes nothing and gives false.
    bool LocalSync(int galleryId);

    // ---- Image and gallery states ----
    bool GetImageState(ImageStatusRecord& record);
    bool UpdateImageState(ImageStatusRecord& record, int code);
    // The row's state columns as they stand, and written back just so: a
    // transfer that marked its row before the first byte and then sent
    // nothing puts the row back as it found it.
    bool GetImageStatusRow(int galleryId, int imageId, ImageStatusRow& row);
    bool RestoreImageStatusRow(const ImageStatusRow& row);
    // Writes the end of a pending full size's check on the service, the
    // record as the check left it. Found stored, the upload succeeded after
    // all: the row is written as after the reply (code 8), losing "updated"
    // and delivering an order, and so is the record's operation; else it
    // loses its pending mark (code 6) and the photo goes again.
    bool RecordFullSizeCheck(ImageStatusRecord& record);
    bool UpdateGalleryState(const GalleryStateUpdate& gallery, int code);
    bool CheckGalleryDone(int galleryId);
    bool ReportGalleryStates(ITakeStatus& sink);
    // Another connection wrote image states of these galleries: what this
    // one keeps of them (a gallery's done mark, the ordered count) is read
    // again.
    void ImageStatesWrittenElsewhere(const std::vector<int>& galleryIds);

    // ---- Orders ----
    bool CountOrderedImages();
    // The same count for a display that asks every second: the catalogue is
    // read again only when something was written since the last reading
    // (an order merge, a state write), and a failure's message box is shown
    // once until the failure changes. False while the count is not known.
    bool RefreshOrderedImageCount();
    bool CountUploadedImages(int galleryId, int& count);
    bool MergeOrder(std::vector<OrderItem>& order);

    // ---- Directory file ----
    // Rewrites the gallery's directory file now, waiting for a worker
    // that writes its folder's file first.
    bool WriteDirectoryFile(int galleryId);
    // The gallery's rows changed: its directory file is rewritten at once
    // when none was for a second, else at the end of that second with every
    // rewrite asked for meanwhile, or sooner by FlushDirectoryFiles. These
    // rewrites look only at the files of rows that changed and trust what
    // the last look learnt of the others (a run's every upload would
    // otherwise look at every file of the gallery); FlushDirectoryFiles
    // looks at them all again. Closing the catalogue makes the rewrites
    // still owed.
    void DirectoryFileChanged(int galleryId, int imageId = 0);
    // Makes the rewrites still owed now and looks at every file of the
    // galleries rewritten from trusted facts since their last full look, and
    // rewrites the existing directory file of each gallery in `check` (so
    // that it follows its files again, whatever a process killed before had
    // left owed). A run calls it when it ends or waits. A gallery whose
    // folder's file a worker still writes is looked at once that is done
    // (closing the catalogue and WriteDirectoryFile wait for the worker).
    void FlushDirectoryFiles(const std::vector<int>& check = {});
    // Whether a rewrite of the gallery's directory file is still owed or
    // under way on a worker.
    bool DirectoryFilePending(int galleryId) const;
    // What the rewrites learnt of the gallery files and the clocks they read
    // (a test stands a coarser file-system clock in).
    zel::store::DirectoryFileCache& DirectoryFiles();

private:
    // The rewrite; `lookAtAll` false trusts what was learnt of the files of
    // rows unchanged since. With `handOver` it may wait: while a worker
    // writes the folder's file it stays owed, and one that would look at
    // many files or read many headers is handed to a worker (the window
    // would freeze); without, it waits for the folder's worker and is made
    // here.
    bool writeDirectoryFile(int galleryId, bool lookAtAll, const std::set<int>& changed, bool handOver);
    // Reads the gallery's rows for a rewrite on this connection; false after
    // a failure, which has been shown.
    bool readDirectoryFileRows(int galleryId, zel::store::DirectoryFileRewrite& rewrite);
    // Starts a worker on the rewrite; false (the rewrite given back) when no
    // thread could be had.
    bool handDirectoryFileOver(int galleryId, zel::store::DirectoryFileRewrite& rewrite);
    // Takes in what a rewrite learnt and wrote.
    void installDirectoryFileRewrite(zel::store::DirectoryFileRewrite& rewrite);
    // Shows a rewrite's failure; false.
    bool directoryFileFailed(int galleryId, int error);
    // Waits for the folder's worker and takes in its rewrite, and with
    // `writeOwed` makes the rewrites owed in the folder.
    void finishDirectoryFileJob(QString folder, bool writeOwed);
    void endDirectoryFileJobs();
    // The timer of the owed rewrites, made on first use; the workers report
    // back through it.
    QTimer* directoryFileTimer();
    // FlushDirectoryFiles; with `wait` (closing) it waits for the workers
    // and makes every rewrite here.
    void flushDirectoryFiles(const std::vector<int>& check, bool wait);
    // One transaction around a batch of changes; nested batches join the
    // outermost one, which alone commits.
    class Batch
    {
    public:
        explicit Batch(CZELDB& db);
        ~Batch();
        bool isActive() const;
        bool commit();

    private:
        CZELDB& m_db;
        std::unique_ptr<zel::db::Transaction> m_tx;
    };

public:
    // A caller's series of changes in one transaction, for the catalogue's
    // callers above it. Nested scopes and the operations' own batches join
    // the outermost, which alone commits; an outermost scope that is not
    // committed rolls back when it ends.
    class BatchScope
    {
    public:
        explicit BatchScope(CZELDB& db) : m_batch(db) {}
        bool commit() { return m_batch.commit(); }

    private:
        Batch m_batch;
    };

private:
    struct ImageRowState;

    // A prepared statement kept for the connection's life, reset for reuse;
    // null after a reported failure.
    zel::db::Command* statement(const char* sql);
    bool reportFailure(const QString& text = QString());
    bool readGalleryOp(int galleryId, int& op, bool& found);
    bool writeSeqNumber(int galleryId, int seqNumber, int& op, bool& found);
    bool checkName(const QString& what, const QString& value, int width);
    // The row's soft-deleted flag and operation; false, with the error set
    // (naming `caller` when the row is missing), when it can't be read.
    bool imageRowState(int galleryId, int imageId, const char* caller, bool& wasDeleted, int& op);
    bool deleteImageRow(int galleryId, int imageId, bool purge);
    bool addOrUpdateImageRow(int galleryId, const QString& fileName, int fileTime, int fileSize,
                             int& maxImageId, int& maxSeqNumber, bool& added, bool knownAbsent = false);
    bool updateImageFileRow(int galleryId, int imageId, int op, int fileTime, int fileSize);
    // Marks the gallery changed at the file's time, and counts a revived row.
    bool imageFileChanged(int galleryId, int fileTime, bool added);
    // Renames the row that `find` (ImageID, ServerImageID, FileName,
    // FileOldName, UpdateOperation; the gallery bound first, `bindRow` the
    // rest) finds; `what` names the row in the log when there is none.
    bool renameImageRow(const char* find, const std::function<void(zel::db::Command&)>& bindRow, int galleryId,
                        const QString& what, const QString& newName);
    bool readImageStatusRow(int galleryId, int imageId, ImageStatusRow& row, bool& found);
    bool recountImages(int galleryId);

    std::unique_ptr<zel::db::Connection> m_conn;
    std::map<const char*, std::unique_ptr<zel::db::Command>> m_statements;
    std::unique_ptr<zel::db::Command> m_search;
    int m_batchDepth = 0;

    std::vector<GalleryRootRecord> m_roots;
    int m_currentRoot = -1;
    std::vector<GalleryRecord> m_galleries;
    GalleryDefaults m_defaults;
    int m_orderedImages = 0;
    // RefreshOrderedImageCount: the connection's change count at the last
    // reading (-2: none yet), its result, and the failure last shown.
    qint64 m_orderCountChanges = -2;
    bool m_orderCountKnown = false;
    bool m_showFailureOnce = false;
    QString m_failureShown;
    QString m_lastErrorText;
    int m_lastError = 0;
    // What the directory-file rewrites learnt of the gallery files.
    std::unique_ptr<zel::store::DirectoryFileCache> m_directoryFiles;
    // Galleries whose directory file is owed a rewrite, and the timer that
    // makes them.
    std::map<int, std::set<int>> m_directoryFilesOwed; // with the image ids that changed
    // Galleries whose last rewrite trusted what it knew of their unchanged
    // rows' files: each owes a look at every file.
    std::set<int> m_directoryFilesUnchecked;
    std::unique_ptr<QTimer> m_directoryFileTimer;
    // The folders whose file a worker writes.
    std::map<QString, std::unique_ptr<zel::store::DirectoryFileJob>> m_directoryFileJobs;
    // Galleries a flush left to the worker of their folder.
    std::set<int> m_directoryFilesAfterJob;
};
