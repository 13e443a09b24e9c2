#include "core/ui/TitleFit.h"

// Qt
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>

namespace zel::ui {

namespace {

// Window managers draw titles bold and often a little larger than the
// application's text.
QFont titleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.15);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 115 / 100);
    return font;
}

// Icon and three buttons, with some air on both sides, measured in lines
// of the title font so that it scales with it.
constexpr int kChromeLines = 7;

} // namespace

int TitleFitWidth(const QWidget* window)
{
    if (!window)
        return 0;
    const QString title = window->windowTitle();
    if (title.isEmpty())
        return 0;
    const QFontMetrics metrics(titleFont());
    return metrics.horizontalAdvance(title) + kChromeLines * metrics.height();
}

bool FitWindowToTitle(QWidget* window)
{
    if (!window || !window->isWindow() || window->property(kSavedSizeProperty).toBool())
        return false;
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return false;
    const int need = TitleFitWidth(window);
    if (window->width() >= need)
        return false;
    if (window->maximumWidth() < need)
        window->setMaximumWidth(need);
    window->resize(need, window->height());
    return true;
}

bool TitleFitFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::WindowTitleChange) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // A message box sizes itself to its text as it is shown.
        if (dialog && dialog->isWindow() && !qobject_cast<QMessageBox*>(dialog) &&
            (type == QEvent::Show || dialog->isVisible()))
            FitWindowToTitle(dialog);
    }
    return QObject::eventFilter(watched, event);
}

void installTitleFit()
{
    auto* app = QCoreApplication::instance();
    if (!app || app->findChild<TitleFitFilter*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new TitleFitFilter(app));
}

} // namespace zel::ui
