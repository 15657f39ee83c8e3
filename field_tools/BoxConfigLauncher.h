#pragma once

class ToolHost;

// Tools > Utility Box Configuration: closes the main port first; the window is only hidden.
void showBoxConfig(ToolHost& host);
