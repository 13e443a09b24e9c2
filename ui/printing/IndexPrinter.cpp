/*
 * Prints a list of image files as index sheets: a header band, a grid of captioned thumbnails and
 * a footer band on each page. PrintIndex works out one layout for the whole run, then fills page
 * after page on the job's device, asking the progress object for a cancel before each file. The
 * image for a cell comes from loadCellImage, which tries the thumbnail store before it decodes the
 * file. Bands and cells share one painter, so the font and pen are set again before the cells of
 * every page.
 */
#include "ui/printing/IndexPrinter.h"

// Local
#include "controls/draw/Colors.h"
#include "controls/draw/Draw.h"
#include "core/util/Files.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QFileInfo>
#include <QPainter>

namespace zel::print {

namespace {
// DT_NOPREFIX prints an '&' in a file name as it stands; DT_BOTTOM takes effect only together with
// DT_SINGLELINE.
constexpr std::uint32_t TextFormat = DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself: left 10 and width 100 give 110 here, not 109.
RECT toRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// 7016 pixels over 297 mm give about 23.6. A device that reports no height falls back to its DPI,
// where 600 / 25.4 gives the same.
double pixelsPerMillimetre(QPaintDevice* device)
{
    const int height = device->height();
    const int heightMm = device->heightMM();
    if (height > 0 && heightMm > 0)
        return double(height) / heightMm;
    return device->logicalDpiY() / 25.4;
}

void drawBand(QPainter& painter, const QRect& band, const QString& text, const QFont& font, std::uint32_t colour)
{
    painter.setFont(font);
    painter.setPen(zel::draw::toQColor(colour));
    zel::draw::drawText(painter, toRect(band), text, TextFormat);
}

void drawCell(QPainter& painter, const IndexLayout& layout, const QRect& cell, const IndexSource& source,
              const QString& path)
{
    CellImage image;
    const bool readable = loadCellImage(source, path, layout.box, image);
    if (readable && !image.image.isNull())
        painter.drawImage(imageRect(layout.imageBox(cell), image.image.size()), image.image);
    zel::draw::drawText(painter, toRect(layout.captionLine(cell, 0)), QFileInfo(path).fileName(), TextFormat);
    if (!readable)
        return; // an unreadable file keeps its box blank and its name only
    time_t time = 0;
    quint32 size = 0;
    GetFileTimeAndSize(path, time, size);
    zel::draw::drawText(painter, toRect(layout.captionLine(cell, 1)),
                        captionProperties(image.width, image.height, image.bitsPerPixel, size), TextFormat);
}
} // namespace

QString resultMessage(PrintResult result)
{
    switch (result) {
    case PrintResult::NoPrinter:
        return QStringLiteral("Please install your printer.");
    case PrintResult::StartFailed:
    case PrintResult::Failed:
        return QStringLiteral("Failure to print Folder Index. Contact Velmora support.");
    default:
        return QString();
    }
}

// Lengths and text heights are all taken in this device's pixels, so a layout holds only for the
// device it was made for.
IndexLayout layoutFor(const PrintSettings& s, QPaintDevice* device)
{
    const double ppm = pixelsPerMillimetre(device);
    LayoutInput in;
    in.page = QSize(device->width(), device->height());
    in.spacing = s.LineSpacing.ToPrinterPixels(ppm);
    in.headerHeight = textHeight(printFont(s.HeaderFont), device);
    in.footerHeight = textHeight(printFont(s.FooterFont), device);
    in.captionHeight = textHeight(printFont(s.TNFont), device);
    in.box = QSize(s.TNWidth.ToPrinterPixels(ppm), s.TNHeight.ToPrinterPixels(ppm));
    in.columns = s.TNColumns;
    return makeLayout(in);
}

bool loadCellImage(const IndexSource& source, const QString& path, QSize box, CellImage& cell)
{
    // The fitted size comes from the header alone, so each image is decoded
    // at most once, and not at all when the store holds it large enough.
    zel::imaging::FileInfo info;
    if (zel::imaging::readFileInfo(path, info) != zel::imaging::Success || info.width <= 0 || info.height <= 0)
        return false;
    cell.width = info.width;
    cell.height = info.height;
    cell.bitsPerPixel = info.bitsPerPixel;
    // A 4000x3000 file in a 400x400 box gives 400x300; a 200x100 file stays 200x100.
    const QSize fitted = fittedSize(QSize(info.width, info.height), box);
    const auto method = zel::imaging::resizeMethodFromSetting(source.resizeParam);
    QImage image;
    // The store's image is measured again here, and one too small in either direction counts as
    // not stored.
    const bool stored = source.thumbnail && source.thumbnail(path, fitted, image) && !image.isNull()
                        && image.width() >= fitted.width() && image.height() >= fitted.height();
    if (!stored) {
        image = QImage();
        if (zel::imaging::loadImageAtLeast(path, fitted, image) != zel::imaging::Success || image.isNull())
            return true; // the header read, the pixels didn't: a blank box with both lines
    }
    // The fitted size already has the image's proportions, so the aspect ratio can be ignored.
    // Qt's scaling steps in when resize fails.
    if (image.size() != fitted && zel::imaging::resize(image, fitted, method) != zel::imaging::Success)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    cell.image = image;
    return true;
}

PrintResult PrintIndex(const PrintSettings& settings, const IndexSource& source, IPrintJob& job,
                       IPrintProgress* progress)
{
    if (job.printerName().isEmpty() || !job.device())
        return PrintResult::NoPrinter;
    // An empty list starts no job: a begun painter would put out a blank sheet.
    if (source.files.isEmpty())
        return PrintResult::Empty;
    QPaintDevice* device = job.device();
    const IndexLayout layout = layoutFor(settings, device);
    const QFont headerFont = printFont(settings.HeaderFont);
    const QFont footerFont = printFont(settings.FooterFont);
    const QFont captionFont = printFont(settings.TNFont);

    job.setDocName(QStringLiteral("ZEL Printing"));
    QPainter painter;
    if (!painter.begin(device)) {
        // The progress has not started yet, so only the job needs cleaning up.
        job.abort();
        return PrintResult::StartFailed;
    }
    if (progress)
        progress->start(int(source.files.size()));
    bool cancelled = false;
    bool failed = false;
    int page = 0;
    qsizetype next = 0;
    while (next < source.files.size() && !cancelled) {
        // The painter's begin has already opened the first page, so a break comes only before
        // later ones: 25 files at 12 a page need two.
        if (page > 0 && !job.newPage(painter)) {
            failed = true;
            break;
        }
        ++page;
        drawBand(painter, layout.header, ExpandHeaderCodes(settings.Header, source.name, page), headerFont,
                 settings.HeaderColor);
        // The header band left its own font and colour in the painter, and drawCell sets none.
        painter.setFont(captionFont);
        painter.setPen(zel::draw::toQColor(settings.TNColor));
        // The index moves on only in this loop, so filesPerPage must be at least 1 for the outer
        // loop to end.
        for (int i = 0; i < layout.filesPerPage && next < source.files.size(); ++i) {
            if (progress && progress->cancelled()) {
                cancelled = true;
                break;
            }
            const QString& path = source.files[next++];
            if (progress)
                progress->showFile(QFileInfo(path).fileName());
            drawCell(painter, layout, layout.cell(i), source, path);
            if (progress)
                progress->step();
        }
        // A cancelled page still gets its footer.
        drawBand(painter, layout.footer, ExpandHeaderCodes(settings.Footer, source.name, page), footerFont,
                 settings.FooterColor);
        // Catches a cancel that came in with the page's last step, before another page is begun.
        if (progress && progress->cancelled())
            cancelled = true;
    }
    // The end sends the last page: a job that fails there is not printed.
    if (painter.isActive() && !painter.end())
        failed = true;
    if (progress)
        progress->finish();
    // The painter has been ended by now, as abort requires. A failure outranks a cancel.
    if (failed || cancelled) {
        job.abort();
        return failed ? PrintResult::Failed : PrintResult::Cancelled;
    }
    return PrintResult::Printed;
}

} // namespace zel::print
