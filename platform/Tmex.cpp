#include "platform/Tmex.h"

#include "platform/CommControl.h"
#include "platform/Ds2480Adapter.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace {

// Where the state buffer keeps the search: the current device's ROM code, the bit (1-64) at which
// the last pass took the 0 path where devices differed (0: none), and whether the last pass found
// the last device.
constexpr std::size_t kCurrentRom = 0;
constexpr std::size_t kLastDiscrepancy = 8;
constexpr std::size_t kLastDeviceFound = 9;

struct Session {
    std::unique_ptr<CommControl> port;
    std::unique_ptr<Ds2480Adapter> adapter;
};

std::map<std::int32_t, Session>& sessions()
{
    static std::map<std::int32_t, Session> open;
    return open;
}

std::int32_t nextHandle = 1;

Ds2480Adapter* adapterOf(std::int32_t session)
{
    const auto found = sessions().find(session);
    return found == sessions().end() ? nullptr : found->second.adapter.get();
}

Ds2480Adapter::RomCode currentRom(const TMStateBuffer& state)
{
    Ds2480Adapter::RomCode rom{};
    std::copy_n(state.begin() + kCurrentRom, rom.size(), rom.begin());
    return rom;
}

void startNewPass(TMStateBuffer& state)
{
    state[kLastDiscrepancy] = 0;
    state[kLastDeviceFound] = 0;
}

std::int16_t failureOf(const Ds2480Adapter& adapter)
{
    return adapter.failed() ? Tmex::kAdapterFailed : Tmex::kBusError;
}

bool codeBit(const Ds2480Adapter::RomCode& code, int bit)
{
    return (code[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1U;
}

}  // namespace

QString Tmex::settingsFilePath()
{
    return Folders::localAppDataFolder() + QStringLiteral("/Korvane/Brisquale/tmex.ini");
}

std::int16_t TMReadDefaultPort(std::int16_t& portNum, std::int16_t& portType)
{
    const QString path = Tmex::settingsFilePath();
    const auto number = [&path](const char* key) {
        bool isNumber = false;
        const int value = IniFile::readString(path, QStringLiteral("DefaultPort"), QLatin1String(key), QString(), 16)
                              .toInt(&isNumber);
        return isNumber && value >= 1 && value <= std::numeric_limits<std::int16_t>::max() ? value : 0;
    };
    const int port = number("PortNum");
    const int type = number("PortType");
    if (port == 0 || type == 0)
        return 0;
    portNum = static_cast<std::int16_t>(port);
    portType = static_cast<std::int16_t>(type);
    return 1;
}

std::int32_t TMExtendedStartSession(std::int16_t portNum, std::int16_t portType, void*)
{
    if (portType != Tmex::kSerialDs2480PortType || portNum < 1)
        return 0;
    Session session;
    session.port = std::make_unique<CommControl>();
    session.port->setCommPort(portNum);
    session.port->setSettings(QStringLiteral("9600,N,8,1"));
    if (session.port->setPortOpen(true))
        return 0;
    session.adapter = std::make_unique<Ds2480Adapter>(*session.port);
    if (!session.adapter->start()) {
        session.port->setPortOpen(false);
        return 0;
    }
    const std::int32_t handle = nextHandle;
    nextHandle = nextHandle == std::numeric_limits<std::int32_t>::max() ? 1 : nextHandle + 1;
    sessions()[handle] = std::move(session);
    return handle;
}

std::int16_t TMSetup(std::int32_t session)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    switch (adapter->resetBus()) {
    case Ds2480Adapter::BusReset::Presence: return 1;
    case Ds2480Adapter::BusReset::AdapterFailed: return Tmex::kAdapterFailed;
    default: return 0;
    }
}

