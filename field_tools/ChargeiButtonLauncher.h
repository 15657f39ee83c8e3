#pragma once

class ToolHost;

// Tools > Charge iButton: the charging window, unloaded when it closes.
void showChargeiButton(ToolHost& host);
