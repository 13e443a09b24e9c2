/*
 * Decides whether the print wizard's first page may be left, stopping at the first value that
 * fails with either a message or a field to focus, and formats the page's lengths.
 */
#include "ui/printing/PrintPages.h"

// Local
#include "ui/printing/IndexLayout.h"

namespace zel::print {

Page1Check checkPage1(const Page1Values& v, int pageWidth, double ppm)
{
    Page1Check c;
    c.ok = false;
    if (v.printerName.isEmpty() && !v.toFile) {
        c.message = QStringLiteral("Please specify printer");
        return c;
    }
    const int width = v.width.ToPrinterPixels(ppm);
    if (width <= 0) {
        c.focus = Page1Field::Width;
        return c;
    }
    if (v.height.ToPrinterPixels(ppm) <= 0) {
        c.focus = Page1Field::Height;
        return c;
    }
    // The width is above 0 by now. A page 4960 pixels wide takes 4 boxes of 1200, so 5 columns
    // fail further down; a box of 5000 gives 0 and fails here.
    const int fit = fittingColumns(pageWidth, width);
    if (fit == 0) {
        c.message = QStringLiteral("With this thumbnail width you can't place thumbnail on page");
        return c;
    }
    if (v.columns < 1) {
        c.focus = Page1Field::Columns;
        return c;
    }
    if (v.columns > fit) {
        c.message = QStringLiteral("Selected thumbnail size allows to print only %1 columns per page.").arg(fit);
        return c;
    }
    if (v.spacing.m_value < 0) {
        c.focus = Page1Field::Spacing;
        return c;
    }
    c.ok = true;
    return c;
}

QString lengthText(const CLengthValue& length, int unit, double ppm)
{
    return QString::asprintf("%.1f", length.ConvertTo(unit, ppm));
}

} // namespace zel::print
