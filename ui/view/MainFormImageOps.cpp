// The main view's image operations: copy and move into a gallery, rotate and
// delete. The file work and the catalogue's part are in ui/content/ImageOps;
// here are the questions, the progress windows and the view's lists.

#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "controls/taskprogress/TaskProgressWnd.h"
#include "core/lock/LockAF.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "core/util/Paths.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/content/ImageOps.h"
#include "ui/view/CopyDialogs.h"
#include "ui/view/MainViewHost.h"

// Qt
#include <QApplication>

// System
#include <algorithm>

using namespace zel::content;

namespace {

// Runs copy, move, rotate and delete on images, from the first question to the refreshed view.
// Galleries in transfer are refused, and batches work under a progress window that pumps events
// and can be cancelled. A list may be read again meanwhile, so batch rotation and deletion keep
// keys of the chosen images, look each one up before working on it and report those that are gone.
// Once a file has changed, the thumbnail store, the catalogue and the lists follow, so that they
// agree with the disk.
constexpr const char* Group = "LocalSync";

constexpr const char* kBusyMakingThumbnails =
    "Thumbnails are being made. Please create the gallery when they are ready.";

QString galleryLockedText(const QString& galleryName)
{
    return QStringLiteral(
               "There is running uploading process for gallery %1. It is locked untill the process ended.")
        .arg(galleryName);
}

QString someGalleryLockedText()
{
    return QStringLiteral(
        "There is running uploading process for a gallery. It is locked untill the process ended.");
}

// Gives an empty name without a database or a matching gallery, so the messages built from it can
// still be shown.
QString galleryName(CZELDB* db, int galleryId)
{
    const GalleryRecord* g = db ? db->GetGallery(galleryId) : nullptr;
    return g ? g->Name : QString();
}

// The pointers are in list order and belong to the list, so they are good only until it changes.
// Callers that pump events wrap them in ChosenItems.
std::vector<CThumbItem*> selectedItems(const ThumbItems& items)
{
    std::vector<CThumbItem*> out;
    for (const auto& item : items) {
        if (item->m_selected)
            out.push_back(item.get());
    }
    return out;
}

} // namespace

// ---- Copy to Gallery ----

void CMainForm::refuseUnknownFolder(ZELTrace& trace, int galleryId)
{
    const QString name = galleryName(m_app.m_pDB.get(), galleryId);
    trace.Log('E', "CopyToGallery: the folder of gallery %s is unknown, its root is not loaded",
              qPrintable(name));
    zel::ui::messageBox(
        QStringLiteral("The folder of gallery %1 is not known: its gallery root is not loaded. Nothing was copied.")
            .arg(name),
        QString(), zel::ui::MB_ICONERROR, this);
}

