// The 1-Wire driver layer against a simulated DS2480B and its bus, byte by byte.
#include "core/Checksum.h"
#include "platform/Ds2480Adapter.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

constexpr int kPort = 8;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

QByteArray romBytes(const OneWireRom& rom)
{
    return QByteArray(reinterpret_cast<const char*>(rom.data()), 8);
}

TMRomArray romArray(const OneWireRom& rom)
{
    TMRomArray array{};
    std::copy(rom.begin(), rom.end(), array.begin());
    return array;
}

class TmexLayer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(adapter_.linkAsComPort(kPort));
    }
    void TearDown() override
    {
        if (session_ > 0)
            TMEndSession(session_);
    }
    void start()
    {
        session_ = TMExtendedStartSession(kPort, 5, nullptr);
        ASSERT_GT(session_, 0);
    }
    // Makes `rom` the current device of the session.
    void choose(const OneWireRom& rom)
    {
        TMRomArray array = romArray(rom);
        TMRom(session_, state_, array);
    }
    QByteArray touchAll(const QByteArray& sent)
    {
        QByteArray read;
        for (const char byte : sent)
            read.append(static_cast<char>(TMTouchByte(session_, static_cast<quint8>(byte))));
        return read;
    }

    OneWireAdapter adapter_;
    std::int32_t session_ = 0;
    TMStateBuffer state_{};
};

TEST_F(TmexLayer, StartCalibratesAFreshDriverWithTheTimingByteAtNineThousandSixHundredBits)
{
    start();
    EXPECT_TRUE(adapter_.calibrated());
    EXPECT_EQ(adapter_.baudRate(), 9600);
    ASSERT_FALSE(adapter_.receivedBytes().isEmpty());
    EXPECT_EQ(static_cast<quint8>(adapter_.receivedBytes().at(0)), 0xC1);

    // A driver still powered from the session before takes the timing byte as a bus reset.
    TMEndSession(session_);
    session_ = 0;
    start();
    EXPECT_TRUE(adapter_.calibrated());
}

// Behind a USB serial converter every answer comes late, the answer to the first reset byte too;
// a driver in use must still be taken, whether it was left in command or in data mode.
TEST_F(TmexLayer, StartTakesADriverWhoseAnswersComeLate)
{
    enum class Left { PoweredUp, InCommandMode, InDataMode };
    for (const int delayMs : {0, 8, 16, 40}) {
        for (const auto& [left, name] : {std::pair {Left::PoweredUp, "just powered"},
                                         std::pair {Left::InCommandMode, "in use, in command mode"},
                                         std::pair {Left::InDataMode, "in use, in data mode"}}) {
            SCOPED_TRACE(testing::Message() << "answers " << delayMs << " ms late, driver " << name);
            adapter_.setAnswerDelay(0);
            adapter_.powerUp();
            if (left != Left::PoweredUp) {
                start();
                if (left == Left::InDataMode) {
                    EXPECT_EQ(TMTouchByte(session_, 0xFF), 0xFF);
                }
                TMEndSession(session_);
                session_ = 0;
            }
            adapter_.setAnswerDelay(delayMs);
            session_ = TMExtendedStartSession(kPort, 5, nullptr);
            EXPECT_GT(session_, 0);
            if (session_ <= 0)
                continue;
            EXPECT_EQ(TMSetup(session_), 1);
            EXPECT_EQ(TMNext(session_, state_), 1);
            TMRomArray rom{};
            TMRom(session_, state_, rom);
            EXPECT_EQ(rom, romArray(adapter_.idChip().rom()));
            // Answered, so the driver has taken every byte before its power is cut for the next case.
            EXPECT_EQ(TMSetup(session_), 1);
            TMEndSession(session_);
            session_ = 0;
            state_ = {};
        }
    }
}

