/*
 * Acts as a radio module in API mode with guns behind it, answering the program's frames as their
 * bytes arrive. take() gathers a frame in frame_ and checks its length and checksum. For a TX
 * request it logs the RF data and passes it to answerRequest, which routes broadcast searches to
 * answerSearch and addressed score requests to answerScoreRequest. reply() wraps each answer in a
 * receive frame with optional status and noise. deliver() then may copy that frame or park it in
 * late_ until the next request. GunFleetDevice feeds the pseudo-terminal's bytes to take() and, at
 * line rate, holds each answer back.
 */
#include "tests/devices/GunFleet.h"

#include "tests/devices/BaseStation.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

constexpr quint8 kDelimiter = 0x7E;
constexpr quint8 kTxRequest64 = 0x00;
constexpr quint8 kRxPacket64 = 0x80;
constexpr quint8 kTxStatus = 0x89;
constexpr quint64 kBroadcast = 0xFFFF;
constexpr quint8 kScoreRequest = 4;
constexpr quint8 kScoreReply = 5;
constexpr quint8 kSearch = 6;
constexpr quint8 kSearchReply = 7;
// RF data starts with a five-byte header: the count of bytes after the header, the gun code, two
// zero bytes and the message type.
constexpr int kHeader = 5;

quint8 at(const QByteArray& bytes, qsizetype index)
{
    return static_cast<quint8>(bytes.at(index));
}

QByteArray apiFrame(const QByteArray& frameData)
{
    QByteArray frame;
    frame.append(static_cast<char>(kDelimiter));
    // The big-endian length covers the frame data only. The checksum is FFh minus the low byte of
    // the data's sum: data 89h 01h 00h sums to 8Ah and gives 75h.
    frame.append(static_cast<char>(frameData.size() >> 8));
    frame.append(static_cast<char>(frameData.size() & 0xFF));
    frame.append(frameData);
    quint8 sum = 0;
    for (const char byte : frameData)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    frame.append(static_cast<char>(0xFF - sum));
    return frame;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

}  // namespace

QByteArray rxPacket64Frame(quint64 source, const QByteArray& rfData)
{
    QByteArray frameData(1, static_cast<char>(kRxPacket64));
    // The source address goes out most significant byte first.
    for (int shift = 56; shift >= 0; shift -= 8)
        frameData.append(static_cast<char>((source >> shift) & 0xFF));
    frameData.append('\x28');
    frameData.append('\x00');
    frameData.append(rfData);
    return apiFrame(frameData);
}

QByteArray gunScoreRecord(quint8 code, int size)
{
    ScoreRecordFields fields;
    fields.playerCode = code;
    fields.counters = {static_cast<quint16>(60 + code % 20), 1, 2, 0, 3, 3, 0, 0, 1};
    fields.buttonId = 0x1000 + code;
    fields.health = 40;
    fields.clips = 2;
    fields.ammo = 12;
    fields.secondaryDamage = 10;
    fields.primaryDamage = 25;
    fields.runMinutes = 20;
    const quint8 other = code == 0x21 ? 0x22 : 0x21;
    fields.hits = {{other, 50}, {0x41, 25}, {0x61, 75}};
    // With three hits the record is 55 bytes before extras (4 length bytes, 41 fixed body bytes,
    // the hit count and 3 × 3 hit bytes), so size 100 adds 45 filler bytes.
    fields.extraBodyBytes = size - 55;
    return makeScoreRecord(fields);
}

SimulatedGun* GunFleet::gunWithCode(quint8 code)
{
    for (SimulatedGun& gun : guns) {
        if (gun.code == code)
            return &gun;
    }
    return nullptr;
}

QByteArray GunFleet::take(quint8 byte)
{
    // Bytes outside a frame are dropped until a delimiter starts one.
    if (frame_.isEmpty() && byte != kDelimiter)
        return {};
    frame_.append(static_cast<char>(byte));
    if (frame_.size() < 3)
        return {};
    const int length = at(frame_, 1) * 256 + at(frame_, 2);
    // A frame is the delimiter, two length bytes, the data and the checksum: length + 4 bytes in
    // all. A delimiter inside is not treated specially; the length alone ends the frame.
    if (frame_.size() < length + 4)
        return {};
    const QByteArray frameData = frame_.mid(3, length);
    quint8 sum = at(frame_, 3 + length);
    frame_.clear();
    for (const char data : frameData)
        sum = static_cast<quint8>(sum + static_cast<quint8>(data));
    // Data plus checksum must sum to FFh modulo 256, as 8Ah + 75h does.
    if (sum != 0xFF || frameData.isEmpty()) {
        ++badFrames_;
        return {};
    }
    ++goodFrames_;
    // Good frames of other kinds are counted but never answered.
    if (at(frameData, 0) != kTxRequest64 || frameData.size() < 11)
        return {};
    quint64 destination = 0;
    // Bytes 2 to 9 are the destination, most significant first. Byte 1 is the frame ID, byte 10
    // holds options, and the RF data begins at byte 11.
    for (int index = 2; index < 10; ++index)
        destination = (destination << 8) | at(frameData, index);
    const QByteArray rfData = frameData.mid(11);
    requests_.push_back(rfData);
    // Held-back replies go out first, then the status for a non-zero frame ID, then the answer to
    // this request.
    QByteArray answer = std::exchange(late_, {});
    if (const quint8 frameId = at(frameData, 1); frameId != 0)
        answer.append(apiFrame(bytes({kTxStatus, frameId, 0})));
    return answer + answerRequest(destination, rfData);
}

