/*
 * Adds an image preview to the open dialog. The constructor registers a hook that builds the
 * preview inside the QFileDialog it is given and connects currentChanged to showPreview, which
 * loads the file or clears the preview.
 */
#include "controls/imageview/ImageOpenDialog.h"

#include "controls/imageview/BitmapWindow.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

CImageOpenDialog::CImageOpenDialog(const QString& fileName, const QString& filter, unsigned flags,
                                   QWidget* parent)
    : CShellFileDialog(true, QString(), fileName, flags, filter, parent)
{
    setDialogHook([this](QFileDialog& dialog) {
        auto* preview = new CBitmapWindow(&dialog); // owned by the dialog
        preview->setObjectName(QStringLiteral("imagePreview"));
        preview->setFixedSize(kPreviewSize);
        // The column count is the index just past the last column, so the preview gets a new
        // column spanning the existing rows.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
        m_preview = preview;
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                         [this](const QString& path) { showPreview(path); });
    });
}

void CImageOpenDialog::showPreview(const QString& path)
{
    if (!m_preview)
        return;
    QImage image;
    zel::imaging::FileInfo info;
    if (!QFileInfo(path).isFile() ||
        zel::imaging::loadImageScaled(path, kPreviewSize, image, &info) != zel::imaging::Success) {
        m_preview->clearImage();
        m_previewed.clear();
        return;
    }
    const QSize natural(info.width, info.height);
    // The file's own size decides, not the decoded one: 4000 by 3000 is shown fitted however small
    // its decoded image is.
    m_preview->SetZoomMode(CBitmapWindow::zoomModeFor(natural, m_preview->size()));
    m_preview->setImage(image, natural);
    m_previewed = path;
}
