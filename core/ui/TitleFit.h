#pragma once

// Qt
#include <QObject>

class QWidget;

namespace zel::ui {

// A window manager cuts a title wider than its window ("Velmor...ettings").
// A dialog is widened as it is shown (and when its title changes while
// shown) so that its title fits in the font in use, beside the title bar's
// icon and buttons. A size the user saved wins: a window carrying the
// property below keeps its width.

// Set (true) on a window whose size came from a saved placement.
inline constexpr const char* kSavedSizeProperty = "savedSize";

// The width a window needs for its title: the title's advance in the
// title font plus room for the title bar's icon and buttons. 0 for an
// empty title.
int TitleFitWidth(const QWidget* window);

// Widens `window` to TitleFitWidth unless it is wide enough already or its
// size was saved; a fixed width grows with it. True when it widened.
bool FitWindowToTitle(QWidget* window);

// The application-wide filter that fits every dialog window as it is
// shown. Install once on the application object.
class TitleFitFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one TitleFitFilter on the running application (again: no-op).
void installTitleFit();

} // namespace zel::ui
