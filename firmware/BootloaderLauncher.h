#pragma once

class ToolHost;

// Tools > "Firmware Update - Type B": closes the main port, shows the bootloader window modally
// and unloads it once it is closed. The main port stays closed afterwards.
void ShowBootloader(ToolHost& host);
