#pragma once

// Qt
#include <QPixmap>

namespace zel::ui::detail {
// The main window's pictures (tool bar strips 434-436, order pictures 477
// and 485); null for any other number.
QPixmap drawFrameBitmap(int id);
// The left panel's pictures: the tab strip 140, the gallery icon 415 and
// the galleries list's row backgrounds 454 (normal) and 455 (selected);
// null for any other number.
QPixmap drawPanelBitmap(int id);
// The program's window icon, `size` pixels square: a framed photograph.
QPixmap drawApplicationIcon(int size);
} // namespace zel::ui::detail
