#pragma once

// System
#include <QSize>
#include <QString>
#include <QStringList>

class QImage;

// What the main frame and the application's commands need of the main view
// (CMainForm) and of the left panel. The frame holds pointers to these; with
// no view the forwarding commands are disabled and do nothing. The views
// implement them; tests use doubles.
class IMainView
{
public:
    virtual ~IMainView() = default;

    // Counts for the update rules: kind 1 folder list, 2 gallery list,
    // 4 galleries list (galleries and selected rows).
    virtual int ItemCount(int contentKind) const = 0;
    virtual int SelectedCount(int contentKind) const = 0;
    // Images of the shown order (kind 3) that a full-size upload would send.
    virtual int OrderImageCount() const { return 0; }

    // View-type commands 33068, 33081, 33028, 33079 and the view's own rules.
    virtual void OnViewCommand(int /*id*/) {}
    virtual bool IsViewCommandEnabled(int /*id*/) const { return false; }
    virtual bool IsViewCommandChecked(int /*id*/) const { return false; }

    // Commands the application forwards to the view (ignored by default).
    virtual void SelectAll() {}
    virtual void DeselectAll() {}
    virtual void DeleteSelected() {}
    virtual void CopyToGallery() {}
    virtual void RotateSelected(bool /*clockwise*/) {}
    virtual void RenameSelected() {}
    virtual void BatchRename(bool /*anySelected*/) {}
    virtual void RenameKey() {}
    virtual void Find() {}
    virtual void Sort(int /*sortCommand*/, bool /*descending*/) {}
    // Upload Thumbnails (kind 2 or 4) and Upload Full Images (kind 2: the
    // selected images; kind 3: the order's images) open the transfer dialogs.
    virtual void OpenSyncDialog() {}
    virtual void UploadFullImages() {}
    // Auto-fulfilment: the application's order list goes to the full-size
    // upload dialog over HTTP, whose Start is then pressed.
    virtual void UploadOrderImages() {}
    // A transfer dialog exists and is not stopped (synchronisation, HTTP,
    // FTP): auto-fulfilment waits.
    virtual bool IsTransferActive() const { return false; }

    // Refresh (33031): may the view leave its content now (not busy)?
    virtual bool CanLeaveContent() const { return true; }
    // Show the content kind and gallery the application holds; reload keeps
    // the scroll position when asked.
    virtual void UpdateContent(bool /*keepScrollPosition*/) {}

    // The gallery lock: a listed transfer path is the gallery's folder or
    // lies inside it.
    virtual bool IsGalleryInTransfer(int /*galleryId*/) const { return false; }
    // The full-size HTTP upload dialog is running (the frame's close guard).
    virtual bool IsFullSizeHttpDialogRunning() const { return false; }
    // The main window closes: every transfer dialog (synchronisation, HTTP,
    // FTP, in this order) is stopped as a stop button would stop it, within
    // the time-outs of the settings, and closed.
    virtual void CloseTransferDialogs() {}
    virtual void ForgetGallery(int /*galleryId*/) {}
    // Stop of the running thumbnail processing (32863, the skin's "cancel"):
    // the provider filling a folder or gallery is killed...
    virtual void Kill_TN_Provider() {}
    // ...or the view's running operation is asked to stop.
    virtual void StopProcessing() {}
    // Saves at most one dirty thumbnail store (the idle rule at 10 and 11).
    virtual void SaveDirtyStore() {}

    // Stores the scroll position of the shown folder or gallery; false, and
    // nothing stored, while thumbnails are being made.
    virtual bool SaveScrollPosition() { return true; }
    // Full paths of the images being sent (the transfer dialogs add and
    // remove them); exact equality.
    virtual void AddFileInTransfer(const QString& /*path*/) {}
    virtual void RemoveFileInTransfer(const QString& /*path*/) {}
    virtual bool IsFileInTransfer(const QString& /*path*/) const { return false; }
    // An ordered image's full-size file was delivered: while the order check
    // is shown its cell turns to state 2.
    virtual void RedrawOrderImage(int /*galleryId*/, int /*imageId*/) {}
    // Index printing: every item's own full path of a list (1 folder, 2
    // gallery, which also holds the order check) in the view's order, and the
    // item's stored thumbnail when it is at least `atLeast` in both
    // directions (a copy).
    virtual QStringList PrintFiles(int /*listKind*/) const { return {}; }
    virtual bool PrintThumbnail(int /*listKind*/, const QString& /*path*/, QSize /*atLeast*/, QImage& /*image*/) const
    {
        return false;
    }
};

// What the commands need of the left panel.
class ILeftPanel
{
public:
    virtual ~ILeftPanel() = default;
    // The panel's current gallery id, -1 when none.
    virtual int CurrentGallery() const = 0;
    // The gallery's row goes from the panel's list.
    virtual void RemoveGallery(int /*galleryId*/) {}
    // The settings' colours changed: the tree and list take them again and
    // repaint.
    virtual void ApplyColours() {}
    // A gallery just added to the catalogue joins the panel's list.
    virtual void AddGallery(int /*galleryId*/) {}
    // Shows the application's current content kind and gallery (the frame
    // calls it whenever they change).
    virtual void RefreshContent() {}
};
