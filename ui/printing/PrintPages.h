#pragma once

// Local
#include "core/util/Printing.h"

// Qt
#include <QString>

// The values and the leaving checks of the print wizard's first page,
// without its widgets.
namespace zel::print {

struct Page1Values
{
    QString printerName;
    int units = CLengthValue::Pixel;
    CLengthValue width;
    CLengthValue height;
    CLengthValue spacing;
    int columns = 1;
    bool toFile = false; // a PDF file takes the place of the printer
};

enum class Page1Field { None, Width, Height, Columns, Spacing };

// A failed check shows a message (error icon) or focuses a field and beeps.
struct Page1Check
{
    bool ok = true;
    QString message;
    Page1Field focus = Page1Field::None;
};

// The checks in their order, for a printer `pageWidth` pixels wide with
// `pixelsPerMillimetre`.
Page1Check checkPage1(const Page1Values& values, int pageWidth, double pixelsPerMillimetre);

// A length as the page shows it in a unit: "%.1f", always with '.'.
QString lengthText(const CLengthValue& length, int unit, double pixelsPerMillimetre);

} // namespace zel::print
