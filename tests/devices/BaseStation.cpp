/*
 * Builds gun score records byte by byte and acts as a score base station that serves them over a
 * pseudo-terminal. makeScoreRecord lays out the fields, demonstrationRecord fills them in for a
 * sample game, and recordCheckByte gives the CRC sent after each record. In onByte, a small state
 * machine runs the exchange: a two-byte request calls startDownload, which sends the count and the
 * first record. Each answer byte received while awaiting moves next_ on and calls sendRecord
 * again. All outgoing bytes pass through transmit, which either writes them at once or queues them
 * for the single-shot timer to send one at a time.
 */
#include "tests/devices/BaseStation.h"

#include <algorithm>

namespace {

constexpr quint8 kRequestFirst = 0x01;
constexpr quint8 kRequestSecond = 0x00;
constexpr int kCounterBytes = 18;
// The fixed body is the player code, the counter byte count, 18 counter bytes, 8 button ID bytes,
// six words and the power flag: 1 + 1 + 18 + 8 + 12 + 1 = 41.
constexpr int kBodyLengthWithoutExtras = 41;

// Little-endian: 0x1234 appends 34h and then 12h.
void appendWord(QByteArray& bytes, quint16 word)
{
    bytes.append(static_cast<char>(word & 0xFF));
    bytes.append(static_cast<char>(word >> 8));
}

// Bit by bit, on purpose: the station must not share the program's table-driven code.
quint8 crc8Maxim(const QByteArray& bytes)
{
    quint8 crc = 0;
    for (const char character : bytes) {
        auto byte = static_cast<quint8>(character);
        for (int bit = 0; bit < 8; ++bit) {
            // In this reflected form, the data bit leaving at the low end decides whether the
            // polynomial is folded in after the shift.
            const bool mix = ((crc ^ byte) & 0x01) != 0;
            crc = static_cast<quint8>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            byte = static_cast<quint8>(byte >> 1);
        }
    }
    return crc;
}

}  // namespace

QByteArray makeScoreRecord(const ScoreRecordFields& fields)
{
    QByteArray body;
    body.append(static_cast<char>(fields.playerCode));
    body.append(static_cast<char>(kCounterBytes));
    for (const quint16 counter : fields.counters)
        appendWord(body, counter);
    // The button ID goes out low byte first, as eight bytes.
    for (int shift = 0; shift < 64; shift += 8)
        body.append(static_cast<char>((fields.buttonId >> shift) & 0xFF));
    for (const quint16 word : {fields.health, fields.clips, fields.ammo, fields.secondaryDamage,
                               fields.primaryDamage, fields.runMinutes})
        appendWord(body, word);
    body.append(static_cast<char>(fields.powerFlag));
    // Extra bytes sit between the power flag and the hit list, so the second length word covers
    // them while the hits still follow.
    body.append(QByteArray(fields.extraBodyBytes, '\x5A'));
    body.append(static_cast<char>(fields.hits.size()));
    for (const auto& [hitter, damage] : fields.hits) {
        body.append(static_cast<char>(hitter));
        appendWord(body, damage);
    }

    QByteArray record;
    // Two little-endian length words lead: the whole record size, and the body length up to the
    // hit list. With no extras and two hits, the body is 41 + 1 + 6 = 48 bytes, so the words are
    // 52 and 41.
    appendWord(record, static_cast<quint16>(4 + body.size()));
    appendWord(record, static_cast<quint16>(kBodyLengthWithoutExtras + fields.extraBodyBytes));
    record.append(body);
    return record;
}

quint8 recordCheckByte(const QByteArray& record)
{
    return crc8Maxim(record);
}

