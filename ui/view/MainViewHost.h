#pragma once

// Qt
#include <QString>

// What the main view needs of the main frame: status panes, the progress
// pane, the preview bar and posting a command to the main window. The frame
// implements it; without one (tests, start-up) the view calls nothing.
class IMainViewHost
{
public:
    virtual ~IMainViewHost() = default;

    virtual void SetStatusText(int /*pane*/, const QString& /*text*/) {}
    // The two size texts of the shown list ("  Total ..." and "Selected ...").
    virtual void SetSizeSummary(const QString& /*total*/, const QString& /*selected*/) {}
    virtual void BeginProgress(int /*kind*/, const QString& /*text*/, int /*count*/) {}
    virtual void StepProgress() {}
    virtual void EndProgress() {}

    // The preview bar: the file it shows (empty for none), showing a file
    // with a proof kind (-1 none), hiding its image, forgetting the file.
    virtual QString PreviewFile() const { return QString(); }
    virtual void ShowPreview(const QString& /*path*/, int /*proofKind*/) {}
    virtual void HidePreview() {}
    virtual void ClearPreview() {}

    // Runs the gallery creation of Create New Gallery; true when a gallery
    // was made (the last of the catalogue's list).
    virtual bool CreateNewGallery() { return false; }

    // A command for the main window's command table, as if chosen there.
    virtual void PostCommand(int /*id*/) {}
};
