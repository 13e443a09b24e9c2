// quillet, the log viewer of zunt.

#include "platform/ui/WidgetDialogs.h"
#include "viewer/ViewerApp.h"

// Qt
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zel::ui::installWidgetDialogs();
    return ZELLogViewerApp().InitInstance();
}
