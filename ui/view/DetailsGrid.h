#pragma once

// Local
#include "controls/grid/TableCtrl.h"

// System
#include <functional>

class CThumbItem;

// The cell of the details grid's name column: while it is edited its text is
// the base name alone, and the kept extension is put back at the end.
class CNameGridCell : public CTableCell
{
    ZEL_DECLARE_CELL(CNameGridCell)
public:
    bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key) override;
    void OnEndEdit() override;
    // The file took this name: the edit ends showing it as it is (a typed
    // name may already end with the extension).
    void Renamed(const QString& fileName) { m_renamedTo = fileName; }

    QString m_baseName;
    QString m_extension;
    QString m_renamedTo;
};

// The details grid (control 10003): one row per item of the shown list, the
// item pointer as the data of columns 1 to 4. Only the name (column 0) of a
// data row is edited, and only by the in-place editor: a paste, a cut or a
// dropped text would rename files in bulk, so they change nothing here.
class CReportGrid : public CTableCtrl
{
    Q_OBJECT
public:
    explicit CReportGrid(QWidget* parent = nullptr);

    void OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar) override;
    void CutSelectedText() override {}
    bool PasteClipboardText(const CCellPos&, const QMimeData*, bool) override { return false; }
    bool IsCommandEnabled(int command) const override;

    // The item of a data row (column 2's data), null for other rows.
    CThumbItem* ItemOfRow(int row) const;
    // The data row that shows an item, -1 when none does.
    int RowOfItem(const CThumbItem* item) const;
    // The data rows whose column 2 is selected, top to bottom.
    std::vector<int> SelectedRows() const;
    // The one selected data row; -1 when none or several are.
    int SelectedRow() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The details sort: numeric columns by the rows' items, the others by text.
int CompareDetailsRows(const CTableCtrl& grid, LPARAM cell1, LPARAM cell2);

namespace zel::view {

// Opens an image: with a viewer program it gets the path as its one
// argument (no shell); without one the file opens through the desktop.
// When neither shows it, a message over `parent` says so and where a viewer
// is chosen; false then. Tests replace the two launchers.
bool openImage(const QString& viewer, const QString& path, QWidget* parent);
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
using UrlOpener = std::function<bool(const QString& path)>;
void setImageOpeners(ProgramLauncher launcher, UrlOpener opener);

} // namespace zel::view
