/*
 * Builds test inputs for the bootloader: the text of a P24qp.ini whose one listed device gets the
 * given bit-rate index and device type, and single Intel HEX record lines with their checksum.
 */
#include "tests/BootloaderTestSupport.h"

QString bootIniText(const QString& bitRateIndex, int deviceType)
{
    return QStringLiteral(
               "[PIC24FBOOT]\nprogmem=progmem.txt\needata=eedata.txt\nuserid=userid.txt\nconfig=config.txt\n"
               "errorlog=errorlog.txt\nCommTimeOut=300\ndebuglevel=0\ndevicemode=0\nmaxretry=2\n"
               "editor=myeditor --new\nuserresetvector=100\nbootdelay=102\nselectdevwin=0\nbitrateindex=%1\n"
               "[DEVICELIST]\n37386=PIC24FTEST\n"
               "[pic24ftest]\npmrangelow=0\npmrangehigh=1FFF\nbytesperaddr=2\neraseblock=256\nreadblock=128\n"
               "writeblock=256\ndevicetype=%2\n")
        .arg(bitRateIndex)
        .arg(deviceType);
}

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
    // The checksum is the two's complement of the byte sum, so the record's bytes add to zero: the
    // end record's 0, 0, 0 and 1 sum to 1, giving FF.
    record.append(static_cast<char>(-sum));
    return ':' + record.toHex().toUpper() + "\r\n";
}
