#pragma once

#include <QString>

// The device behind COM port number `port`: the target of the link ports/COM<port> in the data
// folder when there is one, else /dev/ttyS<port-1>. Empty for a number below 1.
QString comPortDevice(int port);

// 1 when COM port `port` is a terminal device on this machine, else 0. Asks the kernel's lists
// and never opens the device: opening a serial port switches its modem lines, which resets many
// devices behind USB adapters.
int PortExists(int port);

// Whether character device major:minor is a terminal by the kernel's lists: `ttyDrivers` is the
// text of /proc/tty/drivers (one driver a line, its major and minor range in the third and second
// fields from the end), `uartType` the device's serial "type" attribute in sysfs, empty when it has
// none. Type 0 is a serial port the kernel reserved but found no UART behind.
bool terminalInKernelLists(unsigned major, unsigned minor, const QString& ttyDrivers, const QString& uartType);
