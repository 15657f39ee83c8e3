/*
 * Tests the XBee API frame code against frames built independently by frameOf: the TX request and
 * AT command builders, the byte-at-a-time XBeeReceiver that announces each accepted frame by its
 * API identifier, and XBeeLink, which writes frames to a byte stream and waits for received ones.
 * Receiver tests push bytes through take one at a time, then read XBee_MessageReceived together
 * with the rxPacket and atResponse records, which stay as they were when other frame types arrive.
 * Parameterised cases and two seeded fuzz runs check how delimiters, bad checksums, bad lengths,
 * unknown types and oversize payloads are dropped or restarted.
 */
#include "field_tools/XBeeApi.h"
#include "field_tools/XBeeLink.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray hex(const char* text)
{
    // fromHex skips characters that are not hex digits, so spaced strings such as the TX test's
    // expected frame decode the same as unspaced ones.
    return QByteArray::fromHex(text);
}

// A good frame built here, apart from the program's builder: 7E, length, data, checksum.
QByteArray frameOf(const QByteArray& frameData)
{
    // The two length bytes come from the data size, high byte first, so 16 data bytes give 00 10.
    QByteArray frame = hex("7E") + static_cast<char>(frameData.size() >> 8) + static_cast<char>(frameData.size() & 0xFF)
                       + frameData;
    int sum = 0;
    for (const char byte : frameData)
        sum += static_cast<quint8>(byte);
    // The checksum is 0xFF minus the low byte of the data sum: for 8A 06 the sum is 0x90, giving
    // 6F, so kModemStatus is 7E 00 02 8A 06 6F.
    return frame + static_cast<char>(0xFF - (sum & 0xFF));
}

// Length 0x14 is 20 bytes: API identifier 80, eight address bytes, RSSI 28, options 00 and nine RF
// data bytes; F0 is the checksum.
const QByteArray kRxExample = hex("7E00148000112233445566772800042100000701025705F0");
const QByteArray kModemStatus = frameOf(hex("8A06"));
const QByteArray kTxStatus = frameOf(hex("890000"));

void feed(XBeeReceiver& receiver, const QByteArray& bytes)
{
    for (const char byte : bytes)
        receiver.take(static_cast<quint8>(byte));
}

QByteArray rfData(const RxPacket& packet)
{
    // Copies only the first DataCount bytes of the fixed-size Data array.
    return QByteArray(reinterpret_cast<const char*>(packet.Data.data()), packet.DataCount);
}

TEST(XBeeFrames, TxRequestsGoOutAsTheModuleExpectsThem)
{
    TxRequest64 search;
    search.DestAddress = XBee::kBroadcast;
    for (const quint8 byte : {0x00, 0x20, 0x00, 0x00, 0x06})
        search.Data[search.DataLen++] = byte;
    // Length 0x10 counts API identifier 00, frame id, eight address bytes, options and five data
    // bytes; the low byte of FF+FF+20+06 is 0x24, so the checksum is DB.
    EXPECT_EQ(TxRequest64Frame(search), hex("7E 00 10 00 00 00 00 00 00 00 00 FF FF 00 00 20 00 00 06 DB"));

    const QByteArray empty = TxRequest64Frame(TxRequest64{});
    // An empty request is 3 header bytes, 11 data bytes and 1 checksum byte.
    EXPECT_EQ(empty.size(), 15);
    EXPECT_EQ(empty.mid(1, 2), hex("000B"));
    EXPECT_EQ(empty, frameOf(QByteArray(11, '\0')));

    // Every byte of the destination, most significant first, and the full 101 data bytes.
    TxRequest64 full;
    full.FrameId = 0x52;
    // Listed 08 down to 01, these go out as 01 to 08, so the builder writes the array from its
    // last element to its first.
    full.DestAddress = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    full.Options = 0x04;
    full.DataLen = XBee::kMaxRfData;
    full.Data.fill(0x7E);
    EXPECT_EQ(TxRequest64Frame(full),
              frameOf(hex("00520102030405060708") + hex("04") + QByteArray(XBee::kMaxRfData, '\x7E')));
}

