// The cell classes the grid library brings, made known to the factory even
// when nothing in a program names them.
#include "controls/grid/TableCell.h"
#include "controls/grid/TableBtnCell.h"
#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableTreeCell.h"

void RegisterBuiltInCellClasses()
{
    RegisterCellClass(CTableCell::classInfo());
    RegisterCellClass(CTableDefaultCell::classInfo());
    RegisterCellClass(CTableCellCheck::classInfo());
    RegisterCellClass(CTableCellProgress::classInfo());
    RegisterCellClass(CTableBtnCellBase::classInfo());
    RegisterCellClass(CTableBtnCell::classInfo());
    RegisterCellClass(CTableTreeCellBase::classInfo());
    RegisterCellClass(CTableTreeCell::classInfo());
    RegisterCellClass(CTableTreeBtnCell::classInfo());
}
