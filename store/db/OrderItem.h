#pragma once

// Qt
#include <QString>

// One ordered image of the service's order list.
struct OrderItem
{
    int galleryId = -1; // -1 until the merge finds the local image
    int imageId = -1;
    QString fileName;
    int serverImageId = 0; // the key
    bool deleted = false;
    int orderMark = 0; // after the merge: 1 ordered and waiting, 2 delivered earlier
};

inline bool OrderItemLess(const OrderItem& a, const OrderItem& b)
{
    return a.serverImageId < b.serverImageId;
}

// The order of the order list as it is shown and uploaded: by gallery, then
// by file name without regard to case.
inline bool CompareOrderItems(const OrderItem& a, const OrderItem& b)
{
    if (a.galleryId != b.galleryId)
        return a.galleryId < b.galleryId;
    return a.fileName.compare(b.fileName, Qt::CaseInsensitive) < 0;
}

inline bool OrderItemToRemove(const OrderItem& item)
{
    return item.orderMark == 0 || item.orderMark == 2;
}
