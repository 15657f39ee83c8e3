#include "tests/BootloaderTestSupport.h"

QByteArray hexRecord(int type, int address, const QByteArray& data)
{
    QByteArray record;
    record.append(static_cast<char>(data.size()));
    record.append(static_cast<char>(address >> 8));
    record.append(static_cast<char>(address & 0xFF));
    record.append(static_cast<char>(type));
    record.append(data);
    quint8 sum = 0;
    for (const char byte : record)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    record.append(static_cast<char>(-sum));
    return ':' + record.toHex().toUpper() + "\r\n";
}
