/*
 * Runs the application's dialogs as commands: each fills a dialog from the application's state,
 * shows it modally and, where there is something to apply, copies the result back. New values go
 * into the application's settings before anything is saved, redrawn or started, so that later
 * steps work with them. The dialogs live on the stack, so their results must be read before the
 * function returns.
 */
#include "ui/dialogs/DialogCommands.h"

// Local
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/ZELApp.h"
#include "core/trace/Trace.h"
#include "platform/registry/Profile.h"
#include "platform/ui/MessageBox.h"
#include "service/account/AutoFDlg.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/FindDlg.h"
#include "ui/dialogs/GallerySettingsDlg.h"
#include "ui/dialogs/OptionsDlg.h"
#include "ui/dialogs/SettingsDlg.h"

// Qt
#include <QWidget>

// System
#include <algorithm>

namespace zel::dialogs {

namespace {
void writeSetting(const char* name, int value)
{
    zel::profile::WriteProfileInt(zel::settings::kSection, QString::fromLatin1(name), value);
}
} // namespace

void runSettingsCommand(CZELApp& app, QWidget* parent)
{
    CZELSettingsDlg dialog(app.m_Settings, parent);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    // The whole structure is replaced, not single fields, so the dialog has to return the fields
    // it doesn't edit as well.
    app.m_Settings = dialog.settings();
    app.SaveSettings();
    // The colours are taken from the settings just replaced, so this can't move above the
    // assignment.
    app.SetDialogBkColor(app.m_Settings.ClrBkGround, app.m_Settings.ClrSelTabText);
    if (ILeftPanel* panel = app.GetLeftPanel())
        panel->ApplyColours();
    if (QWidget* window = app.GetMainWnd())
        window->update();
}

void runPreferencesCommand(CZELApp& app, QWidget* parent)
{
    // A reference, so assignments through it change the application's settings at once; the values
    // in `before` are copies and stay available for the comparisons below.
    AppSettings& s = app.m_Settings;
    const zel::settings::TileSize tile = zel::settings::tileSize();
    PreferenceValues before;
    before.logging = s.Logging;
    before.oldestLog = s.OldestLog;
    before.tile = QSize(tile.cx, tile.cy);
    before.largeThumbnail = QSize(s.LargeTN_cx, s.LargeTN_cy);
    COptionsDlg dialog(before, parent);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    const PreferenceValues after = dialog.values();

    // Both logging values are written on every OK, changed or not, while the sizes further down
    // are written only when they differ.
    s.Logging = after.logging;
    writeSetting("Logging", s.Logging);
    s.OldestLog = after.oldestLog;
    writeSetting("OldestLog", s.OldestLog);
    // The viewer first (at 2), so that it sees the log from its start on.
    app.StartLogViewer();
    app.ApplyLoggingMode();

    if (after.tile != before.tile) {
        writeSetting("TileSize_cx", after.tile.width());
        writeSetting("TileSize_cy", after.tile.height());
        // The new size is in force before the view reloads. It is set in any view mode, but only
        // view mode 1 with tiles on is reloaded here.
        zel::settings::setTileSize({after.tile.width(), after.tile.height()});
        IMainView* view = app.GetMainForm();
        if (view && app.m_ViewMode == 1 && app.m_bTileView)
            view->UpdateContent(false);
    }
    if (after.largeThumbnail != before.largeThumbnail) {
        s.LargeTN_cx = after.largeThumbnail.width();
        s.LargeTN_cy = after.largeThumbnail.height();
        writeSetting("LargeTN_cx", s.LargeTN_cx);
        writeSetting("LargeTN_cy", s.LargeTN_cy);
    }
}

void runGallerySettingsCommand(CZELApp& app, QWidget* parent)
{
    CGallerySettingsDlg dialog(app.m_Settings.GALLERIES, app.m_Settings.DB, parent);
    // The result is ignored because nothing is taken back from this dialog.
    zel::ui::runModal(dialog);
}

void runAboutCommand(CZELApp& app, QWidget* parent)
{
    QStringList roots;
    // Without an open catalogue the box still opens, with an empty list of roots.
    if (app.m_pDB) {
        for (const GalleryRootRecord& root : app.m_pDB->Roots())
            roots << root.RootPath;
    }
    CAboutDlg dialog(app.m_Settings.DB, roots, app.m_Settings.ClrBkGround, parent);
    zel::ui::runModal(dialog);
}

bool runFindCommand(CZELApp& app, QWidget* parent)
{
    if (!app.m_pDB)
        return false;
    CFindDlg dialog(*app.m_pDB, app.m_Settings.ResizeParam, parent);
    zel::ui::runModal(dialog);
    // The dialog's own found flag decides, not the modal result, so closing it without a hit
    // changes nothing.
    if (!dialog.found())
        return false;
    // A gallery that is not loaded can't be shown: nothing changes.
    const auto& galleries = app.m_pDB->Galleries();
    const int galleryId = dialog.resultGallery();
    if (std::none_of(galleries.begin(), galleries.end(),
                     [galleryId](const GalleryRecord& g) { return g.GalleryID == galleryId; }))
        return false;
    app.SetCurrentGallery(galleryId, dialog.resultImage());
    return true;
}

void runAutoFulfilmentSettings(CZELApp& app, QWidget* parent)
{
    CAutoFDlg dialog(parent);
    dialog.setValues(app.m_Settings.AF);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    // Stored and saved before a run is scheduled, so the run can't start on the old values.
    // Perform-now is read only after OK.
    app.m_Settings.AF = dialog.values();
    app.SaveAFSettings();
    if (dialog.performNow()) {
        if (IMainFrame* frame = app.GetMainFrame())
            frame->ScheduleDelayedAF();
    }
}

} // namespace zel::dialogs
