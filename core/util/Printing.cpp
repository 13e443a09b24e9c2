#include "core/util/Printing.h"

// Qt
#include <QPrinter>
#include <QPrinterInfo>

// System
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>

namespace {
// Pixels in one unit for a resolution of p pixels per millimetre.
double pixelsPerUnit(int unit, double p)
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

QString GetDefaultPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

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

void CLengthValue::SetText(const QString& text, int unit)
{
    // The sheets' texts always use '.', whatever the user's locale says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray bytes = text.toLatin1();
    m_value = strtod_l(bytes.constData(), nullptr, cLocale);
    m_unit = unit;
}

double CLengthValue::ConvertTo(int unit) const
{
    if (unit == m_unit)
        return m_value;
    return ConvertTo(unit, printerPixelsPerMillimetre());
}

double CLengthValue::ConvertTo(int unit, double pixelsPerMillimetre) const
{
    if (unit == m_unit)
        return m_value;
    const double pixels = m_value * pixelsPerUnit(m_unit, pixelsPerMillimetre);
    return pixels / pixelsPerUnit(unit, pixelsPerMillimetre);
}

double CLengthValue::printerPixelsPerMillimetre()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    const auto printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                       : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    const int height = printer->height(); // device pixels
    const int heightMm = printer->heightMM();
    if (height > 0 && heightMm > 0)
        return double(height) / heightMm;
    return printer->resolution() / 25.4;
}
