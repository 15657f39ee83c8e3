/*
 * Builds and reads the radio messages exchanged with guns, finds which guns answer on which player
 * codes, and pulls each found gun's score record in checked blocks before telling the gun to clear
 * it. The nested Exchange owns one XBeeLink for the length of a search or download. It frames
 * commands, waits on the shared receiver, filters the replies and latches a stop when the link
 * reports one. gunTable_ is the state every step shares, indexed by player code minus 32: search
 * fills it, getScores walks it and updates each entry's ScoreStatus and RecordDecoded, and
 * GunListRows reads it for display. prepareSearch has to run before search, because search zeroes
 * only the count and never the Found flags.
 */
#include "field_tools/GunRadio.h"

#include "core/Checksum.h"
#include "core/NumberText.h"
#include "core/Player.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace {

// Player codes start at 32, so a code maps to gunTable_ index code - 32, and index 0 asks for code
// 32.
constexpr std::uint8_t kFirstCode = 32;
// Codes 32 to 255 fill a byte, which is 224 indexes; search and getScores never reach the table's
// last entry.
constexpr int kSearchableGuns = 224;

}  // namespace

QString WeaponTypeText(std::uint8_t weaponType)
{
    // Indexed directly by type, 0 to 17; type 4, for example, gives "P90".
    static const char* const kLowTypes[] = {
        "Target", "Pistol 1", "Shotgun 1", "SMG 1", "P90", "Assault 1", "Assault 2", "Sniper 1", "SAW 1",
        "SAW 2", "Kids", "SciFi 1", "SciFi 2", "Sniper 3", "Sniper 4", "Shotgun 2", "Pistol 2", "Vintorez",
    };
    // Types from 100 up, offset by 100: type 103 gives "M134B".
    static const char* const kHighTypes[] = {
        "Target", "HMG 1", "M134A", "M134B", "RPG", "LMG 1", "Sniper 2", "MG34", "Sniper 5",
    };
    if (weaponType < std::size(kLowTypes))
        return QString::fromLatin1(kLowTypes[weaponType]);
    // The unsigned subtraction is done only after the >= 100 test, so types 18 to 99 and types
    // above 108 fall through to Unknown.
    if (weaponType >= 100 && weaponType - 100U < std::size(kHighTypes))
        return QString::fromLatin1(kHighTypes[weaponType - 100]);
    return QStringLiteral("Unknown");
}

QString ScoreStatusText(std::int16_t status)
{
    switch (status) {
    case ScoresPending: return QStringLiteral("Scores Pending");
    case ScoresInProgress: return QStringLiteral("Scores In Progress");
    case ScoresFailed: return QStringLiteral("Scores Failed");
    case ScoresOK: return QStringLiteral("Scores OK");
    default: return {};
    }
}

QString GunDisplayName(std::uint8_t code)
{
    return Player::GetTeamName(Player::GetPlayerTeam(code)) + QLatin1Char(' ')
           + NumberText::format(Player::GetPlayerNumber(code));
}

QString FirmwareVersionText(std::uint8_t major, std::uint8_t minor)
{
    return NumberText::format(major) + QLatin1Char('.') + NumberText::format(minor);
}

std::vector<ScoreBlockRequest> ScoreBlocks(int size)
{
    std::vector<ScoreBlockRequest> blocks;
    // Ceiling division: size 200 gives (200 + 89) / 90 = 3 blocks, while a size of 0 or less gives
    // none and the result is empty.
    const int count = (size + GunRadio::kBlockBytes - 1) / GunRadio::kBlockBytes;
    int requested = 0;
    for (int block = 0; block < count; ++block) {
        // Every block but the last is full and the last takes what is left; for 200 bytes that is
        // (0, 90), (90, 90), (180, 20).
        const int wanted = requested + GunRadio::kBlockBytes < size ? GunRadio::kBlockBytes : size - requested;
        blocks.push_back({block * GunRadio::kBlockBytes, wanted});
        requested += wanted;
    }
    return blocks;
}

std::optional<GunMessage> GetGunMessage(const RxPacket& packet)
{
    // Data[0] is the sender's count of data bytes, and it is checked against both the frame length
    // and the message's capacity before anything is copied.
    const int n = packet.Data[0];
    // Example: a frame of 9 bytes passes with N = 4 (5 + 4) but not with N = 5.
    if (packet.DataCount < GunMessage::kHeaderBytes + n || n > GunMessage::kMaxData)
        return std::nullopt;
    GunMessage message;
    message.N = packet.Data[0];
    message.PlayerCode = packet.Data[1];
    message.Unused2 = packet.Data[2];
    message.Unused3 = packet.Data[3];
    message.Type = packet.Data[4];
    // Only N bytes are copied; the rest of Data stays 0 from the member's default initialiser.
    std::copy_n(packet.Data.begin() + GunMessage::kHeaderBytes, n, message.Data.begin());
    return message;
}

