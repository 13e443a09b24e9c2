#pragma once

// Local
#include "controls/browse/ShellFileDialog.h"

// Qt
#include <QPointer>
#include <QSize>

class CBitmapWindow;

// The file-open dialog with an image preview: the program's open dialog with
// a CBitmapWindow beside the file list that shows the current file, fitted
// when larger than the window and at natural size when it fits.
class CImageOpenDialog : public CShellFileDialog
{
public:
    static constexpr QSize kPreviewSize{160, 160};

    CImageOpenDialog(const QString& fileName, const QString& filter, unsigned flags = OFN_FILEMUSTEXIST,
                     QWidget* parent = nullptr);

    // The preview while the dialog runs; null before and after.
    CBitmapWindow* previewWindow() const { return m_preview; }
    // The file the preview shows; empty when it shows none.
    QString previewedFile() const { return m_previewed; }

    // Shows the file in the preview (no image for a folder or an unreadable
    // file).
    void showPreview(const QString& path);

private:
    QPointer<CBitmapWindow> m_preview;
    QString m_previewed;
};