std::int16_t TMNext(std::int32_t session, TMStateBuffer& state)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    if (state[kLastDeviceFound]) {
        startNewPass(state);
        return 0;
    }
    const Ds2480Adapter::BusReset reset = adapter->resetBus();
    if (reset != Ds2480Adapter::BusReset::Presence) {
        startNewPass(state);
        return reset == Ds2480Adapter::BusReset::AdapterFailed ? Tmex::kAdapterFailed : 0;
    }

    // Up to the last 0 path taken where devices differed: the path of the device found before;
    // there the 1 path; beyond it the 0 path.
    const Ds2480Adapter::RomCode previous = currentRom(state);
    const int lastDiscrepancy = state[kLastDiscrepancy];
    Ds2480Adapter::RomCode directions{};
    for (int bit = 0; bit < 64; ++bit) {
        const int position = bit + 1;
        if (position < lastDiscrepancy ? codeBit(previous, bit) : position == lastDiscrepancy)
            directions[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1U << (bit % 8));
    }
    const std::optional<Ds2480Adapter::SearchPass> pass = adapter->searchPass(directions);
    if (!pass || !romCodeValid(pass->rom)) {
        startNewPass(state);
        return pass ? Tmex::kBusError : failureOf(*adapter);
    }

    int zeroPathTaken = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if (pass->discrepancy[static_cast<std::size_t>(bit)] && !codeBit(pass->rom, bit))
            zeroPathTaken = bit + 1;
    }
    std::copy(pass->rom.begin(), pass->rom.end(), state.begin() + kCurrentRom);
    state[kLastDiscrepancy] = static_cast<std::uint8_t>(zeroPathTaken);
    state[kLastDeviceFound] = zeroPathTaken == 0 ? 1 : 0;
    return 1;
}

std::int16_t TMRom(std::int32_t session, TMStateBuffer& state, TMRomArray& rom)
{
    if (!adapterOf(session))
        return Tmex::kBadSession;
    const bool read = rom[0] == 0;
    for (std::size_t i = 0; i < rom.size(); ++i) {
        if (read)
            rom[i] = state[kCurrentRom + i];
        else
            state[kCurrentRom + i] = static_cast<std::uint8_t>(rom[i]);
    }
    return 1;
}

std::int16_t TMAccess(std::int32_t session, TMStateBuffer& state)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    if (adapter->matchRom(currentRom(state)))
        return 1;
    return adapter->failed() ? Tmex::kAdapterFailed : 0;
}

std::int16_t TMStrongAccess(std::int32_t session, TMStateBuffer& state)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    const Ds2480Adapter::BusReset reset = adapter->resetBus();
    if (reset == Ds2480Adapter::BusReset::AdapterFailed)
        return Tmex::kAdapterFailed;
    if (reset != Ds2480Adapter::BusReset::Presence)
        return 0;
    const Ds2480Adapter::RomCode wanted = currentRom(state);
    const std::optional<Ds2480Adapter::SearchPass> pass = adapter->searchPass(wanted);
    if (pass)
        return pass->rom == wanted ? 1 : 0;
    return adapter->failed() ? Tmex::kAdapterFailed : 0;
}

std::int16_t TMTouchByte(std::int32_t session, std::int16_t byte)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    const std::optional<QByteArray> read = adapter->touchBytes(QByteArray(1, static_cast<char>(byte & 0xFF)));
    return read ? static_cast<std::int16_t>(static_cast<std::uint8_t>(read->at(0))) : Tmex::kAdapterFailed;
}

std::int16_t TMBlockStream(std::int32_t session, std::uint8_t* buffer, std::int16_t length)
{
    Ds2480Adapter* adapter = adapterOf(session);
    if (!adapter)
        return Tmex::kBadSession;
    if (!buffer || length <= 0)
        return 0;
    const std::optional<QByteArray> read =
        adapter->touchBytes(QByteArray(reinterpret_cast<const char*>(buffer), length));
    if (!read)
        return Tmex::kAdapterFailed;
    std::copy(read->begin(), read->end(), buffer);
    return length;
}

std::int16_t TMEndSession(std::int32_t session)
{
    const auto found = sessions().find(session);
    if (found == sessions().end())
        return 0;
    found->second.port->setPortOpen(false);
    sessions().erase(found);
    return 1;
}