// One operation's traffic: gun commands out, their replies in.
class GunRadio::Exchange {
public:
    // The link is built on the caller's port, receiver and view for this one operation, and the
    // receiver is kept as well so replies can be read and cleared.
    Exchange(ByteStream& port, XBeeReceiver& receiver, GunRadioView& view)
        : link_(port, receiver, view), receiver_(receiver), view_(view)
    {
    }

    GunRadioView& view() { return view_; }
    // The window is being closed: the operation must end.
    bool stopped() const { return stopped_ || view_.stopRequested(); }

    void SendGunCommand(std::uint8_t code, const XBee::Address64& address, std::uint8_t type,
                        std::initializer_list<std::uint8_t> data)
    {
        TxRequest64 request;
        request.DestAddress = address;
        // Byte 0 is the data count and byte 1 the target's player code, the same places
        // GetGunMessage reads back; bytes 2 and 3 go out as 0.
        request.Data[0] = static_cast<std::uint8_t>(data.size());
        request.Data[1] = code;
        request.Data[2] = 0;
        request.Data[3] = 0;
        request.Data[4] = type;
        std::copy(data.begin(), data.end(), request.Data.begin() + GunMessage::kHeaderBytes);
        // DataLen covers header and data; the calls in this file pass at most three data bytes.
        request.DataLen = static_cast<std::uint8_t>(GunMessage::kHeaderBytes + data.size());
        link_.SendTxRequest64(request);
    }

    // Whether a gun message in a receive frame is the reply a wait is for.
    using Wanted = std::function<bool(const GunMessage&, const RxPacket&)>;

    // The reply: the first whole gun message within the wait that `wanted` takes. Any other frame
    // (a repeated or late reply to an earlier request, another gun's) is passed over.
    std::optional<GunMessage> WaitForReply(bool longWait, const Wanted& wanted)
    {
        // One deadline covers the whole wait, so each frame passed over shortens the wait rather
        // than restarting it: 2000 ms for score replies, 12 ms for each search code.
        const QDeadlineTimer deadline(longWait ? kLongWaitMs : kShortWaitMs, Qt::PreciseTimer);
        for (;;) {
            switch (link_.waitForRxPacket(static_cast<int>(deadline.remainingTime()))) {
            case XBeeLink::Wait::Received: {
                const RxPacket& packet = receiver_.rxPacket();
                std::optional<GunMessage> reply = GetGunMessage(packet);
                // A matching frame is returned without being cleared, so callers can still read
                // receiver_.rxPacket() for its source address.
                if (reply && wanted(*reply, packet))
                    return reply;
                // Clearing lets the receiver take the next frame, and the loop then waits again
                // with whatever remains of the deadline.
                receiver_.clearMessageReceived();
                break;
            }
            case XBeeLink::Wait::NoFrame: return std::nullopt;
            // The stop is latched, so stopped() stays true for the rest of the operation.
            case XBeeLink::Wait::Stopped: stopped_ = true; return std::nullopt;
            }
        }
    }

    // A score request to a gun, and that gun's score reply to it: the same sub-command and, for a
    // block, the offset asked for.
    std::optional<GunMessage> askScore(std::uint8_t code, const XBee::Address64& address,
                                       std::initializer_list<std::uint8_t> data)
    {
        const std::uint8_t command = *data.begin();
        // Only a block request carries an offset; for info and clear the offset test below is
        // skipped.
        const std::uint8_t offset = command == ScoreBlock ? data.begin()[1] : 0;
        // A reply that came twice or after its wait belongs to an earlier request.
        link_.discardInput();
        SendGunCommand(code, address, MsgScoreRequest, data);
        // The reply must come from the address that was asked and echo the sub-command in Data[0]
        // and, for a block, the offset in Data[1].
        return WaitForReply(true, [&](const GunMessage& reply, const RxPacket& packet) {
            return reply.Type == MsgScoreReply && packet.SrcAddress == address && reply.Data[0] == command
                   && (command != ScoreBlock || reply.Data[1] == offset);
        });
    }

private:
    XBeeLink link_;
    XBeeReceiver& receiver_;
    GunRadioView& view_;
    bool stopped_ = false;
};