TEST_F(TmexLayer, NoSessionWithoutAWorkingDriverAndNoHang)
{
    struct Case {
        const char* name;
        std::int16_t port;
        std::int16_t type;
        OneWireAdapter::Failure failure;
    };
    const Case cases[] = {
        {"silent driver", kPort, 5, OneWireAdapter::Failure::Silent},
        {"garbage from the driver", kPort, 5, OneWireAdapter::Failure::Garbage},
        {"port that cannot be opened", 31, 5, OneWireAdapter::Failure::None},
        {"port type other than 5", kPort, 1, OneWireAdapter::Failure::None},
        {"port number 0", 0, 5, OneWireAdapter::Failure::None},
    };
    QDir().mkpath(testDataFolder() + "/ports");
    QFile::link(missingDevice(), testDataFolder() + "/ports/COM31");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        adapter_.setFailure(test.failure);
        adapter_.powerUp();
        const std::int32_t session = TMExtendedStartSession(test.port, test.type, nullptr);
        EXPECT_LE(session, 0);
        if (session > 0)
            TMEndSession(session);
    }
}

TEST_F(TmexLayer, BusResetReportsThePresencePulse)
{
    start();
    adapter_.clearReceived();
    EXPECT_EQ(TMSetup(session_), 1);
    EXPECT_EQ(adapter_.receivedBytes(), bytes({0xC1}));  // already in command mode

    adapter_.idChip().setOnBus(false);
    EXPECT_EQ(TMSetup(session_), 0);
    EXPECT_EQ(TMNext(session_, state_), 0);  // nobody to find
}

TEST_F(TmexLayer, SearchFindsEveryDeviceOncePerPassThenStartsAgain)
{
    // Serials that part at low, middle and high code bits.
    const quint64 serials[] = {0x000000000001, 0x000000000003, 0x800000000001};
    std::set<OneWireRom> expected{adapter_.idChip().rom()};
    for (const quint64 serial : serials)
        expected.insert(adapter_.addButton(serial).rom());
    start();
    TMSetup(session_);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::set<OneWireRom> found;
        std::int16_t result = 0;
        while ((result = TMNext(session_, state_)) == 1) {
            TMRomArray rom{};
            TMRom(session_, state_, rom);
            OneWireRom code{};
            std::transform(rom.begin(), rom.end(), code.begin(), [](std::int16_t b) { return static_cast<quint8>(b); });
            EXPECT_EQ(Crc8(code, 8, 0), 0) << "ROM code with a bad CRC-8";
            EXPECT_TRUE(found.insert(code).second) << "device found twice in one pass";
            ASSERT_LE(found.size(), 4U);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(found, expected);
    }
}

TEST_F(TmexLayer, SearchAcrossSessionsKeepsItsPlaceInTheStateBuffer)
{
    adapter_.addButton(0x1234);
    int found = 0;
    for (int tick = 0; tick < 3; ++tick) {
        start();
        found += TMNext(session_, state_) == 1 ? 1 : 0;
        TMEndSession(session_);
        session_ = 0;
    }
    EXPECT_EQ(found, 2);  // chip, button, end of the pass
}

TEST_F(TmexLayer, ReadMemoryAfterMatchRom)
{
    MemoryButton& button = adapter_.addButton(0x42);
    const QByteArray page = randomBytes(32, 7);
    button.setMemory(0x20, page);
    start();
    choose(button.rom());

    ASSERT_EQ(TMAccess(session_, state_), 1);
    EXPECT_EQ(touchAll(bytes({0xF0, 0x20, 0x00})), bytes({0xF0, 0x20, 0x00}));
    EXPECT_EQ(touchAll(QByteArray(32, '\xFF')), page);
    EXPECT_EQ(adapter_.busBytes(), QByteArray(1, '\x55') + romBytes(button.rom()) + bytes({0xF0, 0x20, 0x00})
                                       + QByteArray(32, '\xFF'));
}