QByteArray GunFleet::answerRequest(quint64 destination, const QByteArray& rfData)
{
    // Byte 0 must match the number of bytes after the header exactly; shorter or padded RF data
    // gets no answer.
    if (rfData.size() < kHeader || rfData.size() != kHeader + at(rfData, 0))
        return {};
    const quint8 type = at(rfData, 4);
    // The broadcast address serves only searches, with byte 1 as the code asked.
    if (destination == kBroadcast)
        return type == kSearch ? answerSearch(at(rfData, 1)) : QByteArray();
    for (SimulatedGun& gun : guns) {
        // The first gun with this address answers. A score request needs its sub-command at byte
        // 5.
        if (gun.address == destination)
            return type == kScoreRequest && rfData.size() > kHeader ? answerScoreRequest(gun, rfData) : QByteArray();
    }
    return {};
}

QByteArray GunFleet::answerSearch(quint8 codeAsked)
{
    QByteArray answer;
    for (const SimulatedGun& gun : guns) {
        // Several guns may match one code; each adds its own reply, in the order of guns.
        if (gun.answersSearchFor.value_or(gun.code) == codeAsked)
            answer.append(deliver(reply(gun, bytes({4, gun.code, 0, 0, kSearchReply, gun.firmwareMajor,
                                                    gun.firmwareMinor, gun.battery, gun.weapon})),
                                  gun.searchReplyDelivery));
    }
    return answer;
}

QByteArray GunFleet::answerScoreRequest(SimulatedGun& gun, const QByteArray& rfData)
{
    QByteArray message;
    // Sub-command 1 reports size and CRC, 2 sends a block and 3 clears; any other value is
    // ignored.
    switch (at(rfData, 5)) {
    case 1: {
        ++gun.infoRequests;
        // The size goes out little-endian, so 300 is sent as 2Ch, 01h.
        const int size = gun.reportedSize.value_or(static_cast<int>(gun.record.size()));
        quint8 crc = recordCheckByte(gun.record);
        if (gun.badCrcInfos > 0) {
            --gun.badCrcInfos;
            // XOR with a non-zero value always changes the CRC.
            crc ^= 0x5A;
        }
        message = bytes({4, gun.code, 0, 0, kScoreReply, 1, size & 0xFF, size >> 8, crc});
        break;
    }
    case 2: {
        if (rfData.size() < 8)
            return {};
        // Offset and count are single bytes. The block request is logged even when it gets no
        // reply.
        const int offset = at(rfData, 6);
        const int count = at(rfData, 7);
        gun.blockRequests.emplace_back(offset, count);
        // mid() stops at the record's end. Offset 100 and count 50 on a 120-byte record give 20
        // bytes and last index 19; an offset at or past the end gives nothing.
        const QByteArray part = gun.record.mid(offset, count);
        if (part.isEmpty())
            return {};
        int lastIndex = static_cast<int>(part.size()) - 1;
        if (gun.overstatedBlocks > 0) {
            --gun.overstatedBlocks;
            lastIndex += 5;
        }
        // N counts the sub-command, offset, last index and data bytes.
        message = bytes({3 + static_cast<int>(part.size()), gun.code, 0, 0, kScoreReply, 2, offset, lastIndex}) + part;
        break;
    }
    case 3:
        ++gun.clearRequests;
        // The clear is counted even when it goes unanswered.
        if (!gun.answersClear)
            return {};
        // The record is cleared before the lost-reply check, so even a lost clear reply still
        // empties it.
        if (!gun.keepsRecordWhenCleared)
            gun.record.clear();
        message = bytes({1, gun.code, 0, 0, kScoreReply, 3});
        break;
    default: return {};
    }
    // A dropped reply returns before scoreReplies advances, so it takes no number in
    // scoreReplyDelivery.
    if (gun.lostReplies > 0) {
        --gun.lostReplies;
        return {};
    }
    if (gun.overstatedLengths > 0) {
        --gun.overstatedLengths;
        // N becomes one too large, while the frame's data stays as built.
        message[0] = static_cast<char>(at(message, 0) + 1);
    }
    if (gun.wrongTypeReplies > 0) {
        --gun.wrongTypeReplies;
        message[4] = static_cast<char>(kSearchReply);
    }
    std::optional<Delivery> delivery;
    // This gun's info, block and clear replies are numbered together, from 1.
    if (const auto found = gun.scoreReplyDelivery.find(++gun.scoreReplies); found != gun.scoreReplyDelivery.end())
        delivery = found->second;
    return deliver(reply(gun, message), delivery);
}

