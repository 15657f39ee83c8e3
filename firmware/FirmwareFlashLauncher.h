#pragma once

class ToolHost;

// Tools > Firmware Update: closes the main port, shows the firmware window and unloads it when
// it has closed, so every opening starts afresh.
void showFirmwareFlash(ToolHost& host);