TEST_F(TmexLayer, ScratchpadWriteReadAndCopyWithTheAuthorizationBytes)
{
    MemoryButton& button = adapter_.addButton(0x42);
    start();
    choose(button.rom());
    QByteArray page = randomBytes(32, 3);

    ASSERT_EQ(TMAccess(session_, state_), 1);
    touchAll(bytes({0x0F, 0x20, 0x00}));
    QByteArray block = page;
    EXPECT_EQ(TMBlockStream(session_, reinterpret_cast<std::uint8_t*>(block.data()), 32), 32);
    EXPECT_EQ(block, page);  // nobody drives the line while the master writes

    ASSERT_EQ(TMAccess(session_, state_), 1);
    touchAll(bytes({0xAA}));
    const QByteArray authorization = touchAll(QByteArray(3, '\xFF'));
    EXPECT_EQ(authorization, bytes({0x20, 0x00, 0x1F}));
    EXPECT_EQ(touchAll(QByteArray(32, '\xFF')), page);
    EXPECT_EQ(button.memory(0x20, 32), QByteArray(32, '\0'));  // not copied yet

    // Wrong authorization: no copy.
    ASSERT_EQ(TMAccess(session_, state_), 1);
    touchAll(bytes({0x55, 0x20, 0x00, 0x1E}));
    EXPECT_EQ(button.copies(), 0);

    ASSERT_EQ(TMAccess(session_, state_), 1);
    touchAll(QByteArray(1, '\x55') + authorization);
    EXPECT_EQ(button.copies(), 1);
    EXPECT_EQ(button.memory(0x20, 32), page);
}

TEST_F(TmexLayer, CommandModeByteInsideDataIsSentTwice)
{
    start();
    adapter_.clearReceived();
    EXPECT_EQ(TMTouchByte(session_, 0xE3), 0xE3);
    EXPECT_EQ(adapter_.receivedBytes(), bytes({0xE1, 0xE3, 0xE3}));
    EXPECT_TRUE(adapter_.busBytes().endsWith('\xE3'));
    EXPECT_EQ(TMSetup(session_), 1);  // and the driver is still in step
}

TEST_F(TmexLayer, StrongAccessProvesTheDeviceIsThereWhereMatchRomCannot)
{
    MemoryButton& button = adapter_.addButton(0x42);
    start();
    choose(button.rom());
    EXPECT_EQ(TMStrongAccess(session_, state_), 1);

    button.setOnBus(false);
    EXPECT_EQ(TMAccess(session_, state_), 1);  // the driver's own chip still answers the reset
    EXPECT_EQ(TMStrongAccess(session_, state_), 0);
}

TEST_F(TmexLayer, DriverFallingSilentFailsTheCallsWithoutHanging)
{
    adapter_.addButton(0x42);
    start();
    adapter_.setFailure(OneWireAdapter::Failure::Silent);
    EXPECT_LT(TMNext(session_, state_), 0);
    EXPECT_LT(TMAccess(session_, state_), 0);
    EXPECT_LT(TMTouchByte(session_, 0xFF), 0);
    EXPECT_EQ(TMEndSession(session_), 1);
    session_ = 0;
}

TEST_F(TmexLayer, CallsOnAnUnknownSessionFail)
{
    std::uint8_t byte = 0;
    TMRomArray rom{};
    EXPECT_LT(TMSetup(12345), 0);
    EXPECT_LT(TMNext(12345, state_), 0);
    EXPECT_LT(TMRom(12345, state_, rom), 0);
    EXPECT_LT(TMAccess(12345, state_), 0);
    EXPECT_LT(TMTouchByte(12345, 0xFF), 0);
    EXPECT_LT(TMBlockStream(12345, &byte, 1), 0);
    EXPECT_EQ(TMEndSession(12345), 0);
}

TEST(TmexDefaultPort, ComesFromTheLayersSettingsFile)
{
    struct Case {
        const char* content;  // nullptr: no file
        std::int16_t result;
        std::int16_t port;
        std::int16_t type;
    };
    const Case cases[] = {
        {nullptr, 0, -7, -7},
        {"[DefaultPort]\nPortNum=3\nPortType=5\n", 1, 3, 5},
        {"[DefaultPort]\nPortNum=3\n", 0, -7, -7},
        {"[DefaultPort]\nPortNum=abc\nPortType=5\n", 0, -7, -7},
        {"[DefaultPort]\nPortNum=0\nPortType=5\n", 0, -7, -7},
    };
    QDir().mkpath(testDataFolder());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.content ? test.content : "no file");
        QFile::remove(Tmex::settingsFilePath());
        if (test.content) {
            ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), test.content));
        }
        std::int16_t port = -7;
        std::int16_t type = -7;
        const std::int16_t result = TMReadDefaultPort(port, type);
        EXPECT_EQ(result >= 1, test.result >= 1);
        EXPECT_EQ(port, test.port);
        EXPECT_EQ(type, test.type);
    }
}