void GunRadio::prepareSearch(int maxPlayerId)
{
    for (int index = 0; index < kSearchableGuns; ++index)
        gunTable_[static_cast<std::size_t>(index)].Found = false;
    maxPlayerId_ = maxPlayerId;
}

GunRadio::Outcome GunRadio::search(ByteStream& link, GunRadioView& view)
{
    foundCount_ = 0;
    // The view is told before any radio traffic, so it shows the emptied count.
    view.gunListChanged();
    view.playerCountChanged(foundCount_);
    Exchange exchange(link, receiver_, view);
    // Each of the two passes asks codes 32 up to 31 + maxPlayerId_, so a gun that missed the first
    // broadcast gets a second chance.
    for (int pass = 0; pass < kSearchPasses; ++pass) {
        for (int index = 0; index < maxPlayerId_; ++index) {
            view.processMessages();
            // Pending window events are handled before each code, and a stop is checked before
            // sending and again after the wait.
            if (exchange.stopped())
                return Outcome::Stopped;
            exchange.SendGunCommand(static_cast<std::uint8_t>(index + kFirstCode), XBee::kBroadcast, MsgSearch, {});
            // A search reply names its own gun, so one that comes late still lists the right gun.
            const std::optional<GunMessage> reply = exchange.WaitForReply(
                false, [](const GunMessage& message, const RxPacket&) { return message.Type == MsgSearchReply; });
            if (exchange.stopped())
                return Outcome::Stopped;
            if (reply)
                takeSearchReply(*reply, receiver_.rxPacket(), view);
        }
    }
    return Outcome::Done;
}

void GunRadio::takeSearchReply(const GunMessage& message, const RxPacket& packet, GunRadioView& view)
{
    // The reply's own code names the gun, whatever code was asked for.
    if (message.PlayerCode < kFirstCode)
        return;
    GunRecord& gun = gunTable_[message.PlayerCode - kFirstCode];
    // A gun that answers again, in the second pass or late, is neither counted again nor
    // overwritten.
    if (gun.Found)
        return;
    // Data bytes 0 to 3 of a search reply hold firmware major, firmware minor, battery level and
    // weapon type.
    gun.FirmwareVersion = FirmwareVersionText(message.Data[0], message.Data[1]);
    gun.BatteryLevel = message.Data[2];
    gun.WeaponType = message.Data[3];
    gun.PlayerCode = message.PlayerCode;
    gun.DisplayName = GunDisplayName(message.PlayerCode);
    gun.Found = true;
    gun.Address = packet.SrcAddress;
    ++foundCount_;
    view.playerCountChanged(foundCount_);
    gun.ScoreStatus = ScoresPending;
    view.gunListChanged();
}

GunRadio::Outcome GunRadio::getScores(ByteStream& link, ScoreBufferBytes& buffer, GunRadioView& view)
{
    Exchange exchange(link, receiver_, view);
    Outcome outcome = Outcome::Done;
    // The walk ends early as soon as any gun's download ends in Stopped.
    for (int index = 0; index < kSearchableGuns && outcome == Outcome::Done; ++index) {
        view.processMessages();
        if (exchange.stopped()) {
            outcome = Outcome::Stopped;
            break;
        }
        GunRecord& gun = gunTable_[static_cast<std::size_t>(index)];
        // Guns that are already OK or in progress are skipped, so a repeated call retries only the
        // pending and failed ones.
        if (!gun.Found || (gun.ScoreStatus != ScoresPending && gun.ScoreStatus != ScoresFailed))
            continue;
        gun.ScoreStatus = ScoresInProgress;
        view.gunListChanged();
        const auto code = static_cast<std::uint8_t>(index + kFirstCode);
        // retries runs from 0 to kMaxRetries, which gives up to four attempts per gun with a 50 ms
        // pause between them.
        for (int retries = 0;; ++retries) {
            const Attempt attempt = attemptDownload(exchange, gun, code, buffer);
            if (attempt == Attempt::Succeeded) {
                gun.ScoreStatus = ScoresOK;
                break;
            }
            if (attempt == Attempt::Stopped || retries == kMaxRetries) {
                gun.ScoreStatus = ScoresFailed;
                // A gun that used up its retries is marked failed, but the walk goes on to the
                // next gun.
                outcome = attempt == Attempt::Stopped ? Outcome::Stopped : Outcome::Done;
                break;
            }
            view.pause(kRetryPauseMs);
            if (exchange.stopped()) {
                gun.ScoreStatus = ScoresFailed;
                outcome = Outcome::Stopped;
                break;
            }
        }
        view.gunListChanged();
    }
    // Bytes of a record that failed its checks must never be taken for a later record.
    buffer.fill(0);
    return outcome;
}

