// quillet, the log viewer of zunt.

#include "viewer/ViewerApp.h"

// Qt
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return ZELLogViewerApp().InitInstance();
}