void CMainForm::CopyToGallery()
{
    ZELTrace trace("CopyToGallery", Group);
    // Held until the method returns, so it spans the dialogs, the transfer and the final switch of
    // the view.
    SuspendMonitoring suspend;
    CZELDB* db = m_app.m_pDB.get();
    if (!db)
        return;
    const int kind = m_app.m_ContentKind;
    QString source;
    // Stays 0 when the source is a plain folder, which skips the check for a gallery in transfer.
    int sourceGallery = 0;
    QStringList names;
    if (kind == 1) {
        source = m_app.m_CurrentFolder;
        GetSelectedFolderNames(names);
    } else if (kind == 2) {
        sourceGallery = m_app.m_CurrentGalleryID;
        source = db->GetGalleryPath(sourceGallery);
        GetSelectedGalleryNames(names);
    } else {
        const char* state = kind == 3 ? "CheckOrder" : kind == 4 ? "GalleriesView" : "???";
        trace.Log('E', "CopyToGallery was called from state %s", state);
        return;
    }
    trace.Log('I', "CopyToGallery folder from=%s", qPrintable(AddTrailingBackslash(source)));
    if (names.isEmpty())
        return;
    if (source.isEmpty()) {
        refuseUnknownFolder(trace, sourceGallery);
        return;
    }
    if (sourceGallery > 0 && IsGalleryInTransfer(sourceGallery)) {
        zel::ui::messageBox(galleryLockedText(galleryName(db, sourceGallery)), QString(),
                            zel::ui::MB_ICONERROR, this);
        return;
    }

    // The progress window pumps events: auto-fulfilment must not start
    // under it.
    CLockAF lock;
    int target = -1;
    bool move = false;
    {
        CCopyToGalDlg dlg(
            *db, m_app.m_CurrentGalleryID, sourceGallery, true,
            [this] {
                // The view may not change while thumbnails are being made:
                // the new gallery could not be shown.
                if (!CanLeaveContent()) {
                    // The copy dialog is still open at this point and is the active modal window,
                    // so it becomes the parent of the message.
                    zel::ui::messageBox(QString::fromLatin1(kBusyMakingThumbnails), QString(), zel::ui::MB_ICONINFORMATION,
                                        QApplication::activeModalWidget());
                    return false;
                }
                return m_host->CreateNewGallery();
            },
            this);
        if (zel::ui::runModal(dlg) != zel::ui::IDOK)
            return;
        // Both answers are taken out of the dialog, which is destroyed at the end of this block,
        // before any file is touched.
        target = dlg.targetGallery();
        move = dlg.move();
    }
    // A full-size upload ending would clear the "updated" mark a replace sets.
    if (IsGalleryInTransfer(target)) {
        zel::ui::messageBox(galleryLockedText(galleryName(db, target)), QString(), zel::ui::MB_ICONERROR,
                            this);
        return;
    }

    // The steps have a fixed order: Plan takes the names and finds clashes, ApplyAnswers settles
    // them once the user agrees, Transfer handles one entry at a time, and Verify, UpdateStores
    // and SyncCatalogue then bring thumbnails and catalogue in line with the files.
    CImageCopy copy(*db, source, sourceGallery, target, move);
    if (copy.targetFolder().isEmpty()) {
        refuseUnknownFolder(trace, target);
        return;
    }
    // Checked before Plan: with one folder on both sides each image would clash with itself.
    if (copy.SameFolder()) {
        trace.Log('E', "CopyToGallery source and target are one folder: %s", qPrintable(copy.targetFolder()));
        zel::ui::messageBox(
            QStringLiteral("The images are already in gallery %1.").arg(galleryName(db, target)), QString(),
            zel::ui::MB_ICONERROR, this);
        return;
    }
    copy.Plan(names);
    if (!copy.Clashes().empty()) {
        // Counted once, before the answers are applied, so that both trace lines give the same
        // numbers.
        const ClashCounts c = copy.Counts();
        trace.Log('I', "About to replace %d images (%d not synced, %d synced, %d synced-deleted)", c.total,
                  c.changed, c.unchanged, c.deleted);
        CContinueCopyingDlg dlg(this, copy.sourceFolder(), copy.targetFolder(), copy.Clashes());
        if (zel::ui::runModal(dlg) != zel::ui::IDOK)
            return;
        trace.Log('I', "User confirmed replacing %d images (%d not synced, %d synced, %d synced-deleted)",
                  c.total, c.changed, c.unchanged, c.deleted);
        copy.ApplyAnswers();
    }
    // Asked after the answers, which may have left nothing to copy; the progress window is not
    // opened then.
    if (copy.count() == 0)
        return;

    // The thumbnail provider writes into the stores this changes.
    Kill_TN_Provider();
    // A value left from an earlier run would end the loop after its first image.
    m_cancel = false;
    {
        CTaskProgressWnd progress(this, QStringLiteral("Copy progress"));
        progress.BeginModal(QStringLiteral("Progress"));
        progress.SetRange(0, copy.count(), 1);
        for (int i = 0; i < copy.count(); ++i) {
            progress.SetText((move ? QStringLiteral("\nMoving ") : QStringLiteral("\nCopying ")) +
                             copy.entry(i).name);
            copy.Transfer(i);
            progress.StepIt();
            progress.PumpMessages();
            // A cancel is seen between images, so the one in work is finished: pressed during the
            // third of ten, it leaves three transferred and seven untouched.
            if (progress.IsCancelled())
                m_cancel = true;
            if (m_cancel)
                break;
        }
        // These steps also run after a cancel, because the images transferred up to then need
        // their thumbnails and catalogue rows.
        copy.Verify();
        copy.UpdateStores(storeOfFolder(copy.sourceFolder(), &m_folder.store, &m_gallery.store),
                          storeOfFolder(copy.targetFolder(), &m_folder.store, &m_gallery.store));
        copy.SyncCatalogue();
    }

    // Both lists are read again; the target gallery is shown.
    if (m_shownGallery == target || (move && m_shownGallery == sourceGallery))
        ForgetGallery(m_shownGallery);
    // Neither -1 nor the dot names a list that is shown, so the next switch counts as a change and
    // loads the content even if it is the same. A plain copy leaves the source folder as it was,
    // so only a move resets the folder.
    m_shownGallery = -1;
    if (move && kind == 1)
        m_shownFolder = QStringLiteral(".");
    if (m_app.m_ContentKind != 2) {
        // From another kind of content, the gallery is chosen first and the kind switched after
        // it, so that the gallery view opens on the target at once.
        m_app.m_CurrentGalleryID = target;
        m_app.m_FocusImageID = -1;
        m_app.SetContentKind(2);
    } else {
        m_app.SetCurrentGallery(target, -1);
    }
}

