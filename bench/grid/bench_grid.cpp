// Painting one screen and scrolling one page of large grids. The goals:
// each under 5 ms, and the frame time (a page up from the bottom and its
// paint) of a 1,000,000-row grid within 1.2x of a 1,000-row one.
#include "bench/GoalReporter.h"
#include "controls/grid/TableCtrl.h"

// Qt
#include <QApplication>
#include <QImage>
#include <QPainter>

// System
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr QSize kScreen(1000, 700);
constexpr int kColumns = 8;

class Owner : public QWidget, public IGridNotifyTarget
{
public:
    LRESULT OnGridNotify(NMHDR* header) override
    {
        if (header->code == GRIDN_GETDISPINFO) {
            GridItem& item = reinterpret_cast<GridDispInfo*>(header)->item;
            item.strText = QStringLiteral("Row %1 column %2").arg(item.row).arg(item.col);
        }
        return 0;
    }
};

struct Grid
{
    Owner owner;
    CTableCtrl grid{0, 0, 0, 0, &owner};
    QImage screen{kScreen, QImage::Format_RGB32};

    Grid(int rows, bool virtualMode)
    {
        grid.setFrameShape(QFrame::NoFrame);
        grid.resize(kScreen);
        owner.resize(kScreen);
        owner.show();
        grid.SetVirtualMode(virtualMode);
        grid.SetRowCount(rows);
        grid.SetColumnCount(kColumns);
        grid.SetFixedRowCount(1);
        grid.SetFixedColumnCount(1);
        if (!virtualMode)
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < kColumns; ++col)
                    grid.SetItemText(row, col, QStringLiteral("Row %1 column %2").arg(row).arg(col));
        grid.ResetScrollBars();
    }

    void paint()
    {
        QPainter painter(&screen);
        grid.OnDraw(painter, QRect(QPoint(0, 0), grid.viewport()->size()));
    }
};

void paintScreen(benchmark::State& state, bool virtualMode)
{
    Grid g(static_cast<int>(state.range(0)), virtualMode);
    for (auto _ : state)
        g.paint();
}

void scrollPage(benchmark::State& state, bool virtualMode)
{
    Grid g(static_cast<int>(state.range(0)), virtualMode);
    // Pages up from the end, where finding the top row walks the most rows.
    g.grid.OnVScroll(SB_BOTTOM);
    int pages = 0;
    for (auto _ : state) {
        if (++pages == 50) {
            g.grid.OnVScroll(SB_BOTTOM);
            pages = 0;
        }
        g.grid.OnVScroll(SB_PAGEUP);
        g.paint();
    }
}

void BM_PaintScreenVirtual(benchmark::State& state) { paintScreen(state, true); }
void BM_ScrollPageVirtual(benchmark::State& state) { scrollPage(state, true); }
void BM_PaintScreenStored(benchmark::State& state) { paintScreen(state, false); }
void BM_ScrollPageStored(benchmark::State& state) { scrollPage(state, false); }

} // namespace

BENCHMARK(BM_PaintScreenVirtual)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPageVirtual)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintScreenStored)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPageStored)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
static const bool kGoals = [] {
    using zel::bench::addRatioGoal;
    addRatioGoal({"grid: frame (page up and paint) at 10^6 rows / 10^3 rows", "BM_ScrollPageVirtual/1000000",
                  "BM_ScrollPageVirtual/1000", 1.2});
    addRatioGoal({"grid: one screen painted, 10^6 rows", "BM_PaintScreenVirtual/1000000", "", 5e-3});
    addRatioGoal({"grid: one page scrolled, 10^6 rows", "BM_ScrollPageVirtual/1000000", "", 5e-3});
    addRatioGoal({"grid: one screen painted, 10^4 stored rows", "BM_PaintScreenStored/10000", "", 5e-3});
    addRatioGoal({"grid: one page scrolled, 10^4 stored rows", "BM_ScrollPageStored/10000", "", 5e-3});
    return true;
}();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first paint loads fonts and fills glyph caches; keep that out of
    // whichever case happens to run first.
    Grid(100, true).paint();
    return zel::bench::runWithGoals(&argc, argv);
}
