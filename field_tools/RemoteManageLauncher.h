#pragma once

class ToolHost;

// Tools > Remote Manage and the main window's Remote Manage button: shows Remote Management, unloads
// it, sets the main port's line settings back and scores a loaded game again.
void showRemoteManage(ToolHost& host);
