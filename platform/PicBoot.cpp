#include "platform/PicBoot.h"

#include "platform/CommControl.h"

#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <utility>

namespace PicBoot {

quint8 checksum(QByteArrayView body)
{
    quint8 sum = 0;
    for (const char byte : body)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    return static_cast<quint8>(-sum);
}

QByteArray encodePacket(QByteArrayView body)
{
    QByteArray packet;
    packet.reserve(body.size() * 2 + 5);
    packet.append(static_cast<char>(kStx));
    packet.append(static_cast<char>(kStx));
    const auto appendEscaped = [&packet](quint8 byte) {
        if (byte == kStx || byte == kEtx || byte == kDle)
            packet.append(static_cast<char>(kDle));
        packet.append(static_cast<char>(byte));
    };
    for (const char byte : body)
        appendEscaped(static_cast<quint8>(byte));
    appendEscaped(checksum(body));
    packet.append(static_cast<char>(kEtx));
    return packet;
}

std::optional<QByteArray> PacketReceiver::take(quint8 byte)
{
    switch (state_) {
    case State::Idle:
        if (byte == kStx)
            state_ = State::FirstStx;
        return std::nullopt;
    case State::FirstStx:
        if (byte == kStx) {
            state_ = State::Body;
            body_.clear();
            overflow_ = false;
        } else {
            state_ = State::Idle;
        }
        return std::nullopt;
    case State::Escaped:
        append(byte);
        state_ = State::Body;
        return std::nullopt;
    case State::Body:
        break;
    }
    if (byte == kDle) {
        state_ = State::Escaped;
    } else if (byte == kStx) {
        // A start inside a packet: the device began again.
        body_.clear();
        overflow_ = false;
    } else if (byte == kEtx) {
        state_ = State::Idle;
        // Command and checksum at the least; command, data and checksum add up to 0.
        if (overflow_ || body_.size() < 2 || checksum(body_) != 0)
            return std::nullopt;
        body_.chop(1);
        return body_;
    } else {
        append(byte);
    }
    return std::nullopt;
}

void PacketReceiver::append(quint8 byte)
{
    // The checksum comes on top of the body.
    if (body_.size() > maxBodyBytes_)
        overflow_ = true;
    else
        body_.append(static_cast<char>(byte));
}

}  // namespace PicBoot

namespace {

using namespace PicBoot;

constexpr int kHeaderBytes = 5;  // command, count, 24-bit address
constexpr int kVersionRequestBytes = 2;
constexpr int kFlashBytesPerInstruction = 4;
constexpr int kMaxPacketCount = 255;
constexpr int kLargestAnswerBytes = kHeaderBytes + kMaxPacketCount * kFlashBytesPerInstruction;

QByteArray commandHeader(quint8 command, int count, qint32 address)
{
    QByteArray header;
    header.append(static_cast<char>(command));
    header.append(static_cast<char>(count));
    header.append(static_cast<char>(address & 0xFF));
    header.append(static_cast<char>((address >> 8) & 0xFF));
    header.append(static_cast<char>((address >> 16) & 0xFF));
    return header;
}

// How much of a packet its answer repeats: a read's whole header, the version request's two bytes,
// the command byte of any other.
qsizetype echoedBytes(QByteArrayView body)
{
    switch (static_cast<quint8>(body.front())) {
    case ReadFlash:
    case ReadEeData:
    case ReadConfig:
        return std::min<qsizetype>(body.size(), kHeaderBytes);
    case ReadVersion:
        return std::min<qsizetype>(body.size(), kVersionRequestBytes);
    default:
        return 1;
    }
}

// How one packet of a read or write carries `bytes` HEX bytes: its count field and the device
// addresses it covers. Nothing when the bytes do not make whole units or too many of them.
struct PacketShape {
    int count;
    qint32 addresses;
};
std::optional<PacketShape> packetShape(const BootRequest& request, int bytes)
{
    const bool byteWide = request.BytesPerAddr == 1;
    if (request.BytesPerAddr == 0 || (!byteWide && bytes % kFlashBytesPerInstruction != 0))
        return std::nullopt;
    const int count = byteWide ? bytes : bytes / kFlashBytesPerInstruction;
    if (count < 1 || count > kMaxPacketCount)
        return std::nullopt;
    return PacketShape{count, bytes / request.BytesPerAddr};
}

}  // namespace

