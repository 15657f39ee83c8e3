// Remote management against the gun-fleet simulator run as its own process at line rate, so the
// CPU time counted is the program's alone. Each run is reported against the protocol's own minimum:
// its mandated waits plus the line time of the bytes of every exchange that is answered.
#include "field_tools/GunRadio.h"
#include "platform/CommControl.h"
#include "scoring/PlayerTable.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kFleetPort = 9;
constexpr int kGuns = 20;
constexpr int kRecordBytes = 181;
constexpr int kCodes = 224;
constexpr double kBitsPerSecond = 57600;

// An API frame carrying n RF data bytes: TX request or 64-bit receive frame, both 15 + n bytes.
constexpr int frameBytes(int rfData)
{
    return 15 + rfData;
}
// A gun message of n data bytes.
constexpr int messageFrameBytes(int data)
{
    return frameBytes(GunMessage::kHeaderBytes + data);
}
double lineMs(int bytes)
{
    return bytes * 10 * 1000.0 / kBitsPerSecond;
}

double searchMinimumMs()
{
    const double answered = lineMs(messageFrameBytes(0) + messageFrameBytes(4));
    return GunRadio::kSearchPasses * ((kCodes - kGuns) * GunRadio::kShortWaitMs + kGuns * answered);
}

double downloadMinimumMs()
{
    int bytes = messageFrameBytes(1) + messageFrameBytes(4);  // info
    for (const ScoreBlockRequest& block : ScoreBlocks(kRecordBytes))
        bytes += messageFrameBytes(3) + messageFrameBytes(3 + block.count);
    bytes += messageFrameBytes(1) + messageFrameBytes(1);  // clear
    return kGuns * lineMs(bytes);
}

double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class EventView : public GunRadioView {
public:
    bool stopRequested() const override { return false; }
    void playerCountChanged(int) override {}
    void gunListChanged() override { QCoreApplication::processEvents(); }
    void decodeRecord() override
    {
        DecodeScoreRecord(ScoreBuffer, Players);
        ScoreBuffer.fill(0);
    }
};

// A fresh data folder with the fleet of 20 guns at line rate behind COM9, and the port open.
class FleetOnLine {
public:
    FleetOnLine()
    {
        ::setenv("XDG_DATA_HOME", folder_.path().toLocal8Bit().constData(), 1);
        fleet_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/gun_fleet"),
                     {QStringLiteral("--com"), QString::number(kFleetPort), QStringLiteral("--guns"),
                      QString::number(kGuns), QStringLiteral("--record-size"), QString::number(kRecordBytes),
                      QStringLiteral("--keep-records"), QStringLiteral("--line-rate")});
        while (fleet_.waitForReadyRead(5000) && !fleet_.readAll().contains("serves COM")) {
        }
        comm_.setCommPort(kFleetPort);
        comm_.setSettings(QStringLiteral("57600,N,8,1"));
        ok_ = fleet_.state() == QProcess::Running && !comm_.setPortOpen(true);
    }
    ~FleetOnLine()
    {
        comm_.setPortOpen(false);
        fleet_.terminate();
        fleet_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    CommControl& comm() { return comm_; }

private:
    QTemporaryDir folder_;
    QProcess fleet_;
    CommControl comm_;
    bool ok_ = false;
};

void report(benchmark::State& state, double minimumMs, double wall, double cpu, int iterations)
{
    state.counters["minimum_ms"] = minimumMs;
    state.counters["wall_ms"] = wall / iterations;
    state.counters["cpu_ms"] = cpu / iterations;
    state.counters["wall_over_minimum"] = wall / iterations / minimumMs;
    state.counters["cpu_over_wall"] = cpu / wall;
}

void BM_SearchTwoPassesOf224Codes(benchmark::State& state)
{
    FleetOnLine fleet;
    if (!fleet.ok()) {
        state.SkipWithError("the gun_fleet simulator did not start");
        return;
    }
    GunRadio radio;
    EventView view;
    double wall = 0;
    double cpu = 0;
    int iterations = 0;
    for (auto _ : state) {
        radio.prepareSearch(kCodes);
        const double wallStart = wallMs();
        const double cpuStart = processCpuMs();
        radio.search(fleet.comm(), view);
        cpu += processCpuMs() - cpuStart;
        wall += wallMs() - wallStart;
        ++iterations;
        if (radio.foundCount() != kGuns)
            state.SkipWithError("not every gun was found");
    }
    report(state, searchMinimumMs(), wall, cpu, iterations);
}
BENCHMARK(BM_SearchTwoPassesOf224Codes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DownloadTwentyGunsOf181Bytes(benchmark::State& state)
{
    FleetOnLine fleet;
    if (!fleet.ok()) {
        state.SkipWithError("the gun_fleet simulator did not start");
        return;
    }
    GunRadio radio;
    EventView view;
    double wall = 0;
    double cpu = 0;
    int iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        radio.prepareSearch(kCodes);
        radio.search(fleet.comm(), view);  // every gun pending again
        ClearPlayerTable(Players);
        state.ResumeTiming();
        const double wallStart = wallMs();
        const double cpuStart = processCpuMs();
        radio.getScores(fleet.comm(), ScoreBuffer, view);
        cpu += processCpuMs() - cpuStart;
        wall += wallMs() - wallStart;
        ++iterations;
        for (const GunRecord& gun : radio.GunTable()) {
            if (gun.Found && gun.ScoreStatus != ScoresOK)
                state.SkipWithError("a download failed");
        }
    }
    report(state, downloadMinimumMs(), wall, cpu, iterations);
}
BENCHMARK(BM_DownloadTwentyGunsOf181Bytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
