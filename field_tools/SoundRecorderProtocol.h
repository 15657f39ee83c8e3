#pragma once

#include "core/TransferView.h"
#include "platform/ByteStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The recorder's two modes, as the window's mode box lists them.
enum class RecorderMode {
    InProduct = 0,   // the chip programmed through the product, 19200 bit/s
    StandAlone = 1,  // a recorder box on the line, 115200 bit/s
};

// "115200,N,8,1" or "19200,N,8,1".
QString recorderLineSettings(RecorderMode mode);

// Start page of each sound row (entry k for row k + 1); the entry after the last row holds the
// first page after all the sound data.
using PageIndexes = std::array<int, 129>;

quint8 LoByte(int value);
quint8 HiByte(int value);

// Fills PageIndex from the rows' files: row 1 starts at page 1, a row without a file, or with one
// the check refuses, adds no pages. Entries after the last row's closing entry keep their values.
// Rows beyond the table's 128 are not counted.
void CalculatePageIndexes(const QStringList& files, PageIndexes& pageIndex);

// The "In Product" page index table: 01 00 00 00, entries 0-127 high byte first, CRC (261 bytes).
QByteArray pageIndexTable(const PageIndexes& pageIndex);

// What the recording and test show; the window implements it. A stop request (Close) ends every
// wait at once.
class SoundRecorderView : public TransferView {
public:
    virtual void setStatus(const QString& text) = 0;      // StatusLabel
    virtual void setPageStatus(const QString& text) = 0;  // Status2
    // Selects row `row` (from 0) and scrolls it into view.
    virtual void selectRow(int row) = 0;
    // "Timed out waiting for response from device. Check connections and retry".
    virtual void responseTimedOut() = 0;
    // The format message of a refused sound file.
    virtual void soundFileRefused(int waveCode) = 0;
};

// How long the recorder waits for an acknowledgement: after a command, table or page, for the end
// of the erase, and for a test sound to be played.
struct SoundRecorderTimeouts {
    int responseMs = 6000;
    int eraseMs = 30000;
    int testMs = 60000;
};

// The serial protocol of the sound recorder in both modes: a recording of every row's sound
// (start, erase, index table, pages, end), the test playback of every row, and the bytes that
// say goodbye when the window closes. Every byte goes out by itself; the device answers AAh.
// The first byte of an operation that cannot be sent is reported, and the operation goes on.
class SoundRecorderProtocol {
public:
    static constexpr quint8 kAcknowledge = 0xAA;
    static constexpr int kCommandGapMs = 10;
    static constexpr int kStepPauseMs = 20;
    static constexpr int kInProductByteGapMs = 1;
    static constexpr int kTestSettleMs = 1000;
    static constexpr int kClosingGapMs = 50;
    static constexpr int kBlockSize = 32;

    using Timeouts = SoundRecorderTimeouts;

    enum class Outcome {
        Complete,    // every sound recorded (or tested)
        NotStarted,  // the start, erase or end of erase was not acknowledged: the port stays open
        Failed,      // a sound could not be recorded (or a test was not acknowledged)
    };

    SoundRecorderProtocol(ByteStream& link, RecorderMode mode, SoundRecorderView& view,
                          Timeouts timeouts = {});
    SoundRecorderProtocol(const SoundRecorderProtocol&) = delete;
    SoundRecorderProtocol& operator=(const SoundRecorderProtocol&) = delete;

    // Records the files of the rows (an empty text for a row without a file), after filling
    // `pageIndex` from them. Rows whose sound has no page are left out.
    Outcome record(const QStringList& files, PageIndexes& pageIndex);
    // Plays every row's sound on the device in turn, `rows` rows.
    Outcome test(int rows);
    // The goodbye bytes 0D, 00 of a closing window.
    void sendClosingBytes();

    int pageCounter() const { return PageCounter; }

private:
    // Sends a two-byte command with its gap.
    void sendCommand(quint8 first, quint8 second);
    // A byte that cannot go out is reported once for the operation: every further byte would
    // fail the same way.
    void send(quint8 byte);
    // The block-wise send of 256 bytes, folding each block into the CRC.
    void sendBlocks(const QByteArray& data, quint8& crc, int byteGapMs);
    void clear() { ResponseReceived = false; }
    // Takes in every byte that has arrived, as the receive events would.
    void takeInResponses();
    void processMessages();
    bool WaitForResponse(int timeoutMs);
    bool SendPageIndexes(const PageIndexes& pageIndex);
    bool ProgramFile(const QString& file, int soundIndex);

    ByteStream& link_;
    const RecorderMode mode_;
    SoundRecorderView& view_;
    const Timeouts timeouts_;
    bool ResponseReceived = false;
    int PageCounter = 1;
    bool sendFailureReported_ = false;
};
