// The cell classes the grid library brings, made known to the factory even
// when nothing in a program names them.
#include "controls/grid/TableCell.h"

void RegisterBuiltInCellClasses()
{
    RegisterCellClass(CTableCell::classInfo());
    RegisterCellClass(CTableDefaultCell::classInfo());
}
