#include "scoring/PlayerTable.h"

#include <limits>
#include <optional>

namespace {

class RecordReader {
public:
    explicit RecordReader(const ScoreBufferBytes& buffer) : buffer_(buffer) {}

    std::optional<std::uint8_t> byteAt(long offset) const
    {
        if (offset < 0 || offset >= kScoreBufferSize)
            return std::nullopt;
        return buffer_[static_cast<std::size_t>(offset)];
    }

    std::optional<std::uint16_t> wordAt(long offset) const
    {
        const auto lo = byteAt(offset);
        const auto hi = byteAt(offset + 1);
        if (!lo || !hi)
            return std::nullopt;
        return MakeWord(*hi, *lo);
    }

private:
    const ScoreBufferBytes& buffer_;
};

void addTo(std::int32_t& field, std::optional<std::uint16_t> amount)
{
    if (!amount)
        return;
    const std::int64_t sum = static_cast<std::int64_t>(field) + *amount;
    if (sum <= std::numeric_limits<std::int32_t>::max())
        field = static_cast<std::int32_t>(sum);
}

void replace(std::int32_t& field, std::optional<std::uint16_t> value)
{
    if (value)
        field = *value;
}

}  // namespace

void DecodeScoreRecord(const ScoreBufferBytes& buffer, PlayerTable& players)
{
    const RecordReader record(buffer);
    const long bodyLength = *record.wordAt(2);
    const long slot = static_cast<long>(*record.byteAt(4)) - 31;
    const long statsLength = *record.byteAt(5);
    if (slot < 1)
        return;
    PlayerRecord& player = players[static_cast<std::size_t>(slot)];

    std::int32_t* const counters[] = {&player.ShotCount,    &player.HealCount,       &player.AmmoAddCount,
                                      &player.AdminKillCount, &player.DeathCount,    &player.RespawnCount,
                                      &player.ExplosiveDamage, &player.RadiationDamage, &player.StunCount};
    long offset = 6;
    for (std::int32_t* counter : counters) {
        addTo(*counter, record.wordAt(offset));
        offset += 2;
    }

    const long idStart = 6 + statsLength;
    if (record.byteAt(idStart) && record.byteAt(idStart + 7)) {
        QString id;
        for (long i = idStart + 7; i >= idStart; --i)
            id += QStringLiteral("%1").arg(*record.byteAt(i), 2, 16, QLatin1Char('0')).toUpper();
        player.DallasID = id;
    }

    std::int32_t* const values[] = {&player.RemainingHealth, &player.RemainingClips, &player.RemainingAmmo,
                                    &player.SecondaryDamage, &player.PrimaryDamage,  &player.RunCounter};
    offset = 14 + statsLength;
    for (std::int32_t* value : values) {
        replace(*value, record.wordAt(offset));
        offset += 2;
    }
    if (const auto flag = record.byteAt(26 + statsLength))
        player.PowerCheatFlag = *flag;

    const auto hitCount = record.byteAt(4 + bodyLength);
    for (long k = 0; hitCount && k < *hitCount; ++k) {
        const long entry = 5 + bodyLength + 3 * k;
        const auto hitter = record.byteAt(entry);
        if (!hitter)
            break;
        const long hitterSlot = static_cast<long>(*hitter) - 31;
        if (hitterSlot >= 1)
            addTo(player.HitData[static_cast<std::size_t>(hitterSlot)], record.wordAt(entry + 1));
    }
    player.Active = true;
}

void ClearPlayerTable(PlayerTable& players)
{
    for (PlayerRecord& player : players)
        player = PlayerRecord{};
}