TEST(XBeeFrames, AtCommandFrameIsThePublishedOne)
{
    AtRequest join;
    join.FrameId = 0x52;
    join.Command = {'N', 'J'};
    // 08 is the AT command API identifier; 08+52+4E+4A is F2, so the checksum is 0D.
    EXPECT_EQ(AtCommandFrame(join), hex("7E000408524E4A0D"));

    AtRequest withParameter = join;
    withParameter.Parameters[0] = 0xFF;
    withParameter.ParameterCount = 1;
    EXPECT_EQ(AtCommandFrame(withParameter), frameOf(hex("08524E4AFF")));
}

TEST(XBeeLinkSending, SendingClearsTheLastMessageAndWritesTheFrame)
{
    FakeTransferView<TransferView> view;
    XBeeReceiver receiver;
    MemoryByteStream port;
    port.queueInput(kRxExample);
    XBeeLink link(port, receiver, view);
    ASSERT_EQ(link.waitForRxPacket(12), XBeeLink::Wait::Received);
    // The received frame leaves 0x80 announced, which the send below must clear.
    ASSERT_EQ(receiver.XBee_MessageReceived(), 0x80);

    TxRequest64 request;
    request.DataLen = 2;
    link.SendTxRequest64(request);
    EXPECT_EQ(receiver.XBee_MessageReceived(), 0);
    EXPECT_EQ(port.written(), TxRequest64Frame(request));
    EXPECT_EQ(view.messageRounds, 1);  // once the frame is out

    AtRequest at;
    at.Command = {'M', 'Y'};
    link.SendAtCommand(at);
    // The TX frame with two data bytes is 17 bytes long, so the AT frame starts at offset 17 of
    // what was written.
    EXPECT_EQ(port.written().mid(17), AtCommandFrame(at));
}

TEST(XBeeLinkReceiving, DiscardedInputLeavesNoHalfFrameBehind)
{
    FakeTransferView<TransferView> view;
    XBeeReceiver receiver;
    MemoryByteStream port;
    XBeeLink link(port, receiver, view);
    port.queueInput(kRxExample.left(16));  // the receiver reads RF data when the wait ends
    // Sixteen bytes stop after two of the nine RF data bytes, so the receiver is left inside a
    // frame.
    ASSERT_EQ(link.waitForRxPacket(12), XBeeLink::Wait::NoFrame);
    port.queueInput(kRxExample.left(5));
    // A 7E inside RF data counts as data (see 7E_inside_rf_data), so the next frame is found only
    // if discarding also drops the receiver's half frame, not just the queued bytes.
    link.discardInput();
    EXPECT_EQ(port.bytesAvailable(), 0);

    const QByteArray next = frameOf(hex("80 0102030405060708 28 00") + hex("0121000005"));
    port.queueInput(next);
    ASSERT_EQ(link.waitForRxPacket(12), XBeeLink::Wait::Received);
    EXPECT_EQ(rfData(receiver.rxPacket()), hex("0121000005"));
}