qint16 PicBootLink::awaitPacket(PacketReceiver& receiver, const QElapsedTimer& clock, qint64 deadlineMs,
                                QByteArray& packet)
{
    for (;;) {
        const qint64 remaining = deadlineMs - clock.elapsed();
        const ByteStream::TimedRead read = link_.readByteWithin(static_cast<int>(std::max<qint64>(remaining, 0)));
        if (cancelled_)
            return LinkClosed;
        if (!read)
            return read.end == ByteStream::WaitEnd::TimedOut ? NoReply : LinkClosed;
        if (std::optional<QByteArray> taken = receiver.take(read.byte)) {
            packet = std::move(*taken);
            return 0;
        }
    }
}

qint16 PicBootLink::awaitReply(PacketReceiver& receiver, QByteArrayView answerStart, const QElapsedTimer& clock,
                               qint64 deadlineMs, QByteArray& reply)
{
    for (;;) {
        QByteArray packet;
        const qint16 result = awaitPacket(receiver, clock, deadlineMs, packet);
        if (result < 0)
            return result;
        if (packet.startsWith(answerStart)) {
            reply = std::move(packet);
            return static_cast<qint16>(reply.size());
        }
        // Any other packet is a late answer to an earlier command.
        passOverOwed(packet);
    }
}

qint16 PicBootLink::letOwedAnswersArrive(PacketReceiver& receiver, const QElapsedTimer& clock, qint64 patienceMs)
{
    qint64 deadlineMs = clock.elapsed() + patienceMs;
    while (!owed_.empty()) {
        QByteArray packet;
        const qint16 result = awaitPacket(receiver, clock, deadlineMs, packet);
        if (result == LinkClosed)
            return result;
        if (result < 0) {
            // Lost, or the device has stopped answering: waiting again would only cost time again.
            owed_.clear();
            return result;
        }
        if (passOverOwed(packet))
            deadlineMs = clock.elapsed() + patienceMs;
    }
    return 0;
}

bool PicBootLink::owesAnswerLike(QByteArrayView answerStart) const
{
    return std::any_of(owed_.cbegin(), owed_.cend(), [answerStart](const OwedAnswers& owed) {
        return owed.answerStart.startsWith(answerStart) || answerStart.startsWith(owed.answerStart);
    });
}

bool PicBootLink::passOverOwed(const QByteArray& packet)
{
    const auto owed = std::find_if(owed_.begin(), owed_.end(),
                                   [&packet](const OwedAnswers& owed) { return packet.startsWith(owed.answerStart); });
    if (owed == owed_.end())
        return false;
    if (--owed->count == 0)
        owed_.erase(owed);
    return true;
}

qint16 PicBootLink::exchange(QByteArrayView body, int receiveMax, int retries, QByteArray& reply)
{
    const QByteArray packet = encodePacket(body);
    const QByteArrayView answerStart = body.first(echoedBytes(body));
    // One receiver for every sending: an answer still coming in when a sending times out is taken
    // whole during the next wait.
    PacketReceiver receiver(receiveMax);
    QElapsedTimer clock;
    clock.start();
    // Answers owed to a call that gave up may already be waiting: they are counted off, not dropped.
    // An answer that is the command byte alone (write, erase, verify ok) names no address and could
    // be taken for one of them, and the device may still be busy with them: such a call, and one
    // whose answer begins like an owed one, lets them all arrive before it sends.
    if (owed_.empty()) {
        link_.discardInput();
    } else if (answerStart.size() == 1 || owesAnswerLike(answerStart)) {
        PacketReceiver anyAnswer(kLargestAnswerBytes);
        if (letOwedAnswersArrive(anyAnswer, clock, readTimeoutMs_) == LinkClosed)
            return LinkClosed;
    }
    int sent = 0;
    qint16 result = NoReply;
    while (sent <= std::max(retries, 0)) {
        if (cancelled_)
            return LinkClosed;
        if (!link_.writeBytes(packet))
            return SendFailed;
        ++sent;
        result = awaitReply(receiver, answerStart, clock, clock.elapsed() + readTimeoutMs_, reply);
        if (result >= 0)
            break;
        if (result == LinkClosed)
            return result;
    }
    if (result < 0) {
        // Given up, yet the device may still answer every sending.
        owed_.push_back({answerStart.toByteArray(), sent});
        return result;
    }
    // The device answers every packet it takes, in order: an answer owed to an earlier command that
    // has not come by now was lost. Every sending is this same packet, so the first answer is this
    // command's; the answers still owed to the other sendings are awaited here, or the next command
    // would take one of them for its own. Each comes about as long after the one before as the first
    // took.
    owed_.clear();
    if (sent > 1) {
        owed_.push_back({answerStart.toByteArray(), sent - 1});
        if (letOwedAnswersArrive(receiver, clock, clock.elapsed() + readTimeoutMs_) == LinkClosed)
            return LinkClosed;
    }
    return result;
}

