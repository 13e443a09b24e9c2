#pragma once

// The gallery and image records are the catalogue's own.
#include "store/db/ImageStatus.h"
#include "store/db/Records.h"

// Qt
#include <QDateTime>
#include <QString>

// Result codes of every service call. NO_THUMBNAIL: the thumbnail upload
// found nothing it can send (the file is not a readable whole image, or its
// path can't go into the form) and sent nothing; the service was not asked.
enum ServiceResult : int { SUCCESS = 1, FAIL = 2, NO_THUMBNAIL = 3, ABORT = 9 };

// One image as the service describes it.
struct ServerImageInfo
{
    QString name;
    int id = 0;
    bool flag = false;
    QDateTime time;
};

// What a form POST is doing, so that a failed attempt can ask the service
// whether it took effect anyway.
struct PostOperation
{
    enum Kind { CreateGallery = 1, DeleteGallery = 2, DeleteImage = 3, UpdateProfile = 4 };
    int kind = 0;
    QString galleryName;
    int galleryId = 0;
    int imageId = 0;
    GalleryRecord profile;
};