// ---- Rotate ----

bool CMainForm::refuseLockedGalleries(const std::vector<CThumbItem*>& items)
{
    int locked = 0;
    int lockedGallery = -1;
    // One locked item refuses the whole batch. With exactly one the message names its gallery,
    // with more it stays general.
    for (const CThumbItem* item : items) {
        if (IsGalleryInTransfer(item->m_galleryId)) {
            ++locked;
            lockedGallery = item->m_galleryId;
        }
    }
    if (locked == 0)
        return false;
    zel::ui::messageBox(locked == 1 ? galleryLockedText(galleryName(m_app.m_pDB.get(), lockedGallery))
                                    : someGalleryLockedText(),
                        QString(), zel::ui::MB_ICONERROR, this);
    return true;
}

bool CMainForm::rotateItem(CThumbItem& item, bool clockwise, int kind)
{
    // The direction is passed turned round: RotatePicture gets true for a counterclockwise turn,
    // as does the batch in RotateSelected.
    RotatePicture(item.m_path, !clockwise);
    return followRotation(&item, ItemKey::of(item), kind);
}

// Brings the store, the item, the catalogue and the display in line with a file that has been
// turned. item may be null when the list was read again; the key is then enough for the store and
// the catalogue, and the steps that need an item are left out.
bool CMainForm::followRotation(CThumbItem* item, const ItemKey& key, int kind)
{
    CZEL_TN_Storage& store = kind == 1 ? m_folder.store : m_gallery.store;
    // The order check's memory-only store is keyed by the full path.
    const QString storeKey = kind == 3 ? key.path : key.fileName();
    TN_Record record;
    // The store follows the file even when its item went meanwhile: a list
    // read again takes its thumbnails from there.
    const bool refreshed = store.Refresh_TN(storeKey, record);
    time_t time = 0;
    quint32 size = 0;
    const bool stated = GetFileTimeAndSize(key.path, time, size);
    // The record made from the new thumbnail comes first; the file's own time and size are used
    // only when the store gave none.
    if (refreshed && item) {
        item->FillFromStoreRecord(record);
    } else if (stated && item) {
        // No thumbnail made yet: the file itself tells its new time and size.
        item->m_fileTime = std::uint32_t(time);
        item->m_fileSize = size;
    }
    if ((kind == 2 || kind == 3) && m_app.m_pDB) {
        // By its row: a name differing only in case is the same name to the
        // catalogue and would mark another file's row.
        if (key.imageId > 0)
            m_app.m_pDB->UpdateImageFile(key.galleryId, key.imageId, int(time), int(size));
        else
            m_app.m_pDB->AddOrUpdateImage(key.galleryId, key.fileName(), int(time), int(size));
    }
    // Last, so that the thumbnail and the details row are drawn from the values just set.
    if (item) {
        redrawItem(item);
        UpdateDetailsRow(item);
    }
    return refreshed;
}

void CMainForm::RotateOne(CThumbItem* item, bool clockwise)
{
    const int kind = m_app.m_ContentKind;
    if (!item || (kind != 1 && kind != 2))
        return;
    if (kind == 2 && IsGalleryInTransfer(item->m_galleryId)) {
        zel::ui::messageBox(galleryLockedText(galleryName(m_app.m_pDB.get(), item->m_galleryId)), QString(),
                            zel::ui::MB_ICONERROR, this);
        return;
    }
    rotateItem(*item, clockwise, kind);
    UpdateSizeSummary();
    // In view mode 2 the turned image goes to the preview in any case. In other modes that happens
    // only if the preview already shows this file, so that a rotation does not replace another
    // picture.
    if (m_app.m_ViewMode == 2 || m_host->PreviewFile().compare(item->m_path, Qt::CaseInsensitive) == 0)
        showPreview(blockFor(item), item->m_path, kind == 2 ? proofOfShownGallery() : -1);
}

