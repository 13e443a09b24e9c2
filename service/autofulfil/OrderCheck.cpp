/*
 * Runs one order check in a fixed sequence: connection, account, order list, merge. Each step
 * returns its own failure code at once, so the catalogue is reached only with a list that was read
 * in full. The short session is released on every path after it is taken.
 */
#include "service/autofulfil/OrderCheck.h"

#include "core/trace/Trace.h"
#include "platform/http/HttpSession.h"
#include "platform/ui/MessageBox.h"
#include "service/client/OrderedImages.h"
#include "service/client/VelmoraServer.h"
#include "store/db/CZELDB.h"

namespace zel::af {

namespace {
// The text goes through "%s", so a percent sign in it is not read as a format.
void tellError(const OrderCheckRequest& request, ZELTrace& trace, const char* text)
{
    const QString line = QString::fromUtf8(text).remove(QLatin1Char('\n'));
    trace.Log('E', "%s", line.toUtf8().constData());
    zel::ui::messageBox(line, QStringLiteral("Error"), zel::ui::MB_OK | zel::ui::MB_ICONERROR, request.owner);
}
} // namespace

OrderFetch fetchOrders(const OrderCheckRequest& request, ZELTrace& trace, std::vector<OrderItem>& order)
{
    CVelmoraServer& server = request.server;
    server.SetBaseUrl(request.host);
    if (!zel::http::checkConnection(server.BaseUrl().toStdString(), request.connectTimeoutMs)) {
        tellError(request, trace, request.texts.noConnection);
        return OrderFetch::NoConnection;
    }

    // Emptied only after the connection check, so NoConnection leaves the caller's list as it was.
    order.clear();
    CVelmoraSession* session = server.GetShortSession();
    if (!server.CheckUser(session)) {
        server.ReleaseShortSession(session, true);
        tellError(request, trace, request.texts.badAccount);
        return OrderFetch::BadAccount;
    }
    std::vector<int> ids;
    const bool answered = server.CheckOrder(session, ids);
    // The reason is read while the session is still held; the release follows.
    const QString why = answered ? QString() : server.GetErrorText(session);
    server.ReleaseShortSession(session, false);
    if (!answered) {
        trace.Log('E', "The order list could not be read, the order marks are kept: %s", why.toUtf8().constData());
        return OrderFetch::CheckFailed;
    }

    if (!MergeOrderIds(ids, request.db, trace, order))
        return OrderFetch::MergeFailed;
    return OrderFetch::Done;
}

} // namespace zel::af
