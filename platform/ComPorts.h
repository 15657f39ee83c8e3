#pragma once

#include <QString>

// The device behind COM port number `port`: the target of the link ports/COM<port> in the data
// folder when there is one, else /dev/ttyS<port-1>. Empty for a number below 1.
QString comPortDevice(int port);

// 1 when COM port `port` is a terminal device on this machine, else 0. Never blocks and leaves
// the device closed.
int PortExists(int port);