qint16 PicBootLink::sendGetPacket(std::span<quint8> buffer, int sendCount, int receiveMax, int retries)
{
    if (sendCount < 1 || std::cmp_greater(sendCount, buffer.size()) || receiveMax < 1
        || std::cmp_greater(receiveMax, buffer.size()))
        return BadRequest;
    const QByteArrayView body(buffer.data(), sendCount);
    QByteArray reply;
    const qint16 result = exchange(body, receiveMax, retries, reply);
    if (result < 0)
        return result;
    std::copy(reply.cbegin(), reply.cend(), buffer.begin());
    return result;
}

qint16 PicBootLink::sendPacket(std::span<const quint8> packet)
{
    if (packet.empty())
        return BadRequest;
    if (!link_.writeBytes(encodePacket(QByteArrayView(packet.data(), static_cast<qsizetype>(packet.size())))))
        return SendFailed;
    return 0;
}

qint16 PicBootLink::read(const BootRequest& request, std::span<quint8> buffer)
{
    if (request.DataLength < 0 || std::cmp_greater(request.DataLength, buffer.size()) || request.BlockSize < 1)
        return BadRequest;
    const quint8 command = request.BytesPerAddr == 1 ? ReadEeData : ReadFlash;
    qint32 address = request.Address;
    int done = 0;
    while (done < request.DataLength) {
        const int bytes = std::min<int>(request.BlockSize, request.DataLength - done);
        const std::optional<PacketShape> shape = packetShape(request, bytes);
        if (!shape)
            return BadRequest;
        const QByteArray header = commandHeader(command, shape->count, address);
        QByteArray reply;
        const qint16 result = exchange(header, kHeaderBytes + bytes, request.MaxRetry, reply);
        if (result < 0)
            return result;
        if (reply.size() != kHeaderBytes + bytes)
            return WrongReply;
        std::copy(reply.cbegin() + kHeaderBytes, reply.cend(), buffer.begin() + done);
        done += bytes;
        address += shape->addresses;
    }
    return static_cast<qint16>(done);
}

qint16 PicBootLink::write(const BootRequest& request, std::span<const quint8> data)
{
    if (request.DataLength < 0 || std::cmp_greater(request.DataLength, data.size()) || request.BlockSize < 1)
        return BadRequest;
    const quint8 command = request.Command == WriteEeData ? WriteEeData : WriteFlash;
    if (command == WriteEeData && request.BytesPerAddr != 1)
        return BadRequest;
    qint32 address = request.Address;
    int done = 0;
    while (done < request.DataLength) {
        const int bytes = std::min<int>(request.BlockSize, request.DataLength - done);
        const std::optional<PacketShape> shape = packetShape(request, bytes);
        if (!shape)
            return BadRequest;
        QByteArray body = commandHeader(command, shape->count, address);
        body.append(reinterpret_cast<const char*>(data.data()) + done, bytes);
        QByteArray reply;
        const qint16 result = exchange(body, 1, request.MaxRetry, reply);
        if (result < 0)
            return result;
        if (reply != QByteArray(1, static_cast<char>(command)))
            return WrongReply;
        done += bytes;
        address += shape->addresses;
    }
    return static_cast<qint16>(done);
}

qint16 PicBootLink::erase(qint32 address, int blocks, int retries)
{
    if (blocks < 1 || blocks > kMaxPacketCount)
        return BadRequest;
    QByteArray reply;
    const qint16 result = exchange(commandHeader(EraseFlash, blocks, address), 1, retries, reply);
    if (result < 0)
        return result;
    return reply == QByteArray(1, static_cast<char>(EraseFlash)) ? 1 : WrongReply;
}

