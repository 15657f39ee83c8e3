#include "core/Checksum.h"

#include <algorithm>

std::uint8_t Crc8(std::span<const std::uint8_t> data, int length, std::uint8_t seed)
{
    const std::size_t count = length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), data.size());
    std::uint8_t crc = seed;
    for (std::size_t i = 0; i < count; ++i)
        crc = Crc8Table[data[i] ^ crc];
    return crc;
}
