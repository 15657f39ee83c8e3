#pragma once

#include <array>
#include <cstdint>
#include <span>

// CRC-8/MAXIM-DOW (the 1-Wire CRC: reflected polynomial 0x8C, no final XOR), table-driven. The table
// is computed by the compiler, so it is complete before any code can use it.
constexpr std::array<std::uint8_t, 256> Crc8Table = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1U) ? (value >> 1) ^ 0x8CU : value >> 1;
        table[i] = static_cast<std::uint8_t>(value);
    }
    return table;
}();

// The CRC of the first `length` bytes of `data`, starting from `seed`; a length of 0 or less returns
// the seed. Chaining holds: the CRC of A then B equals the CRC of B seeded with the CRC of A.
// A length beyond the data stops at its end.
std::uint8_t Crc8(std::span<const std::uint8_t> data, int length, std::uint8_t seed);
