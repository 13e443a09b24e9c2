/*
 * Connects the gallery menu commands to the application object. For creating galleries and roots
 * it fills a host structure with callbacks and passes it to CreateGallery or CreateRoot, which
 * thus reach dialogs, panel and settings only through these callbacks. Moving and deleting run
 * their dialog here and then bring the view or the galleries folder up to date. Each command does
 * nothing while no database is open.
 */
#include "ui/dialogs/galleries/GalleryCommands.h"

#include "app/MainView.h"
#include "app/ZELApp.h"
#include "core/trace/Trace.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/dialogs/galleries/RootDialogs.h"
#include "ui/galleries/GalleryCreation.h"
#include "ui/galleries/GalleryRoots.h"

// System
#include <algorithm>

namespace zel::galleries {

namespace {

const char* const kGroup = "GalleryRoot";

// The left panel may be absent; the gallery is then simply not added to it.
void addToPanel(CZELApp& app, int galleryId)
{
    if (ILeftPanel* panel = app.GetLeftPanel())
        panel->AddGallery(galleryId);
}

} // namespace

bool OnCreateGallery(CZELApp& app, QWidget* parent, bool select)
{
    if (!app.m_pDB)
        return false;
    CZELDB& db = *app.m_pDB;
    GalleryHost host;
    // Without a main view there is no content to leave, so creation may go on.
    host.canLeaveContent = [&app] {
        const IMainView* view = app.GetMainForm();
        return !view || view->CanLeaveContent();
    };
    // The dialog works on its own copies. They are copied back only after IDOK, so on cancel the
    // arguments keep what they held.
    host.editProfile = [&db, parent](GalleryRecord& gallery, int& rootId, GalleryDefaults& defaults) {
        CGalleryProfileDlg dialog(true, db, parent);
        dialog.m_gallery = gallery;
        dialog.m_rootId = rootId;
        dialog.m_defaults = defaults;
        if (dialog.DoModal() != zel::ui::IDOK)
            return false;
        gallery = dialog.m_gallery;
        rootId = dialog.m_rootId;
        defaults = dialog.m_defaults;
        return true;
    };
    host.setGalleriesFolder = [&app](const QString& path) {
        app.m_Settings.GALLERIES = path;
        app.SaveGalleriesFolder();
    };
    host.addToPanel = [&app](int id) { addToPanel(app, id); };
    host.selectGallery = [&app](int id) { app.SetCurrentGallery(id, -1); };
    return CreateGallery(db, host, select);
}

void OnCreateRoot(CZELApp& app, QWidget* parent, bool newRoot)
{
    ZELTrace trace(newRoot ? "OnRootsCreateNew" : "OnBatchGalleryCreation", kGroup);
    if (!app.m_pDB)
        return;
    CZELDB& db = *app.m_pDB;
    RootHost host;
    // An empty string tells the caller that no folder was chosen.
    host.browse = [&db, parent](const QString& caption, const QString& text, bool mustBeEmpty) {
        CCreateRoot browser(caption, text, mustBeEmpty, db, parent);
        return browser.Browse() == 1 ? browser.GetPathName() : QString();
    };
    host.addToPanel = [&app](int id) { addToPanel(app, id); };
    CreateRoot(db, host, newRoot);
}

void OnMoveGalleries(CZELApp& app, QWidget* parent)
{
    ZELTrace trace("OnRoots_MoveGalleries", kGroup);
    if (!app.m_pDB)
        return;
    std::vector<int> moved;
    {
        CMoveGalleryDlg dialog(
            *app.m_pDB,
            [&app](int galleryId) {
                const IMainView* view = app.GetMainForm();
                return view && view->IsGalleryInTransfer(galleryId);
            },
            parent);
        zel::ui::runModal(dialog);
        moved = dialog.moved();
    }
    // The content is reloaded only if the gallery on show is among those moved; the others are not
    // on screen.
    if (std::find(moved.begin(), moved.end(), app.m_CurrentGalleryID) != moved.end())
        if (IMainView* view = app.GetMainForm())
            view->UpdateContent(false);
}

void OnDeleteRoot(CZELApp& app, QWidget* parent)
{
    ZELTrace trace("OnRoots_Delete", kGroup);
    if (!app.m_pDB)
        return;
    {
        CDelRootDlg dialog(*app.m_pDB, parent);
        zel::ui::runModal(dialog);
    }
    // The folder is saved only when GalleriesFolderFollowsRoot returns true.
    if (GalleriesFolderFollowsRoot(*app.m_pDB, app.m_Settings.GALLERIES))
        app.SaveGalleriesFolder();
}

} // namespace zel::galleries
