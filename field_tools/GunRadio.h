#pragma once

#include "field_tools/XBeeLink.h"
#include "scoring/PlayerTable.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A message between the PC and a gun: the RF data of a radio frame. N counts the data bytes.
struct GunMessage {
    static constexpr int kHeaderBytes = 5;
    static constexpr int kMaxData = 100;
    std::uint8_t N = 0;
    std::uint8_t PlayerCode = 0;
    std::uint8_t Unused2 = 0;
    std::uint8_t Unused3 = 0;
    std::uint8_t Type = 0;
    std::array<std::uint8_t, kMaxData> Data{};  // data bytes past N are 0
};

enum GunMessageType : std::uint8_t {
    MsgScoreRequest = 4,
    MsgScoreReply = 5,
    MsgSearch = 6,
    MsgSearchReply = 7,
};

enum ScoreCommand : std::uint8_t {
    ScoreInfo = 1,
    ScoreBlock = 2,
    ScoreClear = 3,
};

enum ScoreStatusValue : std::int16_t {
    ScoresPending = 0,
    ScoresInProgress = 1,
    ScoresFailed = 2,
    ScoresOK = 3,
};

struct GunRecord {
    bool Found = false;
    XBee::Address64 Address{};
    std::uint8_t WeaponType = 0;
    QString DisplayName;
    std::int16_t PlayerCode = 0;
    QString FirmwareVersion;
    std::uint8_t BatteryLevel = 0;
    std::int16_t ScoreStatus = ScoresPending;
    // Its record is in the player table but the gun has not confirmed clearing it: later attempts
    // only ask for the clear, so the record is never decoded twice.
    bool RecordDecoded = false;
};

// Indexes 0-224: PlayerCode - 32.
constexpr int kGunTableSize = 225;
using GunTableEntries = std::array<GunRecord, kGunTableSize>;

QString WeaponTypeText(std::uint8_t weaponType);
// Empty for a value that names no status.
QString ScoreStatusText(std::int16_t status);
// "Red  5": team name, a blank, the number with its leading blank.
QString GunDisplayName(std::uint8_t code);
// " 1. 2"
QString FirmwareVersionText(std::uint8_t major, std::uint8_t minor);

struct ScoreBlockRequest {
    int offset = 0;
    int count = 0;
    bool operator==(const ScoreBlockRequest&) const = default;
};
// The blocks of at most 90 bytes a record of `size` bytes is asked for in.
std::vector<ScoreBlockRequest> ScoreBlocks(int size);

// The gun message in a receive frame's RF data; nothing when the frame holds fewer bytes than its
// header and N data bytes, or N is more than a message holds.
std::optional<GunMessage> GetGunMessage(const RxPacket& packet);

// What the window does while a search or score download runs.
class GunRadioView : public TransferView {
public:
    // The found count changed.
    virtual void playerCountChanged(int count) = 0;
    // RefreshGunList.
    virtual void gunListChanged() = 0;
    // A good record is at the start of the score buffer: decode it (the decoder zeroes the buffer).
    virtual void decodeRecord() = 0;
};

// The guns within radio range and the exchanges with them: the search over the player codes and
// the download of each found gun's score record, checked by size and CRC-8, then cleared in the gun.
class GunRadio {
public:
    enum class Outcome { Done, Stopped };

    static constexpr int kLongWaitMs = 2000;
    static constexpr int kShortWaitMs = 12;
    static constexpr int kRetryPauseMs = 50;
    static constexpr int kMaxRetries = 3;
    static constexpr int kBlockBytes = 90;
    static constexpr int kMaxRecordBytes = 270;
    static constexpr int kSearchPasses = 2;

    XBeeReceiver& receiver() { return receiver_; }
    const XBeeReceiver& receiver() const { return receiver_; }
    const GunTableEntries& GunTable() const { return gunTable_; }
    int foundCount() const { return foundCount_; }

    // Search steps before the port opens: every gun is not found yet; `maxPlayerId` 128 or 224.
    void prepareSearch(int maxPlayerId);
    // Asks every code twice over the open link; each gun that answers is listed once.
    Outcome search(ByteStream& link, GunRadioView& view);
    // Downloads the record of each found gun whose scores are pending or failed.
    Outcome getScores(ByteStream& link, ScoreBufferBytes& buffer, GunRadioView& view);

    // The gun list's rows: found guns of indexes 0 to MaxPlayerId.
    std::vector<QStringList> GunListRows() const;

private:
    class Exchange;
    enum class Attempt { Succeeded, Failed, Stopped };

    void takeSearchReply(const GunMessage& message, const RxPacket& packet, GunRadioView& view);
    Attempt attemptDownload(Exchange& exchange, GunRecord& gun, std::uint8_t code, ScoreBufferBytes& buffer);
    Attempt fetchRecord(Exchange& exchange, const GunRecord& gun, std::uint8_t code, ScoreBufferBytes& buffer);
    Attempt clearRecord(Exchange& exchange, GunRecord& gun, std::uint8_t code);

    XBeeReceiver receiver_;
    GunTableEntries gunTable_{};
    int maxPlayerId_ = 0;
    int foundCount_ = 0;
};
