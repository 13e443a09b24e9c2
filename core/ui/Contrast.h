#pragma once

// How far a text or a mark stands out from what is behind it, and the text
// colour to take on a background the program fixes (a colour of the
// settings, the skin or an event row) rather than the desktop. Qt Gui only,
// so every widget and the drawing logic below the widgets may use it.

// Qt
#include <QColor>

namespace zel::ui {

// Small text reads well from this contrast on; a mark (a box's edge, a tick)
// is seen from this one on.
inline constexpr double kReadableTextContrast = 4.5;
inline constexpr double kVisibleMarkContrast = 3.0;

// Contrast of two colours as the ratio of their relative luminances (1 to
// 21).
double contrastRatio(const QColor& a, const QColor& b);

// A text colour for `background`: `wanted` (as a rule the desktop's text
// colour) where it reads well there, else black or white, whichever
// contrasts more. A dark desktop's light text would vanish on a light
// background the settings give, a light desktop's dark text on a dark one.
QColor readableTextColour(const QColor& background, const QColor& wanted);

// The same for a text on a ground that shades from `darkest` to
// `lightest` (a picture): `wanted` where it reads on both, else black or
// white, whichever reads better on the worse of the two.
QColor readableTextColour(const QColor& darkest, const QColor& lightest, const QColor& wanted);

// The same for a mark, which needs less contrast than text.
QColor visibleMarkColour(const QColor& background, const QColor& wanted);

} // namespace zel::ui
