#pragma once

// Qt
#include <QString>
#include <QUrl>

// System
#include <functional>
#include <memory>

// What the folder tree asks of the desktop: open an item with its default
// program, show the file manager's properties window, move to the trash or
// delete for good, and rename, move or copy without ever replacing a file
// the user did not agree to lose.

namespace zel::shell {

// Windows attribute bits that Linux reports through statx.
enum FileAttribute : unsigned {
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_COMPRESSED = 0x800,
    FILE_ATTRIBUTE_ENCRYPTED = 0x4000,
};

// The attribute bits of a path (links followed); false when it cannot be read.
bool fileAttributes(const QString& path, unsigned& attributes);

// Where file and folder pickers start when no folder of their own is given:
// the user's documents folder, or the home folder while there is none;
// always absolute, never the process's working folder.
QString documentsFolder();

// Opens the URL with the desktop's default program.
bool openUrl(const QUrl& url);
// Tests replace the desktop with a handler so nothing is launched.
using OpenHandler = std::function<bool(const QUrl&)>;
void setOpenHandler(OpenHandler handler);

// Asks the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus) to show the properties of a file or folder. False when no file
// manager answers.
bool showItemProperties(const QString& path);

// Moves a file or folder to the desktop trash (the freedesktop trash of the
// home, or of the path's own file system), from where the file manager puts
// it back. `inTrash` gets where it now lies; on failure `error` gets the
// system's text and the path stays as it was.
bool moveToTrash(const QString& path, QString* error = nullptr, QString* inTrash = nullptr);
// Deletes a file, or a folder with everything in it; links are removed, never
// followed.
bool deleteForGood(const QString& path, QString* error = nullptr);

enum class TransferResult {
    Done,
    Exists, // the target exists and `replace` was false: nothing changed
    Failed,
};

// Renames within one file system; an existing target, file or folder, is
// never replaced. Where the file system refuses the kernel's no-replace flag,
// the target's name is first taken by an empty placeholder of the source's
// kind (which fails when anything holds the name) and the source renamed over
// that placeholder.
TransferResult renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Copies and moves are verified: every read and write is checked and counted,
// the copy gets the source's modification time and permissions (and is
// writable by its owner), it is synced to the disk before it is renamed into
// place under its name, and the folder is synced after. The copy is made
// under a hidden name ".<name>.zel~..." beside the target; what a killed
// transfer leaves under such names is cleared by the next transfer into that
// folder and whenever the folder's images are listed. Only entries proven
// the program's own are cleared; a user's dot file or folder never is. A replaced file is renamed over in one step; a replaced folder is
// exchanged with its copy in one step where the file system can, else set
// aside under a hidden name and deleted only once the copy is in (put back on
// a failure before that).

// Moves a file or folder to `to`; across file systems it is copied, the copy
// verified (sizes, and for a folder every name), and only then the source
// removed. The target is replaced only with `replace`; within one file
// system a folder over a folder always goes the set-aside way (an exchange
// would leave the old folder at the source's place).
TransferResult movePath(const QString& from, const QString& to, bool replace, QString* error = nullptr);
// Copies a file or a folder tree to `to`; the target is replaced only with
// `replace`, and only once the copy is complete beside it. The hidden
// entries of transfers inside a copied folder are not copied.
TransferResult copyPath(const QString& from, const QString& to, bool replace, QString* error = nullptr);

// Many file copies with the guarantees of copyPath, the durability paid once
// for all of them: each copy is written under its hidden name as it is
// added, and commit() syncs them all, then renames them all in, then syncs
// each target folder once. A kill at any point leaves every target old or
// whole. The batch commits by itself once it holds many written copies;
// what is not committed when it goes is deleted. Folders and links are
// copied whole as they are added.
class CopyBatch
{
public:
    // `syncEachFile`: each copy is synced by itself rather than many by one
    // sync of their file system, which also writes out every other
    // program's unwritten data there (seconds on a busy machine): for
    // batches whose making costs far more than a sync a file.
    explicit CopyBatch(bool syncEachFile = false);
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Starts the copy of `from` to `to` and answers its index.
    int add(const QString& from, const QString& to, bool replace);
    // Gives the existing file `path` the new contents `bytes`, as
    // writeFileReplacing does, durable with the rest of the batch; answers
    // its index.
    int replaceContents(const QString& path, const QByteArray& bytes, const char* faultStage);
    // How many written copies wait for a commit; none once the batch
    // committed by itself.
    int waiting() const;
    void commit();
    // The outcome of a committed copy, as copyPath answers it; a copy not
    // yet committed answers Failed.
    TransferResult result(int index, QString* error = nullptr) const;

private:
    struct Pending;
    std::unique_ptr<Pending> m_pending;
};

// Gives an existing file new contents the same way: written beside under a
// hidden name, synced, then renamed over the file, which keeps its
// permissions. `faultStage` names the fault points "<stage>.write" and
// "<stage>.rename".
bool writeFileReplacing(const QString& path, const QByteArray& bytes, const char* faultStage,
                        QString* error = nullptr);

// Makes the kernel's rename flags (no-replace, exchange) answer EINVAL, as a
// file system without them does, so that tests reach the fallbacks.
void setRenameFlagsRefusedForTest(bool refused);

// How the copies since the last call were made durable: files synced one by
// one (fsync), files whose data was only written out for one sync of their
// file system, and such syncs of a file system (syncfs).
struct SyncCounts
{
    int files = 0;
    int dataOnly = 0;
    int fileSystems = 0;
};
SyncCounts takeSyncCountsForTest();

} // namespace zel::shell
