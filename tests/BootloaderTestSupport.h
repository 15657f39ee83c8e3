#pragma once

#include <QByteArray>

// One Intel HEX record line (CR LF included) with its checksum.
QByteArray hexRecord(int type, int address, const QByteArray& data);

// The end-of-file record line.
inline const QByteArray kHexEndRecord = ":00000001FF\r\n";
