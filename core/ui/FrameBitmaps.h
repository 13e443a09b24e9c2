#pragma once

// Qt
#include <QPixmap>

namespace zel::ui::detail {
// The main window's pictures (tool bar strips 434-436, order pictures 477
// and 485); null for any other number.
QPixmap drawFrameBitmap(int id);
} // namespace zel::ui::detail
