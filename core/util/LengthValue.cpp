#include "core/util/Printing.h"

// System
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

// The lengths' own arithmetic, apart from the printer queries so that code
// without Qt's printing can read and convert them.

namespace {
// Pixels in one unit for a resolution of p pixels per millimetre.
double unitPixels(int unit, double p)
{
    switch (unit) {
    case CLengthValue::Inch:
        return 25.4 * p;
    case CLengthValue::Millimetre:
        return p;
    case CLengthValue::Centimetre:
        return 10 * p;
    default:
        return 1;
    }
}
} // namespace

CLengthValue::CLengthValue(double value, const QString& unitName)
    : m_value(value), m_unit(unitFromName(unitName))
{
}

int CLengthValue::unitFromName(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("inch") || n == QLatin1String("inches"))
        return Inch;
    if (n == QLatin1String("mm") || n == QLatin1String("millimetre"))
        return Millimetre;
    if (n == QLatin1String("cm") || n == QLatin1String("centimetre"))
        return Centimetre;
    return Pixel;
}

QString CLengthValue::unitKey(int unit)
{
    switch (unit) {
    case Inch:
        return QStringLiteral("inch");
    case Millimetre:
        return QStringLiteral("mm");
    case Centimetre:
        return QStringLiteral("cm");
    default:
        return QStringLiteral("pix");
    }
}

int CLengthValue::ToPrinterPixels(double pixelsPerMillimetre) const
{
    return int(std::lround(ConvertTo(Pixel, pixelsPerMillimetre)));
}

void CLengthValue::SetText(const QString& text, int unit)
{
    // The sheets' texts always use '.', whatever the user's locale says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray bytes = text.toLatin1();
    m_value = strtod_l(bytes.constData(), nullptr, cLocale);
    m_unit = unit;
}

double CLengthValue::ConvertTo(int unit, double pixelsPerMillimetre) const
{
    if (unit == m_unit)
        return m_value;
    const double pixels = m_value * unitPixels(m_unit, pixelsPerMillimetre);
    return pixels / unitPixels(unit, pixelsPerMillimetre);
}
