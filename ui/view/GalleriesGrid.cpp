/*
 * Gives the list of galleries its selection, its drag and its sort order. The gallery id stored as
 * cell data ties these together: the selected rows yield ids, the database turns them into folder
 * paths, and the paths become the file URLs of a drag. The sort reads the same ids to compare
 * creation dates. The database pointer may be null, and then no folders are found and nothing is
 * dragged.
 */
#include "ui/view/GalleriesGrid.h"

// Local
#include "core/trace/Trace.h"
#include "store/db/CZELDB.h"
#include "ui/content/ItemSort.h"

// Qt
#include <QDrag>
#include <QMimeData>
#include <QUrl>

CGalleriesGrid::CGalleriesGrid(QWidget* parent) : CTableCtrl(1, 6, 1, 0, parent)
{
    SetEditable(false);
}

std::vector<int> CGalleriesGrid::SelectedRows() const
{
    std::vector<int> rows;
    const CCellSpan range = GetSelectedCellRange();
    if (!IsValidRange(range))
        return rows;
    // Starts below the fixed rows, so a header inside the range is not taken for a gallery: with
    // one fixed row, a range of rows 0 to 3 tests rows 1 to 3.
    for (int row = std::max(range.minRow, GetFixedRowCount()); row <= range.maxRow; ++row)
        if (IsCellSelected(row, 0))
            rows.push_back(row);
    return rows;
}

QStringList CGalleriesGrid::SelectedFolders() const
{
    QStringList folders;
    if (!m_pDB)
        return folders;
    for (int row : SelectedRows())
        folders.append(m_pDB->GetGalleryPath(int(GetItemData(row, 0))));
    return folders;
}

std::unique_ptr<QMimeData> CGalleriesGrid::CreateDragData()
{
    const QStringList folders = SelectedFolders();
    if (folders.isEmpty())
        return nullptr;
    QList<QUrl> urls;
    for (const QString& folder : folders)
        urls.append(QUrl::fromLocalFile(folder));
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

Qt::DropAction CGalleriesGrid::ExecDrag(std::unique_ptr<QMimeData> data)
{
    ZELTrace trace("Begin_Drag_Galleries_View", "DragDrop");
    const CCellSpan range = GetSelectedCellRange();
    trace.Log('I', "DoDragDrop %d galleries", range.maxRow - range.minRow + 1);
    // Reset before the drag, because QDrag::exec returns only when the drag is over.
    SetMouseMode(MOUSE_NOTHING);
    return zel::view::runGalleryDrag(this, std::move(data));
}

int CompareGalleryRows(const CGalleriesGrid& grid, LPARAM cell1, LPARAM cell2)
{
    const auto* a = reinterpret_cast<const CTableCellBase*>(cell1);
    const auto* b = reinterpret_cast<const CTableCellBase*>(cell2);
    if (!a || !b)
        return 0;
    const int column = grid.GetSortColumn();
    // An empty result means that the column is not compared by number, and the tests below decide.
    if (const std::optional<int> r = zel::content::compareGalleryNumbers(column, a->GetData(), b->GetData()))
        return *r;
    if (column == 1 && grid.m_pDB) {
        const GalleryRecord* ga = grid.m_pDB->GetGallery(int(a->GetData()));
        const GalleryRecord* gb = grid.m_pDB->GetGallery(int(b->GetData()));
        // If either id has no record the two rows count as equal.
        if (ga && gb)
            return zel::content::threeWay(ga->CreationTime, gb->CreationTime);
        return 0;
    }
    return CTableCtrl::CompareCellText(cell1, cell2, 0);
}

namespace zel::view {

namespace {

GalleryDragRunner& dragRunner()
{
    static GalleryDragRunner r;
    return r;
}

} // namespace

void setGalleryDragRunner(GalleryDragRunner runner)
{
    dragRunner() = std::move(runner);
}

Qt::DropAction runGalleryDrag(QWidget* source, std::unique_ptr<QMimeData> data)
{
    if (dragRunner())
        return dragRunner()(source, std::move(data));
    auto* drag = new QDrag(source); // deleted by Qt after exec
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace zel::view
