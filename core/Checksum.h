#pragma once

#include <array>
#include <cstdint>
#include <span>

// CRC-8/MAXIM-DOW (the 1-Wire CRC: reflected polynomial 0x8C, no final XOR), table-driven.
inline std::array<std::uint8_t, 256> Crc8Table{};

void InitCrc8Table();

// The CRC of the first `length` bytes of `data`, starting from `seed`; a length of 0 or less returns
// the seed. Chaining holds: the CRC of A then B equals the CRC of B seeded with the CRC of A.
// A length beyond the data stops at its end.
std::uint8_t Crc8(std::span<const std::uint8_t> data, int length, std::uint8_t seed);
