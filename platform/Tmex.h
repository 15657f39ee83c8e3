#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The 1-Wire driver calls the program uses, served by a DS2480B serial 1-Wire line driver (port
// type 5) on COM port <port number> at 9600 bit/s. A session lives from TMExtendedStartSession to
// TMEndSession and holds the port open; the caller's state buffer keeps the search position and
// the current device between sessions. Every wait on the driver is bounded: a missing, silent or
// unplugged driver makes the calls fail, never hang.

// The caller's state buffer, kept between sessions.
using TMStateBuffer = std::array<std::uint8_t, 15361>;
// One ROM byte per element, element 0 the family code.
using TMRomArray = std::array<std::int16_t, 8>;

namespace Tmex {

constexpr std::int16_t kSerialDs2480PortType = 5;

// Results below 1 besides 0.
constexpr std::int16_t kAdapterFailed = -1;  // the driver stopped answering in this session
constexpr std::int16_t kBadSession = -2;     // no such session
constexpr std::int16_t kBusError = -3;       // the search met no device or a damaged ROM code

// The layer's settings file in the data folder: section "DefaultPort", keys "PortNum", "PortType".
QString settingsFilePath();

}  // namespace Tmex

// The default port from the settings file: 1 with both filled in, below 1 (both untouched) when
// the file, either key or a sensible value is missing.
std::int16_t TMReadDefaultPort(std::int16_t& portNum, std::int16_t& portType);

// Opens the port and readies the driver. The session handle, or 0 when the port type is not 5,
// the port cannot be opened or no DS2480B answers on it. `options` is not used.
std::int32_t TMExtendedStartSession(std::int16_t portNum, std::int16_t portType, void* options);

// Resets the bus: 1 with a presence pulse, 0 without one or on a shorted bus, below 0 on failure.
std::int16_t TMSetup(std::int32_t session);

// Moves the search to the next device of the pass: 1 when one was found (it becomes the current
// device and is left selected), 0 when the pass has ended (no device answers, or the last one was
// found before; the next call starts a new pass), below 0 on failure (the pass starts afresh).
std::int16_t TMNext(std::int32_t session, TMStateBuffer& state);

// Element 0 = 0 reads the current device's ROM code into `rom`; otherwise `rom` becomes the
// current device. 1, or below 0 for a bad session.
std::int16_t TMRom(std::int32_t session, TMStateBuffer& state, TMRomArray& rom);

// Reset and Match ROM of the current device: 1 when a device answered the reset, 0 when none
// did, below 0 on failure. It does not prove that the current device is on the bus.
std::int16_t TMAccess(std::int32_t session, TMStateBuffer& state);

// Selects the current device with a search directed at its ROM code: 1 only when that very
// device answered, 0 when it is not on the bus, below 0 on failure.
std::int16_t TMStrongAccess(std::int32_t session, TMStateBuffer& state);

// Sends the byte (0-255) on the bus and returns the byte read back; below 0 on failure.
std::int16_t TMTouchByte(std::int32_t session, std::int16_t byte);

// Sends `length` bytes of `buffer` on the bus; each is replaced by the byte read back. `length`,
// or below 0 on failure.
std::int16_t TMBlockStream(std::int32_t session, std::uint8_t* buffer, std::int16_t length);

// Closes the session's port: 1, or 0 for no such session.
std::int16_t TMEndSession(std::int32_t session);
