#pragma once

#include "service/sync/SyncTexts.h"
#include "store/db/OrderItem.h"

// Qt
#include <QString>

// System
#include <vector>

class CVelmoraServer;
class CZELDB;
class QWidget;
class ZELTrace;

namespace zel::af {

// The messages of a failed connection and of an unknown account: the
// unattended run's, and the Check Order button's.
struct OrderCheckTexts
{
    const char* noConnection;
    const char* badAccount;
};

inline const OrderCheckTexts kRunTexts{
    "HALDORIN can not connect to VelmoraNet when performs AF.\nPlease check your Internet connection.",
    "There is no Velmora member with specified user ID and/or password. Please check Velmora User Settings."};
// The synchronisation's own texts.
inline const OrderCheckTexts kCheckTexts{zel::sync::text::S318, zel::sync::text::S330};

enum class OrderFetch {
    Done,         // the service answered and the catalogue took the answer
    NoConnection, // told to the user
    BadAccount,   // told to the user
    CheckFailed,  // the service gave no order list: nothing merged
    MergeFailed,  // the catalogue refused the merge
};

struct OrderCheckRequest
{
    CVelmoraServer& server;
    CZELDB* db = nullptr;
    QString host;              // the VelmoraURL setting
    int connectTimeoutMs = 0;  // the connection check's time-out
    OrderCheckTexts texts = kRunTexts;
    QWidget* owner = nullptr;  // of the message boxes
};

// The service's open orders merged into the catalogue: the connection is
// checked, the account verified, the order list asked for and merged.
// `order` is emptied first and holds the merged list after Done. Only a
// list the service actually gave is merged: a failed request would
// otherwise read as "no orders" and clear every waiting mark. Failures are
// logged in `trace`; connection and account failures are also shown.
OrderFetch fetchOrders(const OrderCheckRequest& request, ZELTrace& trace, std::vector<OrderItem>& order);

} // namespace zel::af