void CMainForm::RotateSelected(bool clockwise)
{
    const int kind = m_app.m_ContentKind;
    if (kind != 1 && kind != 2 && kind != 3)
        return;
    Block& block = kind == 1 ? m_folder : m_gallery;
    const std::vector<CThumbItem*> items = selectedItems(block.items);
    if (items.empty())
        return;
    // Images of a plain folder belong to no gallery, so kind 1 skips the check.
    if (kind != 1 && refuseLockedGalleries(items))
        return;

    CLockAF lock;
    m_cancel = false;
    // Remembered before the work starts, because events handled during the batch may change what
    // the preview shows.
    const QString preview = m_host->PreviewFile();
    bool previewRotated = false;
    QStringList gone;
    {
        // The progress window pumps events: the list may be read again.
        ChosenItems chosen(items, block.generation);
        CTaskProgressWnd progress(this, QStringLiteral("Rotation Progress"));
        progress.BeginModal(QStringLiteral("Progress"));
        progress.SetRange(0, int(items.size()), 1);
        // The turned files are made durable together; each item follows its
        // file, in list order, once the file is in place.
        RotationBatch batch;
        for (size_t i = 0; i < chosen.size(); ++i) {
            progress.SetText(QStringLiteral("\nRotating ") + chosen.key(i).fileName());
            // Looked up for each image just before its turn; null means that it has left the list,
            // and its name goes into the closing message.
            if (CThumbItem* item = chosen.item(i, block.items, block.generation)) {
                // The callback may run after this pass of the loop, so it looks the item up once
                // more instead of keeping the pointer, and falls back on the remembered key. It
                // refers to chosen and block, which must outlive the batch; i and kind are copied,
                // since i moves on.
                batch.add(item->m_path, !clockwise, [this, &chosen, &block, i, kind](bool) {
                    CThumbItem* now = chosen.item(i, block.items, block.generation);
                    followRotation(now, now ? ItemKey::of(*now) : chosen.key(i), kind);
                });
                if (!preview.isEmpty() && preview.compare(item->m_path, Qt::CaseInsensitive) == 0)
                    previewRotated = true;
            } else {
                gone.append(goneText(chosen.key(i).fileName()));
            }
            progress.StepIt();
            progress.PumpMessages();
            if (progress.IsCancelled())
                m_cancel = true;
            if (m_cancel)
                break;
        }
        // Reached after a cancel too, so that images already added are finished. It has to stay
        // inside this block, where chosen, used by the callbacks, still exists.
        batch.commit();
    }
    // A turned file is written anew: the selection's size follows.
    UpdateSizeSummary();
    // The preview is loaded only after the commit, when the turned file is in its place.
    if (previewRotated)
        showPreview(kind == 1 ? m_folder : m_gallery, preview, kind == 1 ? -1 : proofOfShownGallery());
    if (!gone.isEmpty())
        zel::ui::messageBox(gone.join('\n'), QString(), zel::ui::MB_ICONEXCLAMATION, this);
}

// ---- Delete ----

void CMainForm::removeItem(Block& block, CThumbItem* item)
{
    // Kind 3 keys its store by the full path, the others by the file name; followRotation makes
    // the same choice. The item is read here, so this must come before it is erased.
    block.store.DeleteTN(m_shownKind == 3 ? item->m_path : item->fileName());
    // The details grid's row points at the item.
    RemoveDetailsRow(item);
    // This destroys the item: the caller's pointer must not be used after it.
    std::erase_if(block.items, [item](const auto& i) { return i.get() == item; });
    // The new number tells holders of remembered items that the list has changed and their
    // pointers need a fresh look.
    ++block.generation;
    block.layout.valid = false;
    // Indexes after the removed item have shifted, so an anchor kept from before could mean
    // another image.
    m_keyRangeAnchor = -1;
}

void CMainForm::showAgainAfterDelete(int kind)
{
    Relayout();
    m_host->ClearPreview();
    if (kind == 1) {
        // The dot matches no shown folder, so setting the same folder again reads it anew; -1 does
        // this for a gallery.
        m_shownFolder = QStringLiteral(".");
        m_app.SetCurrentFolder(m_app.m_CurrentFolder);
    } else {
        m_shownGallery = -1;
        m_app.SetCurrentGallery(m_app.m_CurrentGalleryID, -1);
    }
}

namespace {

QString deleteFailureText(const QString& name, const QString& error)
{
    return QStringLiteral("The file %1 could not be deleted: %2").arg(name, error);
}

} // namespace

