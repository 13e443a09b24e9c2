#pragma once

// Local
#include "app/PrintSettings.h"
#include "ui/printing/IndexLayout.h"

// Qt
#include <QImage>
#include <QString>
#include <QStringList>

// System
#include <functional>

class QPaintDevice;
class QPainter;

namespace zel::print {

// Where a sheet goes: the printer behind a device. The printing starts the
// job with QPainter::begin on the device.
class IPrintJob
{
public:
    virtual ~IPrintJob() = default;
    // Empty when there is no printer.
    virtual QString printerName() const = 0;
    // The first page's device; every page has its size and resolution.
    virtual QPaintDevice* device() = 0;
    // Moves the active painter on to a fresh page.
    virtual bool newPage(QPainter& painter) = 0;
    virtual void setDocName(const QString& name) = 0;
    // Drops the job after a failed start or a cancel (a file target deletes
    // its partial output). Called with no painter active.
    virtual void abort() = 0;
};

// The progress window of a print run.
class IPrintProgress
{
public:
    virtual ~IPrintProgress() = default;
    virtual void start(int files) = 0;
    // Before each file.
    virtual void showFile(const QString& name) = 0;
    // After each file; lets waiting events through.
    virtual void step() = 0;
    virtual bool cancelled() const = 0;
    virtual void finish() = 0;
};

// What to print: the folder's or gallery's name and every file's full path,
// in the view's order.
struct IndexSource
{
    QString name;
    QStringList files;
    // The stored thumbnail of a file when the store holds one at least
    // `atLeast` in both directions (a copy); null: no store.
    std::function<bool(const QString& path, QSize atLeast, QImage& image)> thumbnail;
    int resizeParam = 0; // the ResizeParam setting
};

// Failed: the job started but a page break or its end failed; it is aborted.
enum class PrintResult { Printed, Empty, NoPrinter, StartFailed, Failed, Cancelled };

// The message a result shows; empty for none.
QString resultMessage(PrintResult result);

// The layout the settings give on this device.
IndexLayout layoutFor(const PrintSettings& settings, QPaintDevice* device);

// Prints the index sheets of the source.
PrintResult PrintIndex(const PrintSettings& settings, const IndexSource& source, IPrintJob& job,
                       IPrintProgress* progress);

// The image of one file as it goes in a box of `box` (fitted, never
// enlarged): from the store when it holds it large enough, else one decode.
// False for a file that can't be read; `info` then stays empty.
struct CellImage
{
    QImage image;
    int width = 0; // the file's own size and depth
    int height = 0;
    int bitsPerPixel = 0;
};
bool loadCellImage(const IndexSource& source, const QString& path, QSize box, CellImage& cell);

} // namespace zel::print
