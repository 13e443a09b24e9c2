/*
 * Asks the service which images its orders wait on and passes that list to the local database.
 * ReadOrderedImages fetches the ids over the short session, gives the session back, and then hands
 * the ids to MergeOrderIds, whose failure is logged but does not fail the read.
 */
#include "service/client/OrderedImages.h"

#include "core/trace/Trace.h"
#include "service/client/VelmoraServer.h"
#include "store/db/CZELDB.h"

// System
#include <algorithm>

bool MergeOrderIds(const std::vector<int>& ids, CZELDB* db, ZELTrace& trace, std::vector<OrderItem>& order)
{
    order.clear();
    order.reserve(ids.size());
    for (int id : ids) {
        OrderItem item;
        item.serverImageId = id;
        order.push_back(item);
    }
    trace.Log('I', "There are %d images in order at Velmora", static_cast<int>(order.size()));
    if (!db || !db->MergeOrder(order)) {
        order.clear();
        trace.Log('E', "The order list could not be merged into the local database");
        return false;
    }
    return true;
}

bool ReadOrderedImages(CVelmoraServer& server, CZELDB& db, std::vector<int>& ordered, QString& why,
                       std::vector<OrderItem>* merged)
{
    ZELTrace trace("ReadOrderedImages", "VlServer");
    ordered.clear();
    why.clear();
    CVelmoraSession* session = server.GetShortSession();
    const bool answered = server.CheckOrder(session, ordered);
    // Taken before the release below, which destroys a closed session and with it the error it
    // holds.
    if (!answered)
        why = server.GetErrorText(session);
    server.ReleaseShortSession(session, !answered);
    if (!answered) {
        trace.m_returnText = "false";
        return false;
    }
    std::vector<OrderItem> order;
    // The list stands whatever the catalogue makes of it: the images stay.
    MergeOrderIds(ordered, &db, trace, order);
    if (merged)
        *merged = std::move(order);
    // Sorted after the merge, so the merge still gets the ids in the service's own order.
    std::sort(ordered.begin(), ordered.end());
    trace.m_returnText = "true";
    return true;
}
