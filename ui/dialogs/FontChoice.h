#pragma once

// Qt
#include <QString>

class QFont;
class QWidget;

namespace zel::dialogs {

// The program's font dialog: a non-native font dialog for screen fonts,
// opened at the face (cut to its 31 characters) and point size given. On OK
// both hold the choice, the face again at most 31 characters; false when
// cancelled, leaving both as they were.
bool chooseFont(QWidget* parent, QString& face, int& pointSize);
// The same over a whole font: its face, size, weight, italic, underline and
// strike-out start the dialog and take the choice.
bool chooseFont(QWidget* parent, QFont& font);

} // namespace zel::dialogs
