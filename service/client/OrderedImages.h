#pragma once

#include "store/db/OrderItem.h"

// Qt
#include <QString>

// System
#include <vector>

class CVelmoraServer;
class CZELDB;
class ZELTrace;

// The ids of the images the service's orders wait on (sorted), asked as the
// order check asks on the short session, and merged into the catalogue as
// the order check merges them, so that every transfer then keeps an ordered
// image's tag. False when the service gave no list (`why` says what it
// said); nothing is merged then. A transfer asks before it deletes an image
// on the service: an order may wait on it though the program has not
// fetched the order yet. `merged`, when given, takes the merge's items
// (the ordered images the catalogue has, with their galleries and names).
bool ReadOrderedImages(CVelmoraServer& server, CZELDB& db, std::vector<int>& ordered, QString& why,
                       std::vector<OrderItem>* merged = nullptr);

// The service's id list as order items, counted in the log and merged into
// the catalogue (which fills in the galleries and names it has). False,
// with `order` emptied and the failure logged, when there is no catalogue
// or the merge fails.
bool MergeOrderIds(const std::vector<int>& ids, CZELDB* db, ZELTrace& trace, std::vector<OrderItem>& order);
