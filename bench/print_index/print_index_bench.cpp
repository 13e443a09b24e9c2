// Usage: print_index_bench <corpus folder> <work folder>
//
// A 1,000-image gallery (names linked to the corpus files in turn) with its
// thumbnails held as a warm store would hold them, 6 columns at the default
// box, printed to a PDF target. Goals, each a ratio in this run: within 1.3x
// of a bare loop drawing the same thumbnails and captions at the same
// rectangles on the same target; pages per second for 1,000 images within
// 20% of 100 images.

#include "bench/BenchResult.h"
#include "controls/draw/Draw.h"
#include "core/util/Printing.h"
#include "platform/imaging/Imaging.h"
#include "ui/printing/IndexPrinter.h"
#include "ui/printing/PrintSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPrinter>

#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace zel::print;

namespace {

QStringList linkFiles(const QStringList& corpus, const QString& folder, int n)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString target = folder + QStringLiteral("/img%1.jpg").arg(i, 6, 10, QChar('0'));
        const QString source = corpus[i % corpus.size()];
        if (!QFile::exists(target) &&
            ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(source, target);
        paths << target;
    }
    return paths;
}

std::unique_ptr<QPrinter> target(const QString& file)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(300);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setOutputFileName(file);
    return printer;
}

// The same drawing without the printing's own work: every rectangle from the
// same layout, every image size and caption known beforehand; the thumbnail
// is taken from the store and reduced with the same method.
double bareLoop(const PrintSettings& s, const IndexSource& source, const QString& file)
{
    auto printer = target(file);
    const IndexLayout layout = layoutFor(s, printer.get());
    std::vector<QSize> sizes;
    QStringList names, captions;
    for (const QString& path : source.files) {
        zel::imaging::FileInfo info;
        zel::imaging::readFileInfo(path, info);
        sizes.push_back(fittedSize(QSize(info.width, info.height), layout.box));
        names << QFileInfo(path).fileName();
        captions << captionProperties(info.width, info.height, info.bitsPerPixel, quint32(QFileInfo(path).size()));
    }
    const auto method = zel::imaging::resizeMethodFromSetting(source.resizeParam);
    QElapsedTimer timer;
    timer.start();
    QPainter painter(printer.get());
    const auto format = DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    const auto rect = [](const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; };
    painter.setFont(printFont(s.TNFont));
    for (int i = 0; i < source.files.size(); ++i) {
        const int onPage = i % layout.filesPerPage;
        if (i > 0 && onPage == 0)
            printer->newPage();
        const QRect cell = layout.cell(onPage);
        QImage image;
        source.thumbnail(source.files[i], sizes[size_t(i)], image);
        if (image.size() != sizes[size_t(i)])
            zel::imaging::resize(image, sizes[size_t(i)], method);
        painter.drawImage(imageRect(layout.imageBox(cell), image.size()), image);
        zel::draw::drawText(painter, rect(layout.captionLine(cell, 0)), names[i], format);
        zel::draw::drawText(painter, rect(layout.captionLine(cell, 1)), captions[i], format);
    }
    painter.end();
    return timer.nsecsElapsed() / 1e9;
}

double printed(const PrintSettings& s, const IndexSource& source, const QString& file)
{
    installPrinter(target(file), QStringLiteral("PDF"));
    PrinterJob job(applicationPrinter());
    QElapsedTimer timer;
    timer.start();
    PrintIndex(s, source, job, nullptr);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: print_index_bench <corpus folder> <work folder>\n");
        return 2;
    }
    QStringList corpus;
    for (const QFileInfo& f : QDir(argv[1]).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        corpus << f.absoluteFilePath();
    if (corpus.isEmpty()) {
        std::fprintf(stderr, "print_index: no corpus in %s\n", argv[1]);
        return 1;
    }
    const QString work = QString::fromLocal8Bit(argv[2]);
    const QStringList files = linkFiles(corpus, work + QStringLiteral("/gallery"), 1000);

    // The warm store: one thumbnail per corpus file, handed out as copies.
    QHash<QString, QImage> thumbnails;
    for (const QString& path : files) {
        const QString key = QFileInfo(path).canonicalFilePath();
        if (!thumbnails.contains(key)) {
            QImage image;
            // About the size the view's stores keep, above the printed box.
            zel::imaging::loadImageScaled(path, QSize(160, 160), image);
            thumbnails.insert(key, image);
        }
    }
    QHash<QString, QString> keyOf;
    for (const QString& path : files)
        keyOf.insert(path, QFileInfo(path).canonicalFilePath());
    const auto store = [&](const QString& path, QSize, QImage& image) {
        image = thumbnails.value(keyOf.value(path));
        return !image.isNull();
    };

    PrintSettings settings;
    settings.TNColumns = 6;
    settings.Header = QStringLiteral("&N page &P");
    IndexSource big{QStringLiteral("Gallery"), files, store, 0};
    IndexSource small{QStringLiteral("Gallery"), files.mid(0, 100), store, 0};

    std::vector<double> ours, bare, ours100;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(printed(settings, big, work + QStringLiteral("/ours.pdf")));
        bare.push_back(bareLoop(settings, big, work + QStringLiteral("/bare.pdf")));
        ours100.push_back(printed(settings, small, work + QStringLiteral("/ours100.pdf")));
    }
    auto probe = target(work + QStringLiteral("/probe.pdf"));
    const IndexLayout layout = layoutFor(settings, probe.get());
    // Pages as the files fill them, so that a short last page counts in part.
    const double pages1000 = 1000.0 / layout.filesPerPage, pages100 = 100.0 / layout.filesPerPage;
    const double o = zel::bench::median(ours), b = zel::bench::median(bare), o100 = zel::bench::median(ours100);
    const double rate1000 = pages1000 / o, rate100 = pages100 / o100;
    std::printf("print_index: %.0f pages of 1,000 images in %.2f s (%.1f pages/s), bare loop %.2f s; "
                "%.0f pages of 100 in %.2f s (%.1f pages/s)\n",
                pages1000, o, rate1000, b, pages100, o100, rate100);
    zel::bench::printResult("index printing, 1,000 images", zel::bench::format("%.2f s", o),
                            "bare loop " + zel::bench::format("%.2f s", b), o / b, "<= 1.30", o / b <= 1.3);
    zel::bench::printResult("index pages/s, 1,000 vs 100 images", zel::bench::format("%.1f p/s", rate1000),
                            zel::bench::format("%.1f p/s", rate100), rate1000 / rate100, ">= 0.80",
                            rate1000 / rate100 >= 0.8);
    QDir(work).removeRecursively();
    return 0;
}