QByteArray demonstrationRecord(int index)
{
    // Red 0, Blue 0, Yellow 0, Red 1, ... for the first 96 players, then the higher Red and Blue codes.
    const auto codeOf = [](int player) {
        // Player 0 gives 32, 1 gives 64, 2 gives 96 and 3 gives 33. Player 95 gives 127, and
        // players from 96 on give 128, 129 and so on.
        return static_cast<quint8>(player < 96 ? 32 + (player % 3) * 32 + player / 3 : 128 + (player - 96));
    };
    ScoreRecordFields fields;
    fields.playerCode = codeOf(index);
    fields.counters = {static_cast<quint16>(20 + index % 40), static_cast<quint16>(index % 3),
                       static_cast<quint16>(index % 2), 0, static_cast<quint16>(index % 4),
                       static_cast<quint16>(index % 4), 0, 0, static_cast<quint16>(index % 5 == 0)};
    fields.health = static_cast<quint16>(100 - index % 100);
    fields.clips = static_cast<quint16>(index % 6);
    fields.ammo = static_cast<quint16>(30 - index % 30);
    fields.secondaryDamage = 10;
    fields.primaryDamage = 25;
    fields.runMinutes = 15;
    // Player 0 has no one before it, so only player 1 hits it, for 25 * (1 + 2) = 75.
    if (index > 0)
        fields.hits.emplace_back(codeOf(index - 1), static_cast<quint16>(25 * (1 + index % 4)));
    fields.hits.emplace_back(codeOf(index + 1), static_cast<quint16>(25 * (1 + (index + 2) % 3)));
    return makeScoreRecord(fields);
}

BaseStation::BaseStation(QObject* parent) : PtyDevice(parent)
{
    // Single-shot, so each slow byte rearms it only while bytes remain.
    slowTimer_.setSingleShot(true);
    connect(&slowTimer_, &QTimer::timeout, this, &BaseStation::transmitNextSlowByte);
}

void BaseStation::addRecord(const QByteArray& record, Sending sending, int stopAfterBytes)
{
    records_.push_back({record, sending, stopAfterBytes});
}

void BaseStation::onByte(quint8 byte)
{
    switch (state_) {
    case State::Idle:
    case State::Silent:
        // From Idle or Silent only 01h counts and anything else is ignored, so answers sent after
        // a faulty record go unheard.
        if (byte == kRequestFirst)
            state_ = State::RequestStarted;
        break;
    case State::RequestStarted:
        // A repeated 01h keeps the request open, so 01h 01h 00h still starts a download.
        if (byte == kRequestSecond)
            startDownload();
        else if (byte != kRequestFirst)
            state_ = State::Idle;
        break;
    case State::AwaitingAnswer:
        // Any byte is taken as the answer, including 01h; its value is recorded but never checked.
        answers_.push_back(byte);
        emit answerReceived(byte);
        ++next_;
        sendRecord();
        break;
    }
}

void BaseStation::startDownload()
{
    ++requestsServed_;
    emit requestReceived();
    next_ = 0;
    // The count is one byte, so at most 255 records are announced and sent. With no records the
    // count is 0, and sendRecord ends the download at once.
    transmit(QByteArray(1, static_cast<char>(std::min<std::size_t>(records_.size(), 255))));
    sendRecord();
}

void BaseStation::sendRecord()
{
    if (next_ >= std::min<std::size_t>(records_.size(), 255)) {
        state_ = State::Idle;
        emit downloadOver();
        return;
    }
    const StationRecord& record = records_[next_];
    switch (record.sending) {
    case Sending::Whole:
        transmit(record.bytes + static_cast<char>(recordCheckByte(record.bytes)));
        state_ = State::AwaitingAnswer;
        return;
    case Sending::WrongCheckByte:
        // Flipping all eight bits guarantees a mismatch.
        transmit(record.bytes + static_cast<char>(recordCheckByte(record.bytes) ^ 0xFF));
        state_ = State::AwaitingAnswer;
        return;
    case Sending::WithoutCheckByte:
        transmit(record.bytes);
        break;
    case Sending::StopInRecord:
        // left() with a count past the end gives the whole record, still without its check byte.
        transmit(record.bytes.left(record.stopAfterBytes));
        break;
    }
    // Faulty sends end the download without awaiting an answer, and downloadOver may fire while
    // slow bytes are still queued.
    state_ = State::Silent;
    emit downloadOver();
}

void BaseStation::transmit(const QByteArray& bytes)
{
    if (byteDelayMs_ <= 0) {
        sendBytes(bytes);
        return;
    }
    // New bytes queue behind any still pending. The timer is started only when it is idle, so the
    // running pace is not reset, and even the first byte waits one delay.
    slowBytes_.append(bytes);
    if (!slowTimer_.isActive())
        slowTimer_.start(byteDelayMs_);
}

void BaseStation::transmitNextSlowByte()
{
    if (slowBytes_.isEmpty())
        return;
    sendByte(static_cast<quint8>(slowBytes_.front()));
    slowBytes_.remove(0, 1);
    // Rearmed with the current delay, so a changed setByteDelay applies from the next byte.
    if (!slowBytes_.isEmpty())
        slowTimer_.start(byteDelayMs_);
}
