#include "firmware/FirmwareFlashLauncher.h"

#include "core/ToolHost.h"
#include "firmware/FirmwareFlash.h"

void showFirmwareFlash(ToolHost& host)
{
    host.closeMainPort();
    FirmwareFlash window(host.toolParent());
    window.Form_Load();
    window.exec();
}
