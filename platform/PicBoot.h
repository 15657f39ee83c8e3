#pragma once

#include "platform/ByteStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The PIC24F serial bootloader link: framed packets over a serial port.
//
//   <STX><STX><command><data...><checksum><ETX>      STX 55h, ETX 04h, DLE 05h
//
// Every STX, ETX or DLE inside command, data or checksum is sent with a DLE before it; the
// checksum is the two's complement of the sum of the command and data bytes, so that command,
// data and checksum add up to 0 modulo 256. The device answers each packet with one of its own.
//
// Packets this layer sends (addresses are device addresses, low byte first, 24 bits):
//   read version     00 02                      reply 00 02 minor major
//   run application  00 00                      no reply: the device leaves the bootloader
//   read flash       01 n AL AH AU              reply 01 n AL AH AU, then 4 bytes per instruction
//   write flash      02 n AL AH AU + 4n bytes   reply 02
//   erase flash      03 n AL AH AU              reply 03 (n erase blocks from the address)
//   read EEDATA      04 n AL AH AU              reply 04 n AL AH AU, then n bytes
//   write EEDATA     05 n AL AH AU + n bytes    reply 05
//   read config      06 n AL AH AU              reply 06 n AL AH AU, then n bytes
//   write config     07 n AL AH AU + n bytes    reply 07
//   verify ok        08                         reply 08
// Program memory travels as it stands in a HEX file: 4 bytes per instruction (low, middle and
// high byte, then a phantom byte that reads as 00), one instruction per 2 device addresses.
namespace PicBoot {

constexpr quint8 kStx = 0x55;
constexpr quint8 kEtx = 0x04;
constexpr quint8 kDle = 0x05;

enum Command : quint8 {
    ReadVersion = 0x00,
    ReadFlash = 0x01,
    WriteFlash = 0x02,
    EraseFlash = 0x03,
    ReadEeData = 0x04,
    WriteEeData = 0x05,
    ReadConfig = 0x06,
    WriteConfig = 0x07,
    VerifyOk = 0x08,
};

// Every failure this layer returns; all below 0, none equal to a result of the operations above it
// (-12, -100 and below).
enum Failure : qint16 {
    PortNotOpened = -1,  // the serial port could not be opened
    BadHandle = -2,      // no port is open under this handle
    NoReply = -3,        // no valid reply within the read time-out, after every retry
    BadRequest = -4,     // the call's sizes do not fit its buffer or the packet format
    SendFailed = -5,     // the port refused the bytes
    LinkClosed = -6,     // the line closed or went away, or the port is being closed
    WrongReply = -7,     // a valid packet came back, but not the answer to the request
};

// The checksum byte of a packet whose command and data are `body`.
quint8 checksum(QByteArrayView body);

// The whole packet on the line for command and data `body`.
QByteArray encodePacket(QByteArrayView body);

// Takes a packet off the line byte by byte: it waits for STX STX, restarts at an STX inside the
// packet, takes the byte after a DLE as it is, and at ETX hands over the command and data when the
// checksum holds. A packet longer than the limit or with a wrong checksum is dropped and the
// receiver waits for the next start.
class PacketReceiver {
public:
    explicit PacketReceiver(int maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}
    // The command and data of a complete, valid packet once its ETX arrives; nothing before.
    std::optional<QByteArray> take(quint8 byte);

private:
    enum class State { Idle, FirstStx, Body, Escaped };
    void append(quint8 byte);

    int maxBodyBytes_;
    State state_ = State::Idle;
    QByteArray body_;
    bool overflow_ = false;
};

}  // namespace PicBoot

// The request record of reads and writes, laid out as the bootloader library has it (16 bytes,
// little-endian). Sizes are in HEX-file bytes; the address is a device address.
struct BootRequest {
    quint8 Command = 0;  // 1 read, 2 write program memory, 5 write EEDATA
    quint8 padding1 = 0;
    qint16 DataLength = 0;
    qint32 Address = 0;
    qint16 BlockSize = 0;     // bytes per packet
    quint8 BytesPerAddr = 0;  // HEX bytes per device address; 1 means byte-wide EEDATA
    quint8 padding2 = 0;
    qint16 MaxRetry = 0;
    qint16 DeviceType = 0;
};
static_assert(sizeof(BootRequest) == 16);
static_assert(offsetof(BootRequest, DataLength) == 2 && offsetof(BootRequest, Address) == 4 &&
              offsetof(BootRequest, BlockSize) == 8 && offsetof(BootRequest, BytesPerAddr) == 10 &&
              offsetof(BootRequest, MaxRetry) == 12 && offsetof(BootRequest, DeviceType) == 14);

