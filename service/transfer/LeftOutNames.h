#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <vector>

namespace zel::transfer {

// One image of a run, as its closing line sees it.
struct RunImage
{
    int galleryId = 0;
    QString fullPath;
    bool leftOut = false;
};

// The names a run's closing line gives the images it left out (the
// synchronisation, HTTP and FTP alike), in the run's order: the file name,
// or "<gallery>/<file>" once the run's images come from more than one
// gallery, where two galleries may each hold a "cut.jpg".
QStringList LeftOutNames(const std::vector<RunImage>& run);

} // namespace zel::transfer