TEST(XBeeReceiving, RxFrameLeavesItsFieldsAndAnnouncesItself)
{
    XBeeReceiver receiver;
    feed(receiver, kRxExample);
    EXPECT_EQ(receiver.XBee_MessageReceived(), 128);
    const RxPacket& packet = receiver.rxPacket();
    // The address arrives most significant first but is stored least significant first, so 00 11
    // ... 77 on the wire reads back reversed.
    EXPECT_EQ(packet.SrcAddress, (XBee::Address64{0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(packet.Rssi, 0x28);
    EXPECT_EQ(packet.Options, 0);
    EXPECT_EQ(packet.DataCount, 9);
    EXPECT_EQ(rfData(packet), hex("042100000701025705"));
}

struct StreamCase {
    const char* name;
    QByteArray bytes;
    quint16 announced;    // XBee_MessageReceived afterwards
    QByteArray rfData;    // of RxPacket afterwards, when announced is 80h
};

class XBeeReceiverStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(XBeeReceiverStreams, FramesAreFoundDroppedOrRestartedAsTheirBytesSay)
{
    XBeeReceiver receiver;
    feed(receiver, GetParam().bytes);
    EXPECT_EQ(receiver.XBee_MessageReceived(), GetParam().announced);
    if (GetParam().announced == 0x80) {
        EXPECT_EQ(rfData(receiver.rxPacket()), GetParam().rfData);
    }
}

// A second RX frame carrying RF data AABB, used as the good frame that must still be found after
// each broken input.
const QByteArray kOtherRx = frameOf(hex("80") + hex("0102030405060708") + hex("2800") + hex("AABB"));

// kRxExample.left(23) is the example frame without its checksum; 10 bytes of address, RSSI and
// options precede RF data, so 101 data bytes fit and 102 do not; an AT response carries frame id
// 01, command MY and status 00 before up to 21 values; bytes after a dropped short header have no
// delimiter and are skipped. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, XBeeReceiverStreams,
    testing::Values(
        StreamCase{"changed_last_byte", kRxExample.left(23) + hex("F1"), 0, {}},
        // The changed last byte 7E starts the next frame: the rest of a frame completes it.
        StreamCase{"last_byte_7E_starts_a_frame", kRxExample.left(23) + hex("7E") + kOtherRx.mid(1), 0x80, hex("AABB")},
        StreamCase{"bad_checksum_then_good_frame", kRxExample.left(23) + hex("F1") + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"7E_inside_rf_data",
                   frameOf(hex("80") + hex("0102030405060708") + hex("2800") + hex("7E7E01")), 0x80, hex("7E7E01")},
        StreamCase{"7E_where_the_api_id_stands", hex("7E0014") + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"idle_junk_then_frame", hex("0011FF8000") + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"length_0_dropped", hex("7E0000") + hex("8A0675") + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"length_1_dropped", hex("7E0001") + hex("8A75") + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"unknown_api_id_skipped", frameOf(hex("900102")) + kOtherRx, 0x80, hex("AABB")},
        StreamCase{"rx_data_of_101_bytes_fit",
                   frameOf(hex("80") + QByteArray(10, '\1') + QByteArray(101, '\x33')), 0x80, QByteArray(101, '\x33')},
        StreamCase{"rx_data_of_102_bytes_dropped",
                   frameOf(hex("80") + QByteArray(10, '\1') + QByteArray(102, '\x33')), 0, {}},
        StreamCase{"tx_status_announced", kTxStatus, 137, {}},
        StreamCase{"modem_status_announced", kModemStatus, 138, {}},
        StreamCase{"rx16_announced", frameOf(hex("8112342800AABB")), 0x81, {}},
        StreamCase{"at_response_21_values", frameOf(hex("88014D5900") + QByteArray(21, '\5')), 0x88, {}},
        StreamCase{"at_response_22_values_dropped", frameOf(hex("88014D5900") + QByteArray(22, '\5')), 0, {}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(XBeeReceiving, StatusFramesLeaveTheLastRxPacketAsItWas)
{
    XBeeReceiver receiver;
    feed(receiver, kRxExample);
    const RxPacket before = receiver.rxPacket();
    // The junk 12 34 has no delimiter and is skipped; clearing first makes the announcement read
    // below belong to this status frame.
    for (const QByteArray& status : {kTxStatus, kModemStatus}) {
        receiver.clearMessageReceived();
        feed(receiver, hex("1234") + status);
        // Index 3 is the API identifier, after 7E and two length bytes: 0x89 for kTxStatus, 0x8A
        // for kModemStatus.
        EXPECT_EQ(receiver.XBee_MessageReceived(), static_cast<quint8>(status.at(3)));
        EXPECT_EQ(receiver.rxPacket().SrcAddress, before.SrcAddress);
        EXPECT_EQ(rfData(receiver.rxPacket()), rfData(before));
    }
}

TEST(XBeeReceiving, AtResponseFieldsAreKept)
{
    XBeeReceiver receiver;
    // 88 is the AT response type, then frame id 52, command MY, status 00 and two value bytes.
    feed(receiver, frameOf(hex("88524D5900ABCD")));
    const AtResponse& response = receiver.atResponse();
    EXPECT_EQ(receiver.XBee_MessageReceived(), 0x88);
    EXPECT_EQ(response.FrameId, 0x52);
    EXPECT_EQ(response.Command, (std::array<char, 2>{'M', 'Y'}));
    EXPECT_EQ(response.Status, 0);
    EXPECT_EQ(response.ValueCount, 2);
    EXPECT_EQ(response.Value[0], 0xAB);
    EXPECT_EQ(response.Value[1], 0xCD);
}

TEST(XBeeReceiving, ResetForgetsAHalfFrame)
{
    XBeeReceiver receiver;
    feed(receiver, kRxExample.left(10));
    // Without the reset, the rest of the frame would complete the first ten bytes and announce
    // 0x80.
    receiver.ResetRxState();
    feed(receiver, kRxExample.mid(10));  // no delimiter in the rest: nothing starts
    EXPECT_EQ(receiver.XBee_MessageReceived(), 0);
    feed(receiver, kRxExample);
    EXPECT_EQ(receiver.XBee_MessageReceived(), 0x80);
}

// --- fuzzing ---

quint8 nonDelimiter(QRandomGenerator& random)
{
    // bounded(255) yields 0 to 254; shifting values from 7E up by one gives 00..7D and 7F..FF, so
    // 7E never appears and each other byte is equally likely.
    const auto byte = static_cast<quint8>(random.bounded(255));
    return byte >= 0x7E ? byte + 1 : byte;
}

QByteArray bytesWithoutDelimiter(QRandomGenerator& random, int count)
{
    QByteArray bytes;
    for (int index = 0; index < count; ++index)
        bytes.append(static_cast<char>(nonDelimiter(random)));
    return bytes;
}

QByteArray anyBytes(QRandomGenerator& random, int count)
{
    QByteArray bytes;
    for (int index = 0; index < count; ++index)
        bytes.append(static_cast<char>(random.bounded(256)));
    return bytes;
}

struct Announced {
    quint16 apiId;
    QByteArray rfData;
    bool operator==(const Announced&) const = default;
};

void feedWatching(XBeeReceiver& receiver, const QByteArray& bytes, std::vector<Announced>& seen)
{
    for (const char byte : bytes) {
        receiver.take(static_cast<quint8>(byte));
        // Checked after every byte, so an overflow mid-frame fails at the byte that caused it.
        ASSERT_LE(receiver.rxPacket().DataCount, XBee::kMaxRfData);
        ASSERT_LE(receiver.atResponse().ValueCount, XBee::kMaxAtValue);
        // Recording and clearing each announcement at once keeps a frame from being recorded again
        // while later bytes are fed.
        if (const quint16 apiId = receiver.XBee_MessageReceived()) {
            seen.push_back({apiId, apiId == 0x80 ? rfData(receiver.rxPacket()) : QByteArray()});
            receiver.clearMessageReceived();
        }
    }
}

TEST(XBeeReceiverFuzz, RandomBytesNeverOverfillTheRecords)
{
    XBeeReceiver receiver;
    std::vector<Announced> seen;
    QByteArray bytes = randomBytes(200'000, 11);
    // Plenty of delimiters and likely API identifiers, so that many frames begin.
    for (qsizetype index = 0; index < bytes.size(); index += 37)
        bytes[index] = '\x7E';
    for (qsizetype index = 3; index < bytes.size(); index += 41)
        bytes[index] = '\x80';
    // There is no expected list here: only the per-byte bounds checks in feedWatching can fail.
    feedWatching(receiver, bytes, seen);
}

TEST(XBeeReceiverFuzz, EveryGoodFrameAmongBrokenOnesIsFound)
{
    // The fixed seed makes the stream and its expected announcements the same on every run.
    QRandomGenerator random(29);
    QByteArray stream;
    std::vector<Announced> expected;
    for (int piece = 0; piece < 3000; ++piece) {
        switch (random.bounded(8)) {
        case 0: {  // a good 64-bit receive frame
            // bounded(kMaxRfData + 1) gives 0 to kMaxRfData bytes, so empty and full payloads both
            // occur, and any byte, 7E included, may appear in address or data.
            const QByteArray data = anyBytes(random, random.bounded(XBee::kMaxRfData + 1));
            stream += frameOf(hex("80") + anyBytes(random, 10) + data);
            expected.push_back({0x80, data});
            break;
        }
        case 1: {  // a good status, 16-bit receive or AT response frame
            static const char* const kTypes[] = {"89", "8A", "81", "88"};
            const QByteArray type = hex(kTypes[random.bounded(4)]);
            // For an AT response the 4 covers frame id, two command bytes and status, then 0 to
            // kMaxAtValue values; other types get 1 to 20 bytes.
            const int extra = type == hex("88") ? 4 + random.bounded(XBee::kMaxAtValue + 1) : 1 + random.bounded(20);
            stream += frameOf(type + anyBytes(random, extra));
            expected.push_back({static_cast<quint8>(type.at(0)), {}});
            break;
        }
        case 2:  // bytes outside frames
            stream += bytesWithoutDelimiter(random, random.bounded(30));
            break;
        case 3: {  // a whole frame whose checksum is wrong but no delimiter
            QByteArray frame = frameOf(hex("80") + anyBytes(random, 10 + random.bounded(XBee::kMaxRfData + 1)));
            // Adding 1 to 254 modulo 256 never returns the original checksum, and a result of 7E
            // is moved to 7F so the broken checksum cannot start a new frame.
            const auto wrong = static_cast<quint8>(static_cast<quint8>(frame.back()) + 1 + random.bounded(254));
            frame.back() = static_cast<char>(wrong == 0x7E ? wrong + 1 : wrong);
            // frame.mid(3, size - 4) is the frame data, so this recomputes the correct checksum
            // and appends the frame only when the changed byte differs from it.
            if (frame.back() != frameOf(frame.mid(3, frame.size() - 4)).back())
                stream += frame;
            break;
        }
        case 4:  // a length of 0 or 1
            // A declared length of 0 or 1 is too short for any frame, so this header is dropped
            // and nothing is expected.
            stream += hex("7E00") + static_cast<char>(random.bounded(2));
            break;
        case 5:  // a frame of an unknown type: its bytes are skipped as outside frames
            // Length 0x10 means 15 bytes after the type plus a checksum, exactly the 16 bytes
            // given; none is 7E, so nothing restarts inside.
            stream += hex("7E0010") + static_cast<char>(0x90 + random.bounded(8)) + bytesWithoutDelimiter(random, 16);
            break;
        case 6:  // too much RF data: dropped at the byte that does not fit
            // The declared length 256 is never reached, since only 117 bytes follow the header, so
            // the receiver must drop the frame when RF data passes kMaxRfData rather than wait for
            // the length.
            stream += hex("7E0100") + hex("80") + bytesWithoutDelimiter(random, 10 + XBee::kMaxRfData + 5);
            break;
        case 7:  // a frame cut off where its API identifier should be: the next delimiter restarts
            // The 7E of the good frame that follows lands where the API identifier is read,
            // restarting the receiver there.
            stream += hex("7E00") + static_cast<char>(random.bounded(256));
            {
                const QByteArray data = anyBytes(random, random.bounded(20));
                stream += frameOf(hex("80") + anyBytes(random, 10) + data);
                expected.push_back({0x80, data});
            }
            break;
        }
    }
    XBeeReceiver receiver;
    std::vector<Announced> seen;
    feedWatching(receiver, stream, seen);
    // Comparing sizes first reports a missed or extra frame as a count before the whole lists are
    // compared.
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(seen == expected);
}

}  // namespace
