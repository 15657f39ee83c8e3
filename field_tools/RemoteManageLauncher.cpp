#include "field_tools/RemoteManageLauncher.h"

#include "core/ToolHost.h"
#include "field_tools/RemoteManage.h"

void showRemoteManage(ToolHost& host)
{
    {
        RemoteManage window(host, host.toolParent());
        window.exec();
    }
    host.restoreMainPortSettings();
    host.rescoreLoadedGame();
}