GunRadio::Attempt GunRadio::attemptDownload(Exchange& exchange, GunRecord& gun, std::uint8_t code,
                                            ScoreBufferBytes& buffer)
{
    // A record decoded in an earlier attempt is not fetched again; only the clear is retried.
    if (!gun.RecordDecoded) {
        const Attempt fetched = fetchRecord(exchange, gun, code, buffer);
        if (fetched != Attempt::Succeeded)
            return fetched;
        exchange.view().decodeRecord();
        // This is set only after decoding, and a stop during the clear leaves it set, so the next
        // download goes straight to the clear.
        gun.RecordDecoded = true;
    }
    return clearRecord(exchange, gun, code);
}

GunRadio::Attempt GunRadio::fetchRecord(Exchange& exchange, const GunRecord& gun, std::uint8_t code,
                                        ScoreBufferBytes& buffer)
{
    const std::optional<GunMessage> info = exchange.askScore(code, gun.Address, {ScoreInfo});
    if (exchange.stopped())
        return Attempt::Stopped;
    if (!info)
        return Attempt::Failed;
    // Reply bytes 1 and 2 give the record size through MakeWord, and byte 3 gives its CRC-8.
    const int size = MakeWord(info->Data[2], info->Data[1]);
    const std::uint8_t crc = info->Data[3];
    // One-byte offsets reach no further than three blocks.
    if (size < 1 || size > kMaxRecordBytes)
        return Attempt::Failed;

    // Zeroed so that bytes a missing block leaves unwritten cannot carry over from an earlier gun.
    buffer.fill(0);
    int received = 0;
    for (const ScoreBlockRequest& block : ScoreBlocks(size)) {
        const std::optional<GunMessage> reply = exchange.askScore(
            code, gun.Address,
            {ScoreBlock, static_cast<std::uint8_t>(block.offset), static_cast<std::uint8_t>(block.count)});
        if (exchange.stopped())
            return Attempt::Stopped;
        // A block with no reply is skipped, not retried; the shortfall in received then makes the
        // attempt fail.
        if (!reply)
            continue;
        // The reply's own offset places its bytes; a block that would reach past its own data or
        // past the score buffer counts as missing.
        const int offset = reply->Data[1];
        const int lastIndex = reply->Data[2];
        // Data[2] is the last index, so a block holds lastIndex + 1 bytes starting at Data[3];
        // with N = 93, lastIndex 89 passes (92 < 93) and lastIndex 90 fails.
        if (3 + lastIndex >= reply->N || offset + lastIndex >= kScoreBufferSize)
            continue;
        std::copy_n(reply->Data.begin() + 3, lastIndex + 1, buffer.begin() + offset);
        received += lastIndex + 1;
    }
    // Both the byte count and the CRC over the first size bytes must match, and either mismatch
    // fails the attempt.
    if (received < size || Crc8(buffer, size, 0) != crc)
        return Attempt::Failed;
    return Attempt::Succeeded;
}

GunRadio::Attempt GunRadio::clearRecord(Exchange& exchange, GunRecord& gun, std::uint8_t code)
{
    const std::optional<GunMessage> reply = exchange.askScore(code, gun.Address, {ScoreClear});
    if (exchange.stopped())
        return Attempt::Stopped;
    if (!reply)
        return Attempt::Failed;
    // Once the gun confirms the clear, the next record it holds will be fetched and decoded
    // afresh.
    gun.RecordDecoded = false;
    return Attempt::Succeeded;
}

std::vector<QStringList> GunRadio::GunListRows() const
{
    std::vector<QStringList> rows;
    // The bound is inclusive and capped at the last table index: a maxPlayerId_ of 128 covers
    // indexes 0 to 128.
    for (int index = 0; index <= std::min(maxPlayerId_, kGunTableSize - 1); ++index) {
        const GunRecord& gun = gunTable_[static_cast<std::size_t>(index)];
        if (!gun.Found)
            continue;
        rows.push_back({gun.DisplayName, gun.FirmwareVersion,
                        NumberText::format(gun.BatteryLevel) + QLatin1Char('%'), WeaponTypeText(gun.WeaponType),
                        ScoreStatusText(gun.ScoreStatus)});
    }
    return rows;
}
