#include "service/client/OrderedImages.h"

#include "core/trace/Trace.h"
#include "service/client/VelmoraServer.h"
#include "store/db/CZELDB.h"

// System
#include <algorithm>

bool ReadOrderedImages(CVelmoraServer& server, CZELDB& db, std::vector<int>& ordered, QString& why,
                       std::vector<OrderItem>* merged)
{
    ZELTrace trace("ReadOrderedImages", "VlServer");
    ordered.clear();
    why.clear();
    CVelmoraSession* session = server.GetShortSession();
    const bool answered = server.CheckOrder(session, ordered);
    if (!answered)
        why = server.GetErrorText(session);
    server.ReleaseShortSession(session, !answered);
    if (!answered) {
        trace.m_returnText = "false";
        return false;
    }
    std::vector<OrderItem> order;
    order.reserve(ordered.size());
    for (int id : ordered) {
        OrderItem item;
        item.serverImageId = id;
        order.push_back(item);
    }
    trace.Log('I', "There are %d images in order at Velmora", static_cast<int>(order.size()));
    // The list stands whatever the catalogue makes of it: the images stay.
    if (!db.MergeOrder(order)) {
        trace.Log('E', "The order list could not be merged into the local database");
        order.clear();
    }
    if (merged)
        *merged = std::move(order);
    std::sort(ordered.begin(), ordered.end());
    trace.m_returnText = "true";
    return true;
}
