/*
 * Holds the application's one printer and derives from it the resolution for conversions that are
 * given none. The printer is made at first request or handed in through installPrinter, and both
 * ways arrange its release at application shutdown. Asking for the printer's name can therefore
 * create it.
 */
#include "core/util/Printing.h"

// Qt
#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>

// System
#include <memory>

namespace {
struct Target
{
    std::unique_ptr<QPrinter> printer;
    QString name;
};

Target& target()
{
    static Target t;
    return t;
}

// The printer goes with the application object, not at static destruction,
// when Qt's print plugins are already gone.
void dropWithApplication()
{
    static bool registered = false;
    // Without an application object the flag stays false, so a later call can still register the
    // release.
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine([] { target().printer.reset(); });
        registered = true;
    }
}
} // namespace

namespace zel::print {
QPrinter& applicationPrinter()
{
    Target& t = target();
    if (!t.printer) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        t.printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                  : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        t.name.clear();
        dropWithApplication();
    }
    return *t.printer;
}

void installPrinter(std::unique_ptr<QPrinter> printer, const QString& name)
{
    target().printer = std::move(printer);
    target().name = name;
    dropWithApplication();
}
} // namespace zel::print

QString GetDefaultPrinterName()
{
    QPrinter& printer = zel::print::applicationPrinter();
    const QString name = printer.printerName();
    return name.isEmpty() ? target().name : name;
}

double CLengthValue::ConvertTo(int unit) const
{
    // A value already in the wanted unit returns before any printer is created.
    if (unit == m_unit)
        return m_value;
    return ConvertTo(unit, printerPixelsPerMillimetre());
}

double CLengthValue::printerPixelsPerMillimetre()
{
    const QPrinter& printer = zel::print::applicationPrinter();
    const int height = printer.height(); // device pixels
    const int heightMm = printer.heightMM();
    if (height > 0 && heightMm > 0)
        return double(height) / heightMm;
    // Resolution counts dots per inch, and an inch is 25.4 mm: 600 gives about 23.6 pixels per
    // millimetre.
    return printer.resolution() / 25.4;
}
