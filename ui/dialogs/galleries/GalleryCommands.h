#pragma once

class CZELApp;
class QWidget;

// The Galleries menu's commands over the application object: Create New
// Gallery (also the left panel's button), Create Gallery Root, Batch Gallery
// Creation, Move Galleries to New Root and Delete Gallery Root.
namespace zel::galleries {

// True when a gallery was created; with `select` it becomes current.
bool OnCreateGallery(CZELApp& app, QWidget* parent, bool select = true);
// `newRoot`: Create Gallery Root; otherwise Batch Gallery Creation.
void OnCreateRoot(CZELApp& app, QWidget* parent, bool newRoot);
// After the dialog, a moved current gallery is shown again.
void OnMoveGalleries(CZELApp& app, QWidget* parent);
// After the dialog, the galleries folder follows the current root.
void OnDeleteRoot(CZELApp& app, QWidget* parent);

} // namespace zel::galleries
