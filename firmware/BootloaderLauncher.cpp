#include "firmware/BootloaderLauncher.h"

#include "core/ToolHost.h"
#include "firmware/frmBootload.h"

void ShowBootloader(ToolHost& host)
{
    host.closeMainPort();
    frmBootload window(host.toolParent());
    window.exec();
}
