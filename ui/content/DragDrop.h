#pragma once

// Local
#include "ui/content/ThumbLists.h"

// Qt
#include <QPoint>
#include <QStringList>

// System
#include <memory>
#include <vector>

class CZELDB;
class QMimeData;

// Reordering a gallery by dragging its images inside the main view, without
// widgets: the drag's data, what a drop may do, the drop groups with the
// reorder, the drag threshold and the automatic scroll.
namespace zel::content {

// The view's own format: its presence (4 zero bytes) marks the drag as ours.
inline constexpr const char* kDragFormat = "ZEL-E01D7C12-FA70-407c-93B4-4726FA147882";

// The drag's data: the private block and the paths as a URI list.
std::unique_ptr<QMimeData> MakeDragData(const QStringList& paths);
// Both formats are offered: a drag of the view itself.
bool IsOwnDrag(const QMimeData* data);

// A drag starts when the left button is held in a gallery, the mouse moved
// more than 10 pixels (squared distance above 100) and the item under it is
// selected.
bool DragStarts(bool leftHeld, int contentKind, QPoint down, QPoint now, bool itemSelected);

// The drop groups in list order: selected 1, unselected before the target 0,
// the target and the unselected after it 2; at the end every unselected 0.
std::vector<int> DropGroups(const ThumbItems& items, int target, bool atEnd);
// Stable sort by the groups, then the gallery's order written as sequence
// numbers 1, 2, 3, ... (`db` may be null).
bool ReorderByDropGroups(ThumbItems& items, const std::vector<int>& groups, CZELDB* db, int galleryId);

// The automatic scroll while the button is held (timer 1): steps of 10 that
// grow by 10 while the cursor stays above or below the window.
class AutoScroll
{
public:
    void reset() { m_up = m_down = 10; }
    // The new vertical position for a cursor y (view coordinates), the view's
    // height, the position and its maximum.
    int step(int cursorY, int viewHeight, int position, int maximum);
    int upStep() const { return m_up; }
    int downStep() const { return m_down; }

private:
    int m_up = 10;
    int m_down = 10;
};

} // namespace zel::content
