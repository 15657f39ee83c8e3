// The bootloader link at the byte level: framing, escaping, checksums, retries.
#include "platform/PicBoot.h"
#include "tests/devices/Pic24Bootloader.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <array>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

struct FramingCase {
    const char* name;
    QByteArray body;
    QByteArray onTheLine;
};

void PrintTo(const FramingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PacketFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(PacketFraming, EncodesAndReadsBack)
{
    const FramingCase& c = GetParam();
    EXPECT_EQ(PicBoot::encodePacket(c.body).toHex(' '), c.onTheLine.toHex(' '));

    PicBoot::PacketReceiver receiver(64);
    std::optional<QByteArray> received;
    for (const char byte : c.onTheLine) {
        ASSERT_FALSE(received) << "packet ended early";
        received = receiver.take(static_cast<quint8>(byte));
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(received->toHex(' '), c.body.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Bootloader, PacketFraming,
    testing::Values(
        // Sum 02h: checksum FEh.
        FramingCase{"version", bytes({0x00, 0x02}), bytes({0x55, 0x55, 0x00, 0x02, 0xFE, 0x04})},
        // STX, ETX and DLE in the data each get a DLE; sum 70h, checksum 90h.
        FramingCase{"escaped_data", bytes({0x02, 0x55, 0x04, 0x05, 0x10}),
                    bytes({0x55, 0x55, 0x02, 0x05, 0x55, 0x05, 0x04, 0x05, 0x05, 0x10, 0x90, 0x04})},
        // A checksum of 05h is escaped like data.
        FramingCase{"escaped_checksum", bytes({0xFB}), bytes({0x55, 0x55, 0xFB, 0x05, 0x05, 0x04})},
        FramingCase{"escaped_command", bytes({0x04}), bytes({0x55, 0x55, 0x05, 0x04, 0xFC, 0x04})}),
    testing::PrintToStringParamName());

TEST(PacketReceiver, DropsBadPacketsAndWaitsForTheNextStart)
{
    PicBoot::PacketReceiver receiver(4);
    const QByteArray good = PicBoot::encodePacket(bytes({0x08}));
    QByteArray wrongChecksum = good;
    wrongChecksum[3] = 0x01;
    const QByteArray tooLong = PicBoot::encodePacket(bytes({0x01, 0x02, 0x03, 0x04, 0x05}));
    // Noise, a wrong checksum, a packet over the limit, a start inside a packet, then a good one.
    const QByteArray line = bytes({0x00, 0x55, 0x11}) + wrongChecksum + tooLong + bytes({0x55, 0x55, 0x33}) + good;
    std::vector<QByteArray> packets;
    for (const char byte : line) {
        if (auto packet = receiver.take(static_cast<quint8>(byte)))
            packets.push_back(*packet);
    }
    // Only the good packet: the one cut short by its STX STX leaves nothing of its own.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], bytes({0x08}));
}

TEST(BootloaderLink, RetriesUntilAReplyComesAndGivesUpAfterTheLastRetry)
{
    const QByteArray request = PicBoot::encodePacket(bytes({0x00, 0x02}));
    MemoryByteStream link;
    // Only the third sending is answered; the answer carries an escaped 05h.
    link.replyAfterWritten(3 * request.size(), PicBoot::encodePacket(bytes({0x00, 0x02, 0x05, 0x01})));
    const qint32 handle = AttachPIC(link, 50);
    std::array<quint8, 11> buffer{0x00, 0x02};
    EXPECT_EQ(SendGetPacket(handle, buffer, 2, 10, 3), 4);
    EXPECT_EQ(link.written(), request + request + request);
    EXPECT_EQ(buffer[2], 0x05);
    EXPECT_EQ(buffer[3], 0x01);

    std::array<quint8, 11> again{0x00, 0x02};
    EXPECT_EQ(SendGetPacket(handle, again, 2, 10, 1), PicBoot::NoReply);
    EXPECT_EQ(link.written().size(), 5 * request.size());
    ClosePIC(handle);
    EXPECT_EQ(SendGetPacket(handle, again, 2, 10, 1), PicBoot::BadHandle);
}

// A late answer to an earlier command, already on its way when the next command goes out, is
// passed over: only an answer that begins as this command's answers do is taken.
enum class StaleAnswerCall { SendGetPacket, ReadPIC, ErasePIC };

struct StaleAnswerCase {
    const char* name;
    StaleAnswerCall call;
    QByteArray request;  // command and data
    QByteArray stale;
    QByteArray answer;
};

void PrintTo(const StaleAnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class StaleAnswer : public testing::TestWithParam<StaleAnswerCase> {};

TEST_P(StaleAnswer, IsPassedOverForTheCommandsOwnAnswer)
{
    const StaleAnswerCase& c = GetParam();
    MemoryByteStream link;
    const QByteArray sent = PicBoot::encodePacket(c.request);
    link.replyAfterWritten(sent.size(), PicBoot::encodePacket(c.stale) + PicBoot::encodePacket(c.answer));
    const qint32 handle = AttachPIC(link, 50);
    std::array<quint8, 21> buffer{};
    const auto received = [&buffer](qint16 count) {
        return QByteArray(reinterpret_cast<const char*>(buffer.data()), std::max<int>(count, 0));
    };
    switch (c.call) {
    case StaleAnswerCall::ErasePIC:
        EXPECT_EQ(ErasePIC(handle, 0x000800, 2, 0), 1);
        break;
    case StaleAnswerCall::ReadPIC: {
        BootRequest read;
        read.DataLength = 4;
        read.Address = 0x000800;
        read.BlockSize = 4;
        read.BytesPerAddr = 2;
        EXPECT_EQ(received(ReadPIC(handle, read, buffer)).toHex(' '), c.answer.mid(5).toHex(' '));
        break;
    }
    case StaleAnswerCall::SendGetPacket:
        std::copy(c.request.cbegin(), c.request.cend(), buffer.begin());
        EXPECT_EQ(received(SendGetPacket(handle, buffer, static_cast<int>(c.request.size()),
                                         static_cast<int>(buffer.size()), 0))
                      .toHex(' '),
                  c.answer.toHex(' '));
        break;
    }
    EXPECT_EQ(link.written(), sent);
    ClosePIC(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Bootloader, StaleAnswer,
    testing::Values(StaleAnswerCase{"version_after_an_erase_answer", StaleAnswerCall::SendGetPacket,
                                    bytes({0x00, 0x02}), bytes({0x03}), bytes({0x00, 0x02, 0x05, 0x01})},
                    StaleAnswerCase{"erase_after_a_write_answer", StaleAnswerCall::ErasePIC,
                                    bytes({0x03, 0x02, 0x00, 0x08, 0x00}), bytes({0x02}), bytes({0x03})},
                    StaleAnswerCase{"read_after_the_read_of_another_address", StaleAnswerCall::ReadPIC,
                                    bytes({0x01, 0x01, 0x00, 0x08, 0x00}),
                                    bytes({0x01, 0x01, 0xFE, 0x07, 0x00, 0x11, 0x22, 0x33, 0x00}),
                                    bytes({0x01, 0x01, 0x00, 0x08, 0x00, 0x44, 0x55, 0x66, 0x00})},
                    // A read sent as a bare packet takes only the answer that repeats its whole header.
                    StaleAnswerCase{"reset_vector_read_after_the_device_ID_read", StaleAnswerCall::SendGetPacket,
                                    bytes({0x01, 0x02, 0x00, 0x00, 0x00}),
                                    bytes({0x01, 0x01, 0x00, 0x00, 0xFF, 0x0A, 0x92, 0x00, 0x00}),
                                    bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00})}),
    testing::PrintToStringParamName());

TEST(BootloaderLink, RefusesSizesThatDoNotFitTheBuffer)
{
    MemoryByteStream link;
    const qint32 handle = AttachPIC(link, 50);
    std::array<quint8, 6> buffer{0x08};
    EXPECT_EQ(SendGetPacket(handle, buffer, 1, 7, 5), PicBoot::BadRequest);
    BootRequest request;
    request.DataLength = 16;
    request.BlockSize = 16;
    request.BytesPerAddr = 2;
    EXPECT_EQ(ReadPIC(handle, request, buffer), PicBoot::BadRequest);
    request.DataLength = 4;
    request.BytesPerAddr = 0;
    EXPECT_EQ(ReadPIC(handle, request, buffer), PicBoot::BadRequest);
    EXPECT_TRUE(link.written().isEmpty());
    ClosePIC(handle);
}

// The whole round trip on a serial line: bytes that need escaping in the address and the data
// reach the device as they were, and come back in the read.
TEST(BootloaderLink, WritesAndReadsBackEscapedBytesThroughTheDevice)
{
    QDir().mkpath(testDataFolder());
    Pic24Bootloader device(0x4055, 1, 5, 1024);
    ASSERT_TRUE(device.linkAsComPort(7));
    const qint32 handle = OpenPIC(QStringLiteral("COM7"), 115200, 1000);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(device.baudRate(), 115200);

    BootRequest write;
    write.Command = PicBoot::WriteFlash;
    write.DataLength = 8;
    write.Address = 0x050455;
    write.BlockSize = 8;
    write.BytesPerAddr = 2;
    write.MaxRetry = 2;
    const std::array<quint8, 8> data{0x55, 0x04, 0x05, 0x00, 0x05, 0x55, 0x04, 0x00};
    EXPECT_EQ(WritePIC(handle, write, data), 8);
    EXPECT_EQ(device.instruction(0x050455), (std::array<std::uint8_t, 4>{0x55, 0x04, 0x05, 0x00}));
    EXPECT_EQ(device.instruction(0x050457), (std::array<std::uint8_t, 4>{0x05, 0x55, 0x04, 0x00}));
    EXPECT_EQ(device.packets().back().left(5).toHex(' '), QByteArray("02 02 55 04 05"));

    BootRequest read = write;
    read.Command = PicBoot::ReadFlash;
    read.BlockSize = 4;  // two packets of one instruction each
    std::array<quint8, 257> buffer{};
    EXPECT_EQ(ReadPIC(handle, read, buffer), 8);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(device.packets().size(), 3u);
    ClosePIC(handle);
}

TEST(BootloaderLink, PortThatCannotBeOpenedGivesNoHandle)
{
    ASSERT_TRUE(QDir().mkpath(testDataFolder() + "/ports"));
    ASSERT_TRUE(QFile::link(missingDevice(), testDataFolder() + "/ports/COM31999"));
    EXPECT_EQ(OpenPIC(QStringLiteral("COM31999"), 9600, 100), PicBoot::PortNotOpened);
    EXPECT_EQ(OpenPIC(QStringLiteral("LPT1"), 9600, 100), PicBoot::PortNotOpened);
}

}  // namespace
