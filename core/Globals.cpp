#include "core/Globals.h"

std::int32_t ShiftLeft(std::int32_t value, int count)
{
    const auto bits = static_cast<std::uint32_t>(value) << (static_cast<unsigned>(count) & 31U);
    return static_cast<std::int32_t>(bits);
}

std::int32_t ShiftRight(std::int32_t value, int count)
{
    const auto bits = static_cast<std::uint32_t>(value) >> (static_cast<unsigned>(count) & 31U);
    return static_cast<std::int32_t>(bits);
}
