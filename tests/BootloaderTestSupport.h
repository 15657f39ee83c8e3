#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The device that the settings of bootIniText() list, by its ID (37386: above 7FFFh).
inline constexpr std::uint16_t kListedDevice = 0x920A;

// A P24qp.ini for the simulated device: its bit-rate index and device type as given.
QString bootIniText(const QString& bitRateIndex, int deviceType);

// One Intel HEX record line (CR LF included) with its checksum.
QByteArray hexRecord(int type, int address, const QByteArray& data);

// The end-of-file record line.
inline const QByteArray kHexEndRecord = ":00000001FF\r\n";
