#include "platform/Ds2480Adapter.h"

namespace {

// Configuration at 9600 bit/s: pull-down slew rate 1.37 V/us, write-1 low time 10 us, data sample
// offset 8 us, then read back the line speed and send one bit, so the driver proves it is there.
const QByteArray kConfiguration("\x17\x45\x5B\x0F\x91", 5);
const QByteArray kConfigurationAnswers("\x16\x44\x5A\x00", 4);
constexpr std::uint8_t kBitAnswerMask = 0xFC;
constexpr std::uint8_t kBitAnswer = 0x90;

// A reset's answer: bits 7-6 set; bit 5 (programming voltage) and the chip revision vary.
bool isResetAnswer(std::uint8_t byte)
{
    return (byte & 0xC0) == 0xC0;
}

bool areConfigurationAnswers(const QByteArray& answers)
{
    return answers.startsWith(kConfigurationAnswers)
        && (static_cast<std::uint8_t>(answers.back()) & kBitAnswerMask) == kBitAnswer;
}

QByteArray doubledCommandModeBytes(const QByteArray& data)
{
    QByteArray escaped;
    escaped.reserve(data.size() + 4);
    for (const char byte : data) {
        escaped.append(byte);
        if (static_cast<std::uint8_t>(byte) == Ds2480Adapter::kCommandModeCommand)
            escaped.append(byte);
    }
    return escaped;
}

bool bitOf(const Ds2480Adapter::RomCode& code, int bit)
{
    return (code[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1U;
}

}  // namespace

bool romCodeValid(const Ds2480Adapter::RomCode& rom)
{
    // The 1-Wire CRC-8 (reflected polynomial 0x8C) bit by bit: the platform layer stays below the
    // program's table-driven helper.
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        std::uint8_t byte = rom[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1U) != 0;
            crc = static_cast<std::uint8_t>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return rom[0] != 0 && crc == rom[7];
}

Ds2480Adapter::Ds2480Adapter(ByteStream& link, int answerTimeoutMs)
    : link_(link), answerTimeoutMs_(answerTimeoutMs)
{
}

bool Ds2480Adapter::start()
{
    link_.discardInput();
    if (!link_.writeByte(kResetCommand)) {
        failed_ = true;
        return false;
    }
    // A freshly powered driver takes the byte as its timing byte and answers nothing; one in use
    // answers it as a reset (or, in data mode, as a bus byte or a search byte), behind a USB serial
    // converter tens of milliseconds late. Waiting for that answer would cost the whole answer time
    // at every start of a driver fed by the port's lines, fresh at each open. Instead the answer is
    // dropped with the input before the configuration goes out or, when it comes later, is the one
    // byte ahead of the configuration's answers. Its value can be anything, so it is told apart by
    // where the fixed answers stand; they never match themselves shifted by one byte.
    dataMode_ = true;  // leaves data mode below if the driver was in it; harmless in command mode
    if (!enterCommandMode() || !send(kConfiguration))
        return false;
    std::optional<QByteArray> answers = receive(static_cast<int>(kConfiguration.size()));
    if (!answers)
        return false;
    if (!areConfigurationAnswers(*answers) && answers->mid(1).startsWith(kConfigurationAnswers)) {
        const std::optional<QByteArray> bitAnswer = receive(1);
        if (!bitAnswer)
            return false;
        answers = answers->mid(1) + *bitAnswer;
    }
    if (!areConfigurationAnswers(*answers)) {
        failed_ = true;
        return false;
    }
    return true;
}

Ds2480Adapter::BusReset Ds2480Adapter::resetBus()
{
    if (!enterCommandMode() || !send(QByteArray(1, static_cast<char>(kResetCommand))))
        return BusReset::AdapterFailed;
    const std::optional<QByteArray> answer = receive(1);
    if (!answer)
        return BusReset::AdapterFailed;
    const auto result = static_cast<std::uint8_t>(answer->at(0));
    if (!isResetAnswer(result)) {
        failed_ = true;
        return BusReset::AdapterFailed;
    }
    switch (result & 0x03) {
    case 0x00: return BusReset::Shorted;
    case 0x03: return BusReset::NoPresence;
    default: return BusReset::Presence;  // a presence pulse, alarming or not
    }
}

std::optional<QByteArray> Ds2480Adapter::touchBytes(const QByteArray& bytes)
{
    if (!enterDataMode() || !send(doubledCommandModeBytes(bytes)))
        return std::nullopt;
    return receive(static_cast<int>(bytes.size()));
}

std::optional<Ds2480Adapter::SearchPass> Ds2480Adapter::searchPass(const RomCode& directions)
{
    if (!touchBytes(QByteArray(1, static_cast<char>(kSearchRom))))
        return std::nullopt;

    // Four code bits a byte: bit 2k+1 carries the direction for code bit 4i+k.
    QByteArray request(16, '\0');
    for (int bit = 0; bit < 64; ++bit) {
        if (bitOf(directions, bit))
            request[bit / 4] = static_cast<char>(request[bit / 4] | (1 << (2 * (bit % 4) + 1)));
    }
    if (!enterCommandMode() || !send(QByteArray(1, static_cast<char>(kAcceleratorOnCommand))))
        return std::nullopt;
    const std::optional<QByteArray> answer = touchBytes(request);
    if (!answer || !enterCommandMode() || !send(QByteArray(1, static_cast<char>(kAcceleratorOffCommand))))
        return std::nullopt;

    // The answer: bit 2k the discrepancy flag, bit 2k+1 the path taken, for code bit 4i+k.
    SearchPass pass;
    for (int bit = 0; bit < 64; ++bit) {
        const auto byte = static_cast<std::uint8_t>(answer->at(bit / 4));
        pass.discrepancy[static_cast<std::size_t>(bit)] = (byte >> (2 * (bit % 4))) & 1U;
        if ((byte >> (2 * (bit % 4) + 1)) & 1U)
            pass.rom[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1U << (bit % 8));
    }
    // Path and flag both set at the last bit: no device answered somewhere along the pass.
    if (pass.discrepancy[63] && bitOf(pass.rom, 63))
        return std::nullopt;
    return pass;
}

bool Ds2480Adapter::matchRom(const RomCode& rom)
{
    if (resetBus() != BusReset::Presence)
        return false;
    QByteArray command(1, static_cast<char>(kMatchRom));
    command.append(reinterpret_cast<const char*>(rom.data()), static_cast<qsizetype>(rom.size()));
    const std::optional<QByteArray> echo = touchBytes(command);
    return echo && *echo == command;
}

bool Ds2480Adapter::enterCommandMode()
{
    if (dataMode_) {
        if (failed_ || !link_.writeByte(kCommandModeCommand)) {
            failed_ = true;
            return false;
        }
        dataMode_ = false;
    }
    return !failed_;
}

bool Ds2480Adapter::enterDataMode()
{
    if (!dataMode_) {
        if (failed_ || !link_.writeByte(kDataModeCommand)) {
            failed_ = true;
            return false;
        }
        dataMode_ = true;
    }
    return !failed_;
}

bool Ds2480Adapter::send(const QByteArray& bytes)
{
    if (failed_)
        return false;
    // Bytes nobody asked for would be taken for the answers to come.
    link_.discardInput();
    if (!link_.writeBytes(bytes))
        failed_ = true;
    return !failed_;
}

std::optional<QByteArray> Ds2480Adapter::receive(int count)
{
    QByteArray answer;
    answer.reserve(count);
    while (answer.size() < count) {
        const ByteStream::TimedRead read = link_.readByteWithin(answerTimeoutMs_);
        if (!read) {
            failed_ = true;
            return std::nullopt;
        }
        answer.append(static_cast<char>(read.byte));
    }
    return answer;
}
