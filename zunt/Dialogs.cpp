/*
 * Registers zunt's dialog functions with the lower layers.
 */
#include "zunt/Dialogs.h"

#include "app/ZELApp.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/InetRetryDlg.h"
#include "ui/setup/ZELSetupDlg.h"

namespace zel::zunt {

void installDialogs()
{
    // Both setters are static, so this can run before main creates its CZELApp.
    CZELApp::setSetupDialog(RunSetupDialog);
    CVelmoraServer::setRetryQuestion(AskRetryWithDialog);
}

} // namespace zel::zunt
