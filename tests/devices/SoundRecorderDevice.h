#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <map>
#include <set>
#include <vector>

// The sound recorder at the far end of a serial line, in either of its modes: the stand-alone
// recorder box (115200 bit/s) or a product whose sound chip is programmed through it (19200 bit/s).
// It answers every command, table and page it accepts with AAh, checks the CRC of every table and
// page (a page whose CRC is wrong is stored nowhere and not answered), and keeps every page it
// stored. Any acknowledgement can be left out, counted from the first one it would send.
class SoundRecorderDevice : public PtyDevice {
    Q_OBJECT
public:
    enum class Mode { StandAlone, InProduct };

    explicit SoundRecorderDevice(Mode mode, QObject* parent = nullptr);

    // The `number`th acknowledgement (from 1) is not sent.
    void leaveOutAcknowledgement(int number) { leftOut_.insert(number); }
    // The erase is complete this long after it was acknowledged.
    void setEraseTime(int milliseconds) { eraseMs_ = milliseconds; }
    // Bytes take the time a real line of the mode's speed needs: an acknowledgement goes out only
    // when every byte before it has come in at that speed, and arrives a byte's time later.
    void setLinePaced(bool paced) { paced_ = paced; }

    Mode mode() const { return mode_; }
    int bitRate() const { return mode_ == Mode::StandAlone ? 115200 : 19200; }

    // What the device holds.
    int erases() const { return erases_; }
    int recordingsEnded() const { return recordingsEnded_; }
    bool closedByProgram() const { return closed_; }
    int crcFailures() const { return crcFailures_; }
    // Bytes that came while the line was not at the mode's speed, and bytes no command expects.
    int wrongSpeedBytes() const { return wrongSpeedBytes_; }
    int unexpectedBytes() const { return unexpectedBytes_; }
    int acknowledgementsDue() const { return acknowledgementsDue_; }
    std::vector<int> testedSounds() const { return tested_; }
    // "In Product": the page index table's 128 entries, and the pages stored by page number.
    std::vector<int> pageIndexTable() const { return table_; }
    const std::map<int, QByteArray>& pages() const { return pages_; }
    // The sound data stored for sound `index` (from 0): the pages of its header ("Stand Alone") or
    // those its index table entries name ("In Product").
    QByteArray soundData(int index) const;
    // Pages of sound data held, in either mode.
    int storedPages() const;
    // "Stand Alone": the page count each sound's header announced.
    std::map<int, int> announcedPages() const { return announced_; }

signals:
    void recordingEnded();
    void soundTested(int index);
    void pageStored(int sound, int page);

protected:
    void onByte(quint8 byte) override;

private:
    enum class State {
        Command,       // first byte of a command
        SecondByte,    // second byte of a two-byte command
        SoundIndex,    // "Stand Alone" header: the sound index
        PageCountLow,  // "Stand Alone": the page count
        PageCountHigh,
        PageNumber,    // "In Product" frame: page number low, high
        PageData,      // 256 bytes and the CRC
        TestIndex,     // the sound to test
    };

    void command(quint8 first, quint8 second);
    void frameComplete();
    void acknowledge(int delayMs = 0);
    qint64 lineTimeUs(int bytes) const;
    qint64 nowUs() const;

    const Mode mode_;
    State state_ = State::Command;
    quint8 first_ = 0;
    QByteArray frame_;
    int frameNumber_ = 0;
    int sound_ = 0;
    int pagesLeft_ = 0;
    int pageCount_ = 0;
    bool started_ = false;
    bool closed_ = false;
    int erases_ = 0;
    int recordingsEnded_ = 0;
    int crcFailures_ = 0;
    int wrongSpeedBytes_ = 0;
    int unexpectedBytes_ = 0;
    int acknowledgementsDue_ = 0;
    int eraseMs_ = 0;
    bool paced_ = false;
    QElapsedTimer lineClock_;
    qint64 lineFreeAtUs_ = 0;  // when the last byte from the program has come in
    std::set<int> leftOut_;
    std::vector<int> tested_;
    std::vector<int> table_;
    std::map<int, QByteArray> pages_;
    std::map<int, QByteArray> sounds_;
    std::map<int, int> announced_;
};