// A driver's answer to the first byte of a session may come at any moment up to the configuration's
// answers, or never (freshly powered). Its value tells nothing: a reset's answer of any chip
// revision, with or without programming voltage, a byte read back in data mode, a search byte when
// the accelerator was left on, or a stray byte. start() must neither wait for it nor take it for
// one of the configuration's answers.
struct StartCase {
    const char* name;
    QByteArray answerToFirstByte;  // empty: none
    qsizetype afterWritten;        // comes once this many bytes have gone out
    QByteArray configurationAnswers;
    bool started;
};

void PrintTo(const StartCase& test, std::ostream* out)
{
    *out << test.name;
}

const QByteArray kStartBytes = bytes({0xC1, 0xE3, 0x17, 0x45, 0x5B, 0x0F, 0x91});
const QByteArray kConfigurationAnswers = bytes({0x16, 0x44, 0x5A, 0x00, 0x93});

class Ds2480Start : public testing::TestWithParam<StartCase> {};

TEST_P(Ds2480Start, TellsTheAnswerToTheFirstByteFromTheConfigurationsAnswersWithoutWaitingForIt)
{
    const StartCase& test = GetParam();
    MemoryByteStream link;
    if (!test.answerToFirstByte.isEmpty())
        link.replyAfterWritten(test.afterWritten, test.answerToFirstByte);
    link.replyAfterWritten(kStartBytes.size(), test.configurationAnswers);
    Ds2480Adapter adapter(link);

    EXPECT_EQ(adapter.start(), test.started);
    EXPECT_EQ(adapter.failed(), !test.started);
    EXPECT_EQ(link.written(), kStartBytes);
    EXPECT_EQ(link.timedOutWaits(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    LateFirstAnswers, Ds2480Start,
    testing::Values(
        StartCase{"freshly_powered", {}, 0, kConfigurationAnswers, true},
        StartCase{"command_mode_answer_at_once", bytes({0xCD}), 1, kConfigurationAnswers, true},
        StartCase{"command_mode_answer_after_the_mode_byte", bytes({0xCD}), 2, kConfigurationAnswers, true},
        StartCase{"command_mode_answer_amid_the_configuration", bytes({0xCD}), 4, kConfigurationAnswers, true},
        StartCase{"command_mode_answer_behind_the_configuration", bytes({0xCF}), 7, kConfigurationAnswers, true},
        StartCase{"programming_voltage_answer_amid_the_configuration", bytes({0xED}), 4, kConfigurationAnswers,
                  true},
        StartCase{"programming_voltage_answer_behind_the_configuration", bytes({0xED}), 7, kConfigurationAnswers,
                  true},
        StartCase{"programming_voltage_other_revision_behind_the_configuration", bytes({0xF1}), 7,
                  kConfigurationAnswers, true},
        StartCase{"data_mode_read_back_at_once", bytes({0xC1}), 1, kConfigurationAnswers, true},
        StartCase{"data_mode_read_back_behind_the_configuration", bytes({0xC1}), 7, kConfigurationAnswers, true},
        StartCase{"data_mode_read_back_pulled_low", bytes({0x41}), 7, kConfigurationAnswers, true},
        StartCase{"data_mode_read_back_all_low", bytes({0x00}), 7, kConfigurationAnswers, true},
        StartCase{"search_byte_behind_the_configuration", bytes({0x2A}), 7, kConfigurationAnswers, true},
        StartCase{"search_byte_amid_the_configuration", bytes({0xFF}), 4, kConfigurationAnswers, true},
        // Each the same as one of the configuration's answers.
        StartCase{"search_byte_like_the_first_answer", bytes({0x16}), 7, kConfigurationAnswers, true},
        StartCase{"stray_byte_like_the_second_answer", bytes({0x44}), 7, kConfigurationAnswers, true},
        StartCase{"stray_byte_like_the_bit_answer", bytes({0x93}), 7, kConfigurationAnswers, true},
        StartCase{"two_bytes_ahead", bytes({0xCD, 0x2A}), 7, kConfigurationAnswers, false},
        StartCase{"line_speed_other_than_9600", {}, 0, bytes({0x16, 0x44, 0x5A, 0x02, 0x93}), false},
        StartCase{"late_answer_and_line_speed_other_than_9600", bytes({0xCD}), 7,
                  bytes({0x16, 0x44, 0x5A, 0x02, 0x93}), false},
        StartCase{"bit_unanswered", {}, 0, bytes({0x16, 0x44, 0x5A, 0x00, 0x16}), false},
        StartCase{"late_answer_and_bit_unanswered", bytes({0xED}), 7, bytes({0x16, 0x44, 0x5A, 0x00, 0x16}),
                  false}),
    testing::PrintToStringParamName());

// The answer to a reset: bits 7-6 set, bit 5 programming voltage, bits 4-2 the chip revision and
// bits 1-0 the state of the bus.
struct ResetCase {
    const char* name;
    QByteArray answer;  // empty: none
    Ds2480Adapter::BusReset result;
};

void PrintTo(const ResetCase& test, std::ostream* out)
{
    *out << test.name;
}

class Ds2480Reset : public testing::TestWithParam<ResetCase> {};

TEST_P(Ds2480Reset, ReadsTheBusStateWhateverTheRevisionAndProgrammingVoltage)
{
    const ResetCase& test = GetParam();
    MemoryByteStream link;
    link.replyAfterWritten(1, test.answer);
    Ds2480Adapter adapter(link);

    EXPECT_EQ(adapter.resetBus(), test.result);
    EXPECT_EQ(link.written(), bytes({0xC1}));
    EXPECT_EQ(adapter.failed(), test.result == Ds2480Adapter::BusReset::AdapterFailed);
}

using enum Ds2480Adapter::BusReset;
INSTANTIATE_TEST_SUITE_P(
    Answers, Ds2480Reset,
    testing::Values(ResetCase{"presence", bytes({0xCD}), Presence},
                    ResetCase{"alarming_presence", bytes({0xCE}), Presence},
                    ResetCase{"no_presence", bytes({0xCF}), NoPresence},
                    ResetCase{"shorted", bytes({0xCC}), Shorted},
                    ResetCase{"presence_programming_voltage", bytes({0xED}), Presence},
                    ResetCase{"alarming_presence_programming_voltage", bytes({0xEE}), Presence},
                    ResetCase{"no_presence_programming_voltage", bytes({0xEF}), NoPresence},
                    ResetCase{"shorted_programming_voltage", bytes({0xEC}), Shorted},
                    ResetCase{"presence_revision_0", bytes({0xC1}), Presence},
                    ResetCase{"no_presence_revision_7", bytes({0xDF}), NoPresence},
                    ResetCase{"shorted_revision_5_programming_voltage", bytes({0xF4}), Shorted},
                    ResetCase{"alarming_presence_revision_7_programming_voltage", bytes({0xFE}), Presence},
                    ResetCase{"bit_7_clear", bytes({0x4D}), AdapterFailed},
                    ResetCase{"bit_6_clear", bytes({0xAD}), AdapterFailed},
                    ResetCase{"configuration_answer", bytes({0x16}), AdapterFailed},
                    ResetCase{"no_answer", {}, AdapterFailed}),
    testing::PrintToStringParamName());

// An adapter fed by the port's lines is freshly powered at every open, so every session starts it
// with the timing byte.
TEST_F(TmexLayer, EverySessionStartsAnAdapterPoweredFromThePort)
{
    adapter_.powerFromPort();
    for (int session = 1; session <= 3; ++session) {
        SCOPED_TRACE(session);
        start();
        EXPECT_EQ(TMSetup(session_), 1);
        EXPECT_EQ(adapter_.calibrations(), session);
        EXPECT_EQ(adapter_.lineOpens().size(), static_cast<std::size_t>(session));
        TMEndSession(session_);
        session_ = 0;
    }
}

}  // namespace
