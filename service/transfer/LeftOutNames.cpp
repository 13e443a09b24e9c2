/*
 * Picks the left-out images from a run and names each for the closing line, adding the parent
 * folder when galleries differ.
 */
#include "service/transfer/LeftOutNames.h"

#include "core/util/Paths.h"

// System
#include <algorithm>

namespace zel::transfer {

QStringList LeftOutNames(const std::vector<RunImage>& run)
{
    // Looks at images not left out too; an empty run never reaches front().
    const bool manyGalleries = std::any_of(run.begin(), run.end(), [&](const RunImage& r) {
        return r.galleryId != run.front().galleryId;
    });
    QStringList names;
    for (const RunImage& r : run) {
        if (!r.leftOut)
            continue;
        const QString file = ExtractFileName(r.fullPath);
        names << (manyGalleries ? GetParentFolderName(r.fullPath) + '/' + file : file);
    }
    return names;
}

} // namespace zel::transfer
