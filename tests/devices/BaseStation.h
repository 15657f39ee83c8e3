#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>
#include <QTimer>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The fields of one score record as a gun reports them; the record is built with 18 counter
// bytes and no further body bytes unless `extraBodyBytes` asks for some.
struct ScoreRecordFields {
    quint8 playerCode = 0x21;
    // Shots, heals, ammo adds, admin kills, deaths, respawns, explosive, radiation, stuns.
    std::array<quint16, 9> counters{};
    // Written as the 16 hexadecimal digits of this number: 0x0123456789ABCDEF gives "0123456789ABCDEF".
    quint64 buttonId = 0;
    quint16 health = 0;
    quint16 clips = 0;
    quint16 ammo = 0;
    quint16 secondaryDamage = 0;
    quint16 primaryDamage = 0;
    quint16 runMinutes = 0;
    quint8 powerFlag = 0;
    std::vector<std::pair<quint8, quint16>> hits;  // hitter's code, damage dealt
    int extraBodyBytes = 0;
};

// The record's bytes, its length in its first two bytes.
QByteArray makeScoreRecord(const ScoreRecordFields& fields);

// The check byte the station sends after a record: CRC-8/MAXIM-DOW of all its bytes.
quint8 recordCheckByte(const QByteArray& record);

// A plausible record for the `index`th player (from 0) of a demonstration game: players spread
// over the three teams, each hit by the players before and after it.
QByteArray demonstrationRecord(int index);

// A score base station at the far end of a serial line. On the request 01h, 00h it sends its
// record count and its first record with the record's check byte; each answer from the program
// (AAh or 00h) brings the next record. Each record can be sent faulty, and all bytes can be sent
// slowly. After the last answer it waits for the next request.
class BaseStation : public PtyDevice {
    Q_OBJECT
public:
    enum class Sending {
        Whole,             // record and its correct check byte
        WrongCheckByte,    // record and a check byte that does not match
        WithoutCheckByte,  // the record only, then silence
        StopInRecord,      // the first `stopAfterBytes` bytes of the record, then silence
    };

    explicit BaseStation(QObject* parent = nullptr);

    void addRecord(const QByteArray& record, Sending sending = Sending::Whole, int stopAfterBytes = 0);
    // Each byte to the program goes out this long after the one before; 0 sends at once.
    void setByteDelay(int milliseconds) { byteDelayMs_ = milliseconds; }

    // The program's answers to the records of every download so far, in order.
    const std::vector<quint8>& answers() const { return answers_; }
    int requestsServed() const { return requestsServed_; }

signals:
    void requestReceived();
    void answerReceived(quint8 answer);
    // The last record was answered, or the station fell silent as its records said.
    void downloadOver();

protected:
    void onByte(quint8 byte) override;

private:
    struct StationRecord {
        QByteArray bytes;
        Sending sending;
        int stopAfterBytes;
    };
    enum class State { Idle, RequestStarted, AwaitingAnswer, Silent };

    void startDownload();
    void sendRecord();
    void transmit(const QByteArray& bytes);
    void transmitNextSlowByte();

    std::vector<StationRecord> records_;
    std::vector<quint8> answers_;
    State state_ = State::Idle;
    std::size_t next_ = 0;
    int requestsServed_ = 0;
    int byteDelayMs_ = 0;
    QByteArray slowBytes_;
    QTimer slowTimer_;
};
