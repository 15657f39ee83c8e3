// Charging one iButton through the 1-Wire layer, against the simulated DS2480B adapter running as
// its own process, so the CPU time counted is the program's alone.
#include "field_tools/ChargingStation.h"
#include "platform/IniFile.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kAdapterPort = 8;
constexpr double kBitsPerByte = 10;
constexpr double kLineBitsPerSecond = 9600;
constexpr double kCopyPauseMs = 1;

// The bytes one charge puts on the serial line, both ways, counted against an adapter in this
// process; the benchmark's own adapter runs apart.
std::size_t bytesOfOneCharge(bool adapterPoweredByPort)
{
    OneWireAdapter adapter;
    if (adapterPoweredByPort)
        adapter.powerFromPort();
    adapter.addButton(0x00A1B2C30001ULL);
    adapter.linkAsComPort(kAdapterPort);
    QDir().mkpath(QFileInfo(Tmex::settingsFilePath()).path());
    IniFile::writeString(Tmex::settingsFilePath(), QStringLiteral("DefaultPort"), QStringLiteral("PortNum"),
                         QString::number(kAdapterPort));
    IniFile::writeString(Tmex::settingsFilePath(), QStringLiteral("DefaultPort"), QStringLiteral("PortType"),
                         QStringLiteral("5"));
    ChargingStation station;
    station.poll();
    return adapter.received().size() + adapter.sent().size();
}

void chargeOneButton(benchmark::State& state, bool adapterPoweredByPort)
{
    QTemporaryDir folder;
    ::setenv("XDG_DATA_HOME", folder.path().toLocal8Bit().constData(), 1);
    const double lineTimeMs =
        static_cast<double>(bytesOfOneCharge(adapterPoweredByPort)) * kBitsPerByte / kLineBitsPerSecond * 1000;

    QStringList arguments{QStringLiteral("--com"), QString::number(kAdapterPort), QStringLiteral("--buttons"),
                          QStringLiteral("1")};
    if (adapterPoweredByPort)
        arguments << QStringLiteral("--powered-by-port");
    QProcess adapter;
    adapter.start(QCoreApplication::applicationDirPath() + QStringLiteral("/one_wire"), arguments);
    while (adapter.waitForReadyRead(5000) && !adapter.readAll().contains("Ctrl+C")) {
    }
    if (adapter.state() != QProcess::Running) {
        state.SkipWithError("the one_wire simulator did not start");
        return;
    }
    for (auto _ : state) {
        // A fresh station has charged nothing: the button, found first, is charged in one poll.
        ChargingStation station;
        station.poll();
        if (station.StatusLabel != QStringLiteral("Charged Mag OK")) {
            state.SkipWithError("the button was not charged");
            break;
        }
    }
    state.counters["line_time_ms"] = lineTimeMs;
    state.counters["mandated_pauses_ms"] = kCopyPauseMs;
    adapter.terminate();
    adapter.waitForFinished(5000);
}

void BM_ChargeOneButton(benchmark::State& state)
{
    chargeOneButton(state, false);
}
BENCHMARK(BM_ChargeOneButton)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A serial adapter fed by the port's lines, as most are: freshly powered at every poll's open.
void BM_ChargeOneButtonAdapterPoweredByPort(benchmark::State& state)
{
    chargeOneButton(state, true);
}
BENCHMARK(BM_ChargeOneButtonAdapterPoweredByPort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
