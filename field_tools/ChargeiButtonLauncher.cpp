#include "field_tools/ChargeiButtonLauncher.h"

#include "core/ToolHost.h"
#include "field_tools/ChargeiButton.h"

void showChargeiButton(ToolHost& host)
{
    ChargeiButton window(host.toolParent());
    window.exec();
}