// The bootloader protocol over one link. Every call sends its packets, waits at most the read
// time-out for each reply and sends again up to the given number of retries. A call takes only the
// answer that repeats what its packet's answers repeat: a read's whole header, the version request's
// two bytes, any other command's byte. A packet sent again is answered more than once: the first
// answer counts, and the call returns only after the others, so that none is taken for a later
// command's. The answers to a call that gave up are owed: later calls pass them over as they come,
// and a write, an erase or a call whose own answer could not be told from them lets them arrive
// before it sends, for at most one read time-out of silence; after that they are given up too.
class PicBootLink {
public:
    PicBootLink(ByteStream& link, int readTimeoutMs) : link_(link), readTimeoutMs_(readTimeoutMs) {}

    // Sends the first `sendCount` bytes of `buffer` as one packet and puts the reply's command and
    // data at the start of `buffer`: their count, or a failure.
    qint16 sendGetPacket(std::span<quint8> buffer, int sendCount, int receiveMax, int retries);
    // Sends the packet and awaits nothing.
    qint16 sendPacket(std::span<const quint8> packet);
    // Reads `DataLength` bytes from `Address` on in packets of `BlockSize` bytes into `buffer`:
    // the count read, or a failure.
    qint16 read(const BootRequest& request, std::span<quint8> buffer);
    // Writes `DataLength` bytes of `data` in packets of `BlockSize` bytes, each acknowledged:
    // the count written, or a failure.
    qint16 write(const BootRequest& request, std::span<const quint8> data);
    // Erases `blocks` (1-255) erase blocks from `address` on: 1, or a failure.
    qint16 erase(qint32 address, int blocks, int retries);

    // Ends a wait under way at once; the call in progress returns LinkClosed.
    void cancel();

private:
    // Answers the device still owes: `count` of them, each beginning with `answerStart`.
    struct OwedAnswers {
        QByteArray answerStart;
        int count;
    };

    // The reply to the packet of `body`: its command and data, or a failure.
    qint16 exchange(QByteArrayView body, int receiveMax, int retries, QByteArray& reply);
    // The next whole packet through `receiver`, waiting until `deadlineMs` on `clock`: 0, or a failure.
    qint16 awaitPacket(PicBoot::PacketReceiver& receiver, const QElapsedTimer& clock, qint64 deadlineMs,
                       QByteArray& packet);
    // The next packet that begins with `answerStart`, passing over owed answers and strays.
    qint16 awaitReply(PicBoot::PacketReceiver& receiver, QByteArrayView answerStart, const QElapsedTimer& clock,
                      qint64 deadlineMs, QByteArray& reply);
    // Waits for every owed answer, at most `patienceMs` for each; owes nothing once one fails to come.
    qint16 letOwedAnswersArrive(PicBoot::PacketReceiver& receiver, const QElapsedTimer& clock, qint64 patienceMs);
    bool owesAnswerLike(QByteArrayView answerStart) const;
    // Counts `packet` off the answers owed: whether it was one.
    bool passOverOwed(const QByteArray& packet);

    ByteStream& link_;
    int readTimeoutMs_;
    bool cancelled_ = false;
    std::vector<OwedAnswers> owed_;  // in the order they are due
};

// The calls of the bootloader library, by handle. A handle above 0 names an open port.

// What a port is wrapped in before the protocol talks to it (a byte trace, say); it is kept, and
// dropped before the port, when the port closes.
struct PicLinkWrapping {
    std::shared_ptr<void> keep;
    ByteStream* stream = nullptr;
};
using PicLinkWrapper = std::function<PicLinkWrapping(ByteStream& port)>;

// Opens "COMn" at `bitRate` (8 data bits, no parity, 1 stop bit): a handle, or PortNotOpened.
qint32 OpenPIC(const QString& portName, qint32 bitRate, qint32 readTimeoutMs, const PicLinkWrapper& wrap = {});
// A handle for a link the caller keeps open and owns (tests, replays).
qint32 AttachPIC(ByteStream& link, qint32 readTimeoutMs);
// Closes the port; a call still waiting on it ends first with LinkClosed.
void ClosePIC(qint32 handle);
qint16 SendPacket(qint32 handle, std::span<const quint8> packet);
qint16 SendGetPacket(qint32 handle, std::span<quint8> buffer, int sendCount, int receiveMax, int retries);
qint16 ReadPIC(qint32 handle, const BootRequest& request, std::span<quint8> buffer);
qint16 WritePIC(qint32 handle, const BootRequest& request, std::span<const quint8> data);
qint16 ErasePIC(qint32 handle, qint32 address, quint8 blocks, quint8 retries);
