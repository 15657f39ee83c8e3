#include "core/Checksum.h"

#include <algorithm>

void InitCrc8Table()
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1U) ? (value >> 1) ^ 0x8CU : value >> 1;
        Crc8Table[i] = static_cast<std::uint8_t>(value);
    }
}

std::uint8_t Crc8(std::span<const std::uint8_t> data, int length, std::uint8_t seed)
{
    const std::size_t count = length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), data.size());
    std::uint8_t crc = seed;
    for (std::size_t i = 0; i < count; ++i)
        crc = Crc8Table[data[i] ^ crc];
    return crc;
}
