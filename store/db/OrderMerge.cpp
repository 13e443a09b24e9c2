/*
 * Reconciles the service's order list with the catalogue's image rows and counts ordered and
 * uploaded images. MergeOrder loads the rows that carry a service id, looks each one up in the
 * sorted list, corrects OrderState in one batch and leaves in the list just the images still
 * waiting. CountOrderedImages counts the rows in that waiting state into m_orderedImages, and
 * RefreshOrderedImageCount repeats the count once the connection's change total has moved.
 */
#include "store/db/CZELDB.h"

#include "core/trace/Trace.h"
#include "platform/db/Database.h"

// System
#include <algorithm>

namespace {
const char* const kCountOrdered =
    " \tSELECT count(*) \tFROM GalleryImages \tWHERE (ServerImageID <> 0) AND (OrderState = 1) ";
// Uploaded in full size as the image's state reads it: a failed or pending
// upload (UpdateOperation bit 128) keeps its attempt time in UploadTime too.
const char* const kCountUploaded = " \tSELECT count(*) \tFROM GalleryImages \tWHERE (GalleryId=?) AND "
                                   "(ServerImageID <> 0) AND (UploadTime is not null) AND (UploadTime <> 0) AND "
                                   "((ifnull(UpdateOperation, 0) & 128) = 0) ";
const char* const kOrderRows = " \tSELECT GalleryID, ImageID, ServerImageID, FileName, OrderState, Deleted "
                               "\tFROM GalleryImages \tWHERE (ServerImageID <> 0) ";
const char* const kSetOrderState = "UPDATE GalleryImages SET OrderState=? WHERE GalleryID=? AND ImageID=?";
} // namespace

bool CZELDB::CountOrderedImages()
{
    // Zeroed first, so a failed query leaves 0 rather than an outdated count.
    m_orderedImages = 0;
    auto* q = statement(kCountOrdered);
    if (!q)
        return false;
    if (!q->next())
        return reportFailure();
    m_orderedImages = q->toInt(0);
    q->reset();
    return true;
}

bool CZELDB::RefreshOrderedImageCount()
{
    // The change total serves as a dirty check: while it equals the stored one, the last outcome
    // is returned without a query, a failure included. Without a connection it is taken as -1.
    const qint64 changes = m_conn ? m_conn->totalChanges() : -1;
    if (changes == m_orderCountChanges)
        return m_orderCountKnown;
    // Stored before counting, so a failed count is not repeated until the total moves again.
    m_orderCountChanges = changes;
    m_showFailureOnce = true;
    m_orderCountKnown = CountOrderedImages();
    m_showFailureOnce = false;
    if (m_orderCountKnown)
        m_failureShown.clear();
    return m_orderCountKnown;
}

bool CZELDB::CountUploadedImages(int galleryId, int& count)
{
    count = 0;
    auto* q = statement(kCountUploaded);
    if (!q)
        return false;
    q->bind(1, galleryId);
    if (!q->next())
        return reportFailure();
    count = q->toInt(0);
    q->reset();
    return true;
}

bool CZELDB::MergeOrder(std::vector<OrderItem>& order)
{
    ZELTrace trace("MergeOrder", "CheckOrder");
    trace.Log('I', "There are %d images in Velmora order at enter", static_cast<int>(order.size()));
    // The binary search below needs the list sorted by serverImageId with this same comparison.
    std::stable_sort(order.begin(), order.end(), OrderItemLess);

    struct Row
    {
        int galleryId;
        int imageId;
        int serverImageId;
        QString fileName;
        int orderState;
        bool deleted;
    };
    // The rows are copied out before the first write, so OrderState is not updated while the
    // select over the same table is still being stepped.
    std::vector<Row> rows;
    auto* q = statement(kOrderRows);
    if (!q)
        return false;
    while (q->next())
        rows.push_back({q->toInt(0), q->toInt(1), q->toInt(2), q->toText(3), q->toInt(4), q->toInt(5) != 0});
    // The loop ends on an error as well as at the last row. A partial row list must not go on,
    // because ordered images missing from it would be dropped as unknown.
    if (q->failed())
        return reportFailure();

    Batch batch(*this);
    if (!batch.isActive())
        return reportFailure();
    auto writeOrderState = [&](const Row& row, int value) {
        auto* upd = statement(kSetOrderState);
        if (!upd)
            return false;
        upd->bind(1, value);
        upd->bind(2, row.galleryId);
        upd->bind(3, row.imageId);
        return upd->execute() ? true : reportFailure();
    };
    // Example: the list holds 10, 20 and 30; the rows are 10 with state 0, 20 with state 2 and 40
    // with state 1. Row 10 is written as 1 and marked 1, 20 is marked 2, 40 goes back to 0, and
    // item 30 keeps mark 0. After the removal below the list holds 10 alone.
    for (const auto& row : rows) {
        const QByteArray name = row.fileName.toUtf8();
        OrderItem key;
        key.serverImageId = row.serverImageId;
        auto it = std::lower_bound(order.begin(), order.end(), key, OrderItemLess);
        if (it != order.end() && it->serverImageId == row.serverImageId) {
            switch (row.orderState) {
            case 0:
                if (!writeOrderState(row, 1))
                    return false;
                it->orderMark = 1;
                break;
            case 1:
                it->orderMark = 1;
                break;
            case 2:
                trace.Log(
                    'W',
                    "Gallery %d, image %s: order has been delivered earlier, but server does order it again.",
                    row.galleryId, name.constData());
                // The row keeps its 2, and this mark takes the item off the list below.
                it->orderMark = 2;
                break;
            default:
                trace.Log('E', "Gallery %d, image %s: order state is %d, it is program error, sorry",
                          row.galleryId, name.constData(), row.orderState);
                break;
            }
            it->galleryId = row.galleryId;
            it->imageId = row.imageId;
            it->fileName = row.fileName;
            it->deleted = row.deleted;
        } else if (row.orderState == 1) {
            trace.Log('W',
                      "Gallery %d, image %s has waiting state in local db, but is absent in Velmora order.",
                      row.galleryId, name.constData());
            // The service no longer lists the image, so it stops waiting. A row with state 2 is
            // left as it is and stays known as delivered.
            if (!writeOrderState(row, 0))
                return false;
        }
    }
    if (!batch.commit())
        return reportFailure();

    int missing = 0;
    for (const auto& item : order) {
        if (item.orderMark == 0) {
            trace.Log('E',
                      "Image %d is present in Velmora order, but does not exist in local DB. Will be deleted "
                      "from order.",
                      item.serverImageId);
            ++missing;
        }
    }
    if (missing > 0)
        trace.Log('E',
                  "There are %d images which are present in Velmora order, but absent in local DB. Were "
                  "deleted from order.",
                  missing);
    // Runs after the commit and the loop above, which still needs the mark 0 items in order to
    // report them.
    std::erase_if(order, OrderItemToRemove);
    std::stable_sort(order.begin(), order.end(), OrderItemLess);
    trace.Log('I', "There are %d images in vl_order after merge with local DB",
              static_cast<int>(order.size()));
    return true;
}
