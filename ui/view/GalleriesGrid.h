#pragma once

// Local
#include "controls/grid/TableCtrl.h"

// Qt
#include <QStringList>

// System
#include <functional>

class CZELDB;

// The galleries grid (control 10004): one row per gallery, the gallery id as
// the data of columns 0 to 2 and the numbers of columns 3 to 5 as theirs.
// Nothing in it is edited: an edited name would be shown but never stored.
// A drag carries the selected galleries' folders, to be copied only.
class CGalleriesGrid : public CTableCtrl
{
    Q_OBJECT
public:
    explicit CGalleriesGrid(QWidget* parent = nullptr);

    CZELDB* m_pDB = nullptr;

    // Data rows whose name cell is selected, within the selected range, from
    // the first to the last.
    std::vector<int> SelectedRows() const;
    // The selected galleries' folders.
    QStringList SelectedFolders() const;

    std::unique_ptr<QMimeData> CreateDragData() override;
    Qt::DropAction ExecDrag(std::unique_ptr<QMimeData> data) override;
};

// The galleries sort: name and status by text, the date by the galleries'
// creation times, the numbers by value.
int CompareGalleryRows(const CGalleriesGrid& grid, LPARAM cell1, LPARAM cell2);

namespace zel::view {

// Runs a drag of galleries from the view (copy only); tests replace it.
using GalleryDragRunner = std::function<Qt::DropAction(QWidget* source, std::unique_ptr<QMimeData> data)>;
void setGalleryDragRunner(GalleryDragRunner runner);
Qt::DropAction runGalleryDrag(QWidget* source, std::unique_ptr<QMimeData> data);

} // namespace zel::view
