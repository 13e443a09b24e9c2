#pragma once

// Qt
#include <QString>

// The default printer and the lengths of the printed index sheets.

// The name of the default printer; empty when there is none.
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
    // The value in another unit, through the default printer's pixels per
    // millimetre.
    double ConvertTo(int unit) const;
    // The same with a given resolution, for callers that print elsewhere.
    double ConvertTo(int unit, double pixelsPerMillimetre) const;

    static int unitFromName(const QString& name);
    // The default printer's vertical pixels per millimetre; without a printer,
    // that of Qt's high-resolution PDF output, so lengths stay finite.
    static double printerPixelsPerMillimetre();

    double m_value = 0;
    int m_unit = Pixel;
};