QByteArray GunFleet::deliver(const QByteArray& reply, std::optional<Delivery> delivery)
{
    if (!delivery)
        return reply;
    switch (*delivery) {
    case Delivery::Twice: return reply + reply;
    // A 30-byte reply goes out as 45 bytes.
    case Delivery::CutCopy: return reply + reply.left(reply.size() / 2);
    // The copy waits in late_, and take() releases it after the next TX request. Copies include
    // any status and noise that reply() added.
    case Delivery::Echoed: late_ += reply; return reply;
    case Delivery::Late: late_ += reply; return {};
    }
    return reply;
}

QByteArray GunFleet::reply(const SimulatedGun& gun, QByteArray rfData)
{
    QByteArray answer;
    // A TX status with frame ID 0 and status 0 precedes the reply.
    if (txStatusBeforeReplies)
        answer.append(apiFrame(bytes({kTxStatus, 0, 0})));
    QByteArray frame = rxPacket64Frame(gun.address, rfData);
    if (noiseBeforeReplies) {
        // None of these junk bytes is a delimiter.
        answer.append(bytes({0x11, 0x22, 0x00, 0xFF}));
        // A small frame whose checksum is not a delimiter, so that a changed checksum can be chosen.
        QByteArray broken = rxPacket64Frame(gun.address, bytes({1, 2}));
        if (at(broken, broken.size() - 1) == kDelimiter)
            broken = rxPacket64Frame(gun.address, bytes({1, 3}));
        const quint8 goodChecksum = at(broken, broken.size() - 1);
        // replies_ counts every reply, search or score, so the two noise patterns alternate across
        // all of them.
        if (replies_ % 2 == 0) {
            // A frame with a wrong checksum, then a frame cut off after its length: the reply's own
            // delimiter stands where the cut frame's API identifier should be.
            const quint8 wrong = (goodChecksum ^ 0x01) == kDelimiter ? goodChecksum ^ 0x02 : goodChecksum ^ 0x01;
            broken.back() = static_cast<char>(wrong);
            answer.append(broken);
            // The cut frame claims 14h = 20 data bytes.
            answer.append(bytes({kDelimiter, 0x00, 0x14}));
        } else {
            // A wrong checksum that reads as a delimiter, then the reply without its own.
            broken.back() = static_cast<char>(kDelimiter);
            answer.append(broken);
            // Without its own delimiter, the reply's bytes follow directly on the broken frame's
            // 7Eh.
            frame.remove(0, 1);
        }
    }
    ++replies_;
    return answer + frame;
}

void GunFleetDevice::onByte(quint8 byte)
{
    using Clock = std::chrono::steady_clock;
    // Timing starts at a frame's first byte. Bytes before a delimiter also restart it, since the
    // fleet drops them.
    if (fleet.betweenFrames()) {
        frameStartNs_ = Clock::now().time_since_epoch().count();
        frameBytes_ = 0;
    }
    ++frameBytes_;
    const QByteArray answer = fleet.take(byte);
    if (answer.isEmpty())
        return;
    // A 20-byte request and a 30-byte answer take 500 bits, so the answer goes out about 8.7 ms
    // after the request's first byte. A deadline already past returns at once.
    if (paced_) {
        // Request and answer on the line one after the other, 10 bits a byte.
        const auto lineTime =
            std::chrono::nanoseconds((frameBytes_ + answer.size()) * 10LL * 1'000'000'000LL / kBitsPerSecond);
        // The start was stored as a steady_clock tick count and is rebuilt with the same duration
        // type. The sleep blocks this thread until the deadline.
        std::this_thread::sleep_until(Clock::time_point(Clock::duration(frameStartNs_)) + lineTime);
    }
    sendBytes(answer);
}