void PicBootLink::cancel()
{
    cancelled_ = true;
    link_.cancelWait();
}

// --- the library calls by handle ---

namespace {

struct OpenLink {
    std::unique_ptr<CommControl> port;  // empty for an attached link
    PicLinkWrapping wrapping;
    std::unique_ptr<PicBootLink> protocol;
    int callsUnderWay = 0;
    bool closing = false;
};

std::map<qint32, OpenLink>& openLinks()
{
    static std::map<qint32, OpenLink> links;
    return links;
}

qint32 addLink(OpenLink link)
{
    static qint32 lastHandle = 0;
    const qint32 handle = ++lastHandle;
    openLinks().emplace(handle, std::move(link));
    return handle;
}

void dropLink(std::map<qint32, OpenLink>::iterator entry)
{
    OpenLink& link = entry->second;
    link.protocol.reset();
    link.wrapping = {};
    if (link.port)
        link.port->setPortOpen(false);
    openLinks().erase(entry);
}

// Runs `call` on the handle's protocol; a close asked for meanwhile takes effect after it.
template <typename Call>
qint16 onLink(qint32 handle, Call call)
{
    auto entry = openLinks().find(handle);
    if (entry == openLinks().end() || entry->second.closing)
        return BadHandle;
    ++entry->second.callsUnderWay;
    const qint16 result = call(*entry->second.protocol);
    entry = openLinks().find(handle);
    if (--entry->second.callsUnderWay == 0 && entry->second.closing)
        dropLink(entry);
    return result;
}

}  // namespace

qint32 OpenPIC(const QString& portName, qint32 bitRate, qint32 readTimeoutMs, const PicLinkWrapper& wrap)
{
    bool numbered = false;
    const int portNumber = portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                               ? portName.mid(3).toInt(&numbered)
                               : 0;
    if (!numbered || portNumber < 1)
        return PortNotOpened;
    OpenLink link;
    link.port = std::make_unique<CommControl>();
    link.port->setCommPort(portNumber);
    if (!link.port->setSettings(QStringLiteral("%1,N,8,1").arg(bitRate)) || link.port->setPortOpen(true))
        return PortNotOpened;
    ByteStream* stream = link.port.get();
    if (wrap) {
        link.wrapping = wrap(*link.port);
        if (link.wrapping.stream)
            stream = link.wrapping.stream;
    }
    link.protocol = std::make_unique<PicBootLink>(*stream, readTimeoutMs);
    return addLink(std::move(link));
}

qint32 AttachPIC(ByteStream& link, qint32 readTimeoutMs)
{
    OpenLink attached;
    attached.protocol = std::make_unique<PicBootLink>(link, readTimeoutMs);
    return addLink(std::move(attached));
}

void ClosePIC(qint32 handle)
{
    const auto entry = openLinks().find(handle);
    if (entry == openLinks().end() || entry->second.closing)
        return;
    if (entry->second.callsUnderWay == 0) {
        dropLink(entry);
        return;
    }
    entry->second.closing = true;
    entry->second.protocol->cancel();
}

qint16 SendPacket(qint32 handle, std::span<const quint8> packet)
{
    return onLink(handle, [&](PicBootLink& link) { return link.sendPacket(packet); });
}

qint16 SendGetPacket(qint32 handle, std::span<quint8> buffer, int sendCount, int receiveMax, int retries)
{
    return onLink(handle, [&](PicBootLink& link) { return link.sendGetPacket(buffer, sendCount, receiveMax, retries); });
}

qint16 ReadPIC(qint32 handle, const BootRequest& request, std::span<quint8> buffer)
{
    return onLink(handle, [&](PicBootLink& link) { return link.read(request, buffer); });
}

qint16 WritePIC(qint32 handle, const BootRequest& request, std::span<const quint8> data)
{
    return onLink(handle, [&](PicBootLink& link) { return link.write(request, data); });
}

qint16 ErasePIC(qint32 handle, qint32 address, quint8 blocks, quint8 retries)
{
    return onLink(handle, [&](PicBootLink& link) { return link.erase(address, blocks, retries); });
}
