#pragma once

namespace zel::ui {

// Installs the widget side of messageBox and runModal: a QMessageBox for each
// box (a worker's box is shown on the UI thread) and QDialog::exec for each
// modal dialog. Each program that shows boxes calls it once at start; the
// layers below stay free of Qt Widgets.
void installWidgetDialogs();

} // namespace zel::ui
