#pragma once

// Qt
#include <QString>

class QWidget;

// quillet's application object: its names, and the run of the program.
class ZELLogViewerApp
{
public:
    static constexpr const char* kApplicationName = "ZEL Log Viewer 1.0";
    static constexpr const char* kRegistryKey = "VelmoraNet";

    // The whole run: ends at once, without a window, when another quillet
    // runs; else shows the main dialog until it closes. The command line is
    // not read.
    int InitInstance();

    // The window state zunt asked for when it started the viewer: minimised
    // (kViewerStartMinimised in the environment), else as the dialog is.
    static void ApplyStartState(QWidget& dialog);
};
