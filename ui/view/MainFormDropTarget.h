#pragma once

// Qt
#include <QPoint>

class CMainForm;
class QMimeData;

// The main view's drop target: only the view's own drags (its private format
// with the path list) are taken, and only over a drop place of a gallery.
// Points are in the view's viewport.
class CMainFormDropTarget
{
public:
    explicit CMainFormDropTarget(CMainForm& view) : m_view(view) {}

    // True when the drag may go on (a drag of the view itself).
    bool OnDragEnter(const QMimeData* data);
    // True when a drop here would reorder.
    bool OnDragOver(const QMimeData* data, QPoint point);
    void OnDragLeave() {}
    bool OnDrop(const QMimeData* data, QPoint point);
    // The path list to CMainForm::DropFiles; false when there is none.
    bool Read_Drop_Data(const QMimeData* data, QPoint point);

private:
    CMainForm& m_view;
};