void CMainForm::DeleteOne(CThumbItem* chosen)
{
    const int kind = m_app.m_ContentKind;
    if (!chosen || (kind != 1 && kind != 2))
        return;
    // The folder monitor may read the list again while the question is
    // open: the item is found again by its file and row afterwards.
    const ItemKey key = ItemKey::of(*chosen);
    const QString name = key.fileName();
    if (zel::ui::messageBox(QStringLiteral("Are you sure you want to delete %1?").arg(name), QString(),
                            zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION, this) != zel::ui::IDYES)
        return;
    Block& block = kind == 1 ? m_folder : m_gallery;
    CThumbItem* item = findByKey(block.items, key);
    if (!item) {
        zel::ui::messageBox(goneText(name), QString(), zel::ui::MB_ICONEXCLAMATION, this);
        return;
    }
    // Asked after the question is answered, because a transfer may have begun while it was open.
    if (kind == 2 && IsGalleryInTransfer(item->m_galleryId)) {
        zel::ui::messageBox(galleryLockedText(galleryName(m_app.m_pDB.get(), item->m_galleryId)), QString(),
                            zel::ui::MB_ICONERROR, this);
        return;
    }
    QString error;
    // A failed deletion ends here with the catalogue, the thumbnail and the list unchanged, so the
    // image stays visible and can be tried again.
    if (!deleteImageFile(item->m_path, error)) {
        WriteTrace('E', zel::trace::level(), Group, "Image %s not deleted: %s", qPrintable(item->m_path),
                   qPrintable(error));
        zel::ui::messageBox(deleteFailureText(name, error), QString(), zel::ui::MB_ICONERROR, this);
        return;
    }
    // The row is marked only once the file is gone.
    if (kind == 2 && m_app.m_pDB && item->m_imageId > 0)
        m_app.m_pDB->DeleteImage(item->m_galleryId, item->m_imageId, false);
    // removeItem destroys the item, so the catalogue call, which reads its ids, has to come first.
    removeItem(block, item);
    showAgainAfterDelete(kind);
}

void CMainForm::DeleteSelected()
{
    const int kind = m_app.m_ContentKind;
    if (kind == 4) {
        Delete_Selected_Galleries();
        return;
    }
    if (kind != 1 && kind != 2)
        return;
    Block& block = kind == 1 ? m_folder : m_gallery;
    const std::vector<CThumbItem*> items = selectedItems(block.items);
    if (items.empty())
        return;
    // Kind 2 shows one gallery at a time, so a single check stands for the whole selection.
    if (kind == 2 && IsGalleryInTransfer(m_app.m_CurrentGalleryID)) {
        zel::ui::messageBox(galleryLockedText(galleryName(m_app.m_pDB.get(), m_app.m_CurrentGalleryID)),
                            QString(), zel::ui::MB_ICONERROR, this);
        return;
    }
    // The question and the progress window let the list be read again; the
    // images the user chose are found again by their files and rows.
    ChosenItems chosen(items, block.generation);
    if (zel::ui::messageBox(
            QStringLiteral("Are you sure you want to delete %1 picture(s)?").arg(int(items.size())),
            QString(), zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION, this) != zel::ui::IDYES)
        return;

    CLockAF lock;
    m_cancel = false;
    QStringList failures;
    {
        CTaskProgressWnd progress(this, QStringLiteral("Delete Progress"));
        progress.BeginModal(QStringLiteral("Progress"));
        progress.SetRange(0, int(chosen.size()), 1);
        // Goes from the last chosen image to the first. The test comes before the decrement, so
        // the unsigned index does not wrap inside the body: three images give 2, 1, 0, and an
        // empty list gives no pass.
        for (size_t i = chosen.size(); i-- > 0;) {
            const QString name = chosen.key(i).fileName();
            progress.SetText(QStringLiteral("\nDeleting ") + name);
            QString error;
            CThumbItem* item = chosen.item(i, block.items, block.generation);
            if (!item) {
                failures.append(goneText(name));
            } else if (deleteImageFile(item->m_path, error)) {
                if (kind == 2 && m_app.m_pDB && item->m_imageId > 0)
                    m_app.m_pDB->DeleteImage(item->m_galleryId, item->m_imageId, false);
                // removeItem raises the generation. With the values from before and after, chosen
                // can tell this removal from a list read again by other code.
                const std::uint64_t before = block.generation;
                removeItem(block, item);
                chosen.removed(i, before, block.generation);
            } else {
                WriteTrace('E', zel::trace::level(), Group, "Image %s not deleted: %s",
                           qPrintable(item->m_path), qPrintable(error));
                // A failure does not stop the batch; the texts are gathered and shown in one
                // message at the end.
                failures.append(deleteFailureText(name, error));
            }
            progress.StepIt();
            progress.PumpMessages(false);
            if (progress.IsCancelled())
                m_cancel = true;
            if (m_cancel)
                break;
        }
    }
    // Also runs after a cancel or a failure, so the view shows what is really left before the
    // failures are reported.
    showAgainAfterDelete(kind);
    if (!failures.isEmpty())
        zel::ui::messageBox(failures.join('\n'), QString(), zel::ui::MB_ICONERROR, this);
}
