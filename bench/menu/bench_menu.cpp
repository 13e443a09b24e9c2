// Painting a 30-item pop-up menu with and without images. The goal: with
// images at most twice the time without (compare the /1 and /0 lines);
// image variants are made when an image is added, never while painting.
#include "bench/GoalReporter.h"
#include "controls/menus/DrawnMenu.h"

// Qt
#include <QImage>
#include <QPainter>

namespace {

constexpr int kItems = 30;

QImage icon(int i)
{
    QImage img(CDrawnMenu::kImageWidth, CDrawnMenu::kImageHeight, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(QColor::fromHsv((i * 37) % 360, 200, 200));
    p.drawEllipse(1, 1, 13, 12);
    return img;
}

void paintMenu(benchmark::State& state)
{
    const bool images = state.range(0) != 0;
    CDrawnMenu::ClearSharedImages();
    CDrawnMenu menu;
    for (int i = 0; i < kItems; ++i) {
        const int id = 1000 + i;
        if (images)
            CDrawnMenu::AddSharedImage({icon(i)}, 0, id);
        const unsigned flags = (i % 7 == 3) ? unsigned(MF_GRAYED) : (i % 5 == 2) ? unsigned(MF_CHECKED) : 0u;
        menu.AppendItem(QStringLiteral("Menu command %1\tCtrl+%2").arg(i).arg(i % 10), flags, id);
        if (i % 10 == 9)
            menu.AppendItem(QString(), 0, 0);
    }
    menu.resize(menu.sizeHint());
    menu.setActiveAction(menu.actions().at(4));
    QImage target(menu.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        menu.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

} // namespace

BENCHMARK(paintMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
static const bool kGoals = zel::bench::addRatioGoal({"menu: 30 items painted with images / without", "paintMenu/1",
                                                     "paintMenu/0", 2});
