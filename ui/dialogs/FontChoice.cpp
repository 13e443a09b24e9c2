/*
 * Lets the user pick a font in a Qt dialog and writes the choice back only on OK. The QFont
 * version does the work; the face-and-size version wraps its values in a QFont, calls it and
 * unpacks the result.
 */
#include "ui/dialogs/FontChoice.h"

// Local
#include "platform/ui/MessageBox.h"
#include "ui/dialogs/DialogValues.h"

// Qt
#include <QFontDialog>

namespace zel::dialogs {

bool chooseFont(QWidget* parent, QFont& font)
{
    QFont start = font;
    start.setFamily(font.family().left(kMaxFontFace));
    QFontDialog dialog(parent);
    // Ours on every desktop, so that tests can answer it and the face limit holds.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // Either option alone would limit the list to its own kind of font; set together they admit
    // both.
    dialog.setOption(QFontDialog::ScalableFonts);
    dialog.setOption(QFontDialog::NonScalableFonts);
    dialog.setCurrentFont(start);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return false;
    const QFont chosen = dialog.currentFont();
    const double points = font.pointSizeF();
    font = chosen;
    font.setFamily(chosen.family().left(kMaxFontFace));
    // A font sized in pixels reports -1 points, so the earlier point size is put back.
    if (chosen.pointSizeF() <= 0)
        font.setPointSizeF(points);
    return true;
}

bool chooseFont(QWidget* parent, QString& face, int& pointSize)
{
    QFont font(face);
    // Qt rejects point sizes of zero or less, so such a value leaves QFont's default size as the
    // start.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    if (!chooseFont(parent, font))
        return false;
    face = font.family();
    if (font.pointSize() > 0)
        pointSize = font.pointSize();
    return true;
}

} // namespace zel::dialogs
