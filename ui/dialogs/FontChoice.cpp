#include "ui/dialogs/FontChoice.h"

// Local
#include "platform/ui/MessageBox.h"
#include "ui/dialogs/DialogValues.h"

// Qt
#include <QFontDialog>

namespace zel::dialogs {

bool chooseFont(QWidget* parent, QString& face, int& pointSize)
{
    QFont start(face.left(kMaxFontFace));
    if (pointSize > 0)
        start.setPointSize(pointSize);
    QFontDialog dialog(parent);
    // Ours on every desktop, so that tests can answer it and the face limit holds.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setOption(QFontDialog::ScalableFonts);
    dialog.setOption(QFontDialog::NonScalableFonts);
    dialog.setCurrentFont(start);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return false;
    const QFont chosen = dialog.currentFont();
    face = chosen.family().left(kMaxFontFace);
    if (chosen.pointSize() > 0)
        pointSize = chosen.pointSize();
    return true;
}

} // namespace zel::dialogs
