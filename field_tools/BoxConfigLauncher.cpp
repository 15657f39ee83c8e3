#include "field_tools/BoxConfigLauncher.h"

#include "core/ToolHost.h"
#include "field_tools/BoxConfig.h"

void showBoxConfig(ToolHost& host)
{
    host.closeMainPort();
    BoxConfig::loadFor(host.toolParent()).exec();
}
