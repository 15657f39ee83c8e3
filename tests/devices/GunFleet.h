#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

// How the radio brings a reply to the program, besides once and at once.
enum class Delivery {
    Twice,    // followed at once by a copy
    CutCopy,  // followed at once by the first half of a copy
    Echoed,   // followed by a copy once the module has taken the program's next request
    Late,     // only once the module has taken the program's next request
};

// One gun behind the radio module, with the faults it can show.
struct SimulatedGun {
    quint8 code = 0x21;
    quint64 address = 0x0013A20040000001;
    quint8 firmwareMajor = 1;
    quint8 firmwareMinor = 2;
    quint8 battery = 80;
    quint8 weapon = 5;
    QByteArray record;  // its score record; empty once cleared

    // Answers the search for this code instead of its own; the reply still names its own code.
    std::optional<quint8> answersSearchFor;
    int lostReplies = 0;       // the next this many score replies are not sent
    int wrongTypeReplies = 0;  // the next this many score replies say they are search replies
    int badCrcInfos = 0;       // the next this many info replies carry a wrong CRC
    bool answersClear = true;
    bool keepsRecordWhenCleared = false;  // answers the clear but can be downloaded again
    std::optional<int> reportedSize;  // info replies report this size, not the record's
    int overstatedBlocks = 0;  // the next this many block replies give a last index past their bytes
    int overstatedLengths = 0; // the next this many score replies give an N past their frame
    // By the score reply's number from 1: info, blocks, clear, over every attempt.
    std::map<int, Delivery> scoreReplyDelivery;
    std::optional<Delivery> searchReplyDelivery;

    // What the gun was asked.
    int infoRequests = 0;
    int clearRequests = 0;
    std::vector<std::pair<int, int>> blockRequests;  // offset, count
    int scoreReplies = 0;  // score replies made
};

// A 64-bit receive frame as the module delivers it: source address, signal 28h, options 0.
QByteArray rxPacket64Frame(quint64 source, const QByteArray& rfData);
// A score record of exactly `size` bytes (50-270) for the gun with this code.
QByteArray gunScoreRecord(quint8 code, int size);

// A radio module in API mode (unescaped) with guns behind it. It takes the program's bytes one at
// a time, checks each frame, and answers TX requests with 64-bit receive frames from the guns:
// search requests to the broadcast address from every gun whose code was asked for, score
// requests to a gun's address from that gun.
class GunFleet {
public:
    std::vector<SimulatedGun> guns;
    // The module sends a TX status frame before each reply.
    bool txStatusBeforeReplies = false;
    // Junk bytes, a frame with a bad checksum and a cut-off frame before each reply.
    bool noiseBeforeReplies = false;

    // The bytes the module sends back once this byte has arrived (mostly none).
    QByteArray take(quint8 byte);
    // True when no frame is partly received.
    bool betweenFrames() const { return frame_.isEmpty(); }

    int goodFrames() const { return goodFrames_; }
    int badFrames() const { return badFrames_; }
    // The RF data of every TX request, in order.
    const std::vector<QByteArray>& requests() const { return requests_; }
    SimulatedGun* gunWithCode(quint8 code);

private:
    QByteArray answerRequest(quint64 destination, const QByteArray& rfData);
    QByteArray answerSearch(quint8 codeAsked);
    QByteArray answerScoreRequest(SimulatedGun& gun, const QByteArray& rfData);
    QByteArray reply(const SimulatedGun& gun, QByteArray rfData);
    // What goes out now of a reply so delivered; a part for later waits in late_.
    QByteArray deliver(const QByteArray& reply, std::optional<Delivery> delivery);

    QByteArray frame_;
    QByteArray late_;  // goes out once the next request has arrived
    int goodFrames_ = 0;
    int badFrames_ = 0;
    int replies_ = 0;
    std::vector<QByteArray> requests_;
};

// The fleet on a pseudo-terminal. Replies go out at once, or, at line rate, when a 57600 bit/s line
// would have delivered their last byte: the request's and the reply's bytes at 10 bits each.
class GunFleetDevice : public PtyDevice {
public:
    static constexpr int kBitsPerSecond = 57600;

    explicit GunFleetDevice(QObject* parent = nullptr) : PtyDevice(parent) {}

    GunFleet fleet;
    void setLineRate(bool paced) { paced_ = paced; }

protected:
    void onByte(quint8 byte) override;

private:
    bool paced_ = false;
    qint64 frameStartNs_ = 0;
    int frameBytes_ = 0;
};
