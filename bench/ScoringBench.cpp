// The score download from the simulated base station, and the scoring run of a full game.
#include "BenchProgram.h"
#include "core/IniReader.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreDownload.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>

#include <benchmark/benchmark.h>

namespace {

constexpr int kStationPort = 9;
constexpr int kRecords = 224;
constexpr int kMembers = 10000;

// Get Score Data against the base-station simulator running as its own process, so the CPU time
// counted is the program's alone. The protocol itself pauses 20 ms + 50 ms per record.
void BM_GetScoreDataFromTheStation(benchmark::State& state)
{
    BenchProgram program;
    if (!program.ok()) {
        state.SkipWithError("start-up failed");
        return;
    }
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QString::number(kStationPort));
    QProcess station;
    station.start(QCoreApplication::applicationDirPath() + QStringLiteral("/base_station"),
                  {QStringLiteral("--com"), QString::number(kStationPort), QStringLiteral("--records"),
                   QString::number(kRecords)});
    while (station.waitForReadyRead(5000) && !station.readAll().contains("serves COM")) {
    }
    if (station.state() != QProcess::Running) {
        state.SkipWithError("the base_station simulator did not start");
        return;
    }

    auto* getScores = program.window().findChild<QPushButton*>(QStringLiteral("GetScores"));
    for (auto _ : state) {
        ClearPlayerTable(Players);
        getScores->click();
    }
    int active = 0;
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        active += Players[static_cast<std::size_t>(slot)].Active ? 1 : 0;
    if (active != kRecords)
        state.SkipWithError("not every record was decoded");
    state.counters["mandated_pauses_ms"] =
        ScoreDownload::kRequestPauseMs + ScoreDownload::kAnswerPauseMs * static_cast<double>(kRecords);
    station.terminate();
    station.waitForFinished(5000);
}
BENCHMARK(BM_GetScoreDataFromTheStation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every slot active with a hit table and an iButton. Members: the slots' buttons are in the
// member table (every run then loads each slot's member by its key), or none is (every run looks
// the buttons up in vain).
void BM_CalculateScores(benchmark::State& state)
{
    const bool slotsAreMembers = state.range(0) != 0;
    BenchProgram program(kMembers);
    if (!program.ok()) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
        player.Active = true;
        player.ShotCount = 50 + slot % 30;
        player.PrimaryDamage = 25;
        player.HealCount = slot % 3;
        player.DeathCount = slot % 5;
        // Members spread through the table; guests hold buttons no member has.
        player.DallasID = benchButtonId(slotsAreMembers ? slot * (kMembers / kPlayerSlots) : kMembers + slot);
        for (int hit = 1; hit <= 8; ++hit)
            Players[static_cast<std::size_t>((slot + hit * 29) % kPlayerSlots + 1)].HitData[static_cast<std::size_t>(slot)] +=
                25 * hit;
    }
    for (auto _ : state)
        program.window().CalculateScores();
    state.counters["active_slots"] = kPlayerSlots;
    state.counters["members"] = kMembers;
}
BENCHMARK(BM_CalculateScores)->ArgName("slots_are_members")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
