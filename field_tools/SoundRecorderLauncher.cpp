#include "field_tools/SoundRecorderLauncher.h"

#include "core/ToolHost.h"
#include "field_tools/ISD_rec.h"

void showSoundRecorder(ToolHost& host)
{
    {
        ISD_rec window(host.toolParent());
        window.exec();
        window.Form_Unload();
    }
    host.restoreMainPortSettings();
}
