/*
 * Turns colours into luminances, compares two of them as a ratio, and keeps a wanted colour only
 * if that ratio reaches the caller's threshold. Text and marks share the same choice and differ in
 * the threshold alone. An invalid wanted colour goes straight to black or white.
 */
#include "core/ui/Contrast.h"

// System
#include <algorithm>
#include <cmath>

namespace zel::ui {

namespace {

double luminance(const QColor& c)
{
    // Undoes the sRGB curve, as luminance adds up only in linear light: a channel of 128 gives
    // about 0.22, not 0.5.
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor contrastingColour(const QColor& background, const QColor& wanted, double least)
{
    if (wanted.isValid() && contrastRatio(wanted, background) >= least)
        return wanted;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColour(const QColor& background, const QColor& wanted)
{
    return contrastingColour(background, wanted, kReadableTextContrast);
}

QColor readableTextColour(const QColor& darkest, const QColor& lightest, const QColor& wanted)
{
    // Judges a colour by its weaker end. From black to white, both fallbacks score 1, so the
    // result can stay below the threshold.
    const auto worst = [&](const QColor& c) { return std::min(contrastRatio(c, darkest), contrastRatio(c, lightest)); };
    if (wanted.isValid() && worst(wanted) >= kReadableTextContrast)
        return wanted;
    const QColor black(Qt::black), white(Qt::white);
    return worst(black) >= worst(white) ? black : white;
}

QColor visibleMarkColour(const QColor& background, const QColor& wanted)
{
    return contrastingColour(background, wanted, kVisibleMarkContrast);
}

} // namespace zel::ui
