#pragma once

// Qt
#include <QString>

// System
#include <memory>

class QPrinter;

// The application's printer and the lengths of the printed index sheets.

namespace zel::print {
// The application's one printer (high resolution), made for the default
// printer at first use. Print Setup changes it in place; lengths and the
// printer name are read from it.
QPrinter& applicationPrinter();
// Replaces it (tests install a PDF target) with the name it goes by when the
// printer itself has none, as a PDF printer hasn't. Null drops it, so the
// next use makes the default one again.
void installPrinter(std::unique_ptr<QPrinter> printer, const QString& name = QString());
} // namespace zel::print

// The name of the application's printer; empty when there is none.
QString GetDefaultPrinterName();

// A margin or size of the printed index sheets.
class CLengthValue
{
public:
    enum Unit : int { Pixel = 0, Inch = 1, Millimetre = 2, Centimetre = 3 };

    CLengthValue() = default;
    CLengthValue(double value, int unit) : m_value(value), m_unit(unit) {}
    // The unit from its name, ignoring case: "pixel", "pixels", "pix", "inch",
    // "inches", "mm", "millimetre", "cm", "centimetre"; anything else is pixels.
    CLengthValue(double value, const QString& unitName);

    // The value is the number the text begins with (0 when none).
    void SetText(const QString& text, int unit);
    // The value in another unit, through the application printer's pixels
    // per millimetre.
    double ConvertTo(int unit) const;
    // The same with a given resolution, for callers that print elsewhere.
    double ConvertTo(int unit, double pixelsPerMillimetre) const;

    // The value in whole printer pixels, rounded to the nearest: page 1's
    // checks and the printed sheets use this one rounding.
    int ToPrinterPixels(double pixelsPerMillimetre) const;

    static int unitFromName(const QString& name);
    // The name the settings store: "pix", "inch", "mm" or "cm".
    static QString unitKey(int unit);
    // The application printer's vertical pixels per millimetre (its height
    // in pixels over its height in millimetres); when that reads nothing,
    // its resolution, so lengths stay finite.
    static double printerPixelsPerMillimetre();

    double m_value = 0;
    int m_unit = Pixel;
};
