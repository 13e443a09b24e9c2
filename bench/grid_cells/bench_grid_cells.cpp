// The cost of the cell kinds. Goals: a progress-cell update within 2x a
// redraw of a text cell and within 20% between 100 and 10,000 rows
// (BM_ProgressUpdate/100 vs /10000 vs BM_TextCellRedraw); one screen of a
// tree of 20 galleries of 5,000 images within 2x the same rows without the
// tree (BM_PaintTree vs BM_PaintPlain).
#include "bench/GoalReporter.h"
#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "controls/grid/TableTreeCell.h"

// Qt
#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

// Each benchmark builds its own grid in an offscreen-sized owner window and lets pending events
// run before the timed loop. The two update benchmarks change cell (5, 3) and pump the event loop,
// so a step includes the repaint it causes. The two paint benchmarks scroll to the same row and
// draw the whole viewport into an image, with no event loop. The goals at the end compare the
// results by benchmark name.
constexpr QSize kScreen(1000, 700);

struct Grid
{
    // Declared before the grid, so it is destroyed after it and never deletes this member as its
    // child.
    QWidget owner;
    CTableCtrl grid{0, 0, 0, 0, &owner};

    explicit Grid(int rows)
    {
        grid.setFrameShape(QFrame::NoFrame);
        owner.resize(kScreen);
        grid.resize(kScreen);
        owner.show();
        grid.SetColumnCount(4);
        grid.SetRowCount(rows);
        grid.SetFixedRowCount(1);
        for (int c = 0; c < 4; ++c)
            grid.SetColumnWidth(c, 220);
        // Events from showing and sizing are handled here, or the first timed step would pay for
        // them.
        QApplication::processEvents();
    }

    void paint()
    {
        // Kept between calls, so repeated paints don't time the image's allocation.
        static QImage screen(kScreen, QImage::Format_RGB32);
        QPainter painter(&screen);
        grid.OnDraw(painter, QRect(QPoint(0, 0), grid.viewport()->size()));
    }
};

void BM_ProgressUpdate(benchmark::State& state)
{
    Grid g(static_cast<int>(state.range(0)));
    // Has to precede the cast below, which gives null unless the cell already has this class.
    g.grid.SetCellType(5, 3, CellClassOf<CTableCellProgress>());
    auto* cell = dynamic_cast<CTableCellProgress*>(g.grid.GetCell(5, 3));
    cell->CreateProgressCtrl();
    CCellProgressBar* bar = cell->GetProgressCtrl();
    // The range equals the column width of 220, so one unit is about one pixel.
    bar->SetRange32(0, 220);
    QApplication::processEvents();
    int position = 0;
    for (auto _ : state) {
        position = (position + 1) % 220; // every step moves the bar a pixel
        bar->SetPos(position);
        QApplication::processEvents();
    }
}

void BM_TextCellRedraw(benchmark::State& state)
{
    Grid g(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        // The number differs at every step, so the text to draw is never the same as before.
        g.grid.SetItemText(5, 3, QString::number(++n));
        g.grid.RedrawCell(5, 3);
        QApplication::processEvents();
    }
}

constexpr int kGalleries = 20;
constexpr int kImages = 5000;

void fillRows(CTableCtrl& grid)
{
    for (int row = 1; row < grid.GetRowCount(); ++row)
        grid.SetItemText(row, 1, QStringLiteral("image_%1.jpg").arg(row));
}

void BM_PaintTree(benchmark::State& state)
{
    Grid g(1);
    std::vector<std::uint8_t> levels;
    for (int gallery = 0; gallery < kGalleries; ++gallery) {
        levels.push_back(0x81);
        levels.insert(levels.end(), kImages, 0x82);
    }
    CTableTreeColumn tree;
    // The grid starts with its fixed row alone; fillRows goes by the row count, so it would write
    // nothing before the tree's rows exist.
    tree.SetupTree(&g.grid, 0, static_cast<int>(levels.size()), 1, levels, true, false);
    tree.RefreshTreeRows();
    fillRows(g.grid);
    g.grid.EnsureVisible(kImages - 10, 0); // the first gallery's end and the second's start
    for (auto _ : state)
        g.paint();
}

void BM_PaintPlain(benchmark::State& state)
{
    // One fixed row and 20 x 5,001 others, 100,021 in all, to match the tree's rows.
    Grid g(1 + kGalleries * (kImages + 1));
    fillRows(g.grid);
    g.grid.EnsureVisible(kImages - 10, 0);
    for (auto _ : state)
        g.paint();
}

} // namespace

BENCHMARK(BM_ProgressUpdate)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCellRedraw)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlain)->Unit(benchmark::kMillisecond);
// Runs during static initialisation, before main; the names carry the Arg value, as in
// "BM_ProgressUpdate/100".
static const bool kGoals = [] {
    using zel::bench::addRatioGoal;
    addRatioGoal({"grid cells: progress update / text cell redraw, 10,000 rows", "BM_ProgressUpdate/10000",
                  "BM_TextCellRedraw/10000", 2});
    addRatioGoal({"grid cells: progress update, 10,000 rows / 100 rows", "BM_ProgressUpdate/10000",
                  "BM_ProgressUpdate/100", 1.2});
    addRatioGoal({"grid cells: screen of a 20 x 5,000 tree / plain rows", "BM_PaintTree", "BM_PaintPlain", 2});
    return true;
}();
