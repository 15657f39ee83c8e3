// The member editor and the commit of a game, over a large club's member table.
#include "BenchProgram.h"
#include "missions_members/Members.h"
#include "missions_members/DataControl.h"
#include "scoring/PlayerTable.h"

#include <QAction>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMembers = 10000;

// Manage Members: the editor loaded and shown on the whole table, then unloaded again.
void BM_OpenMemberEditor(benchmark::State& state)
{
    BenchProgram program(kMembers);
    if (!program.ok()) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        Members editor(&program.window());
        editor.show();
        if (editor.dataControl()->Recordset().RecordCount() != kMembers) {
            state.SkipWithError("the editor does not show every member");
            break;
        }
        editor.hide();
    }
    state.counters["members"] = kMembers;
}
BENCHMARK(BM_OpenMemberEditor)->Unit(benchmark::kMillisecond);

// The editor's search for "br": first names, last names and nicknames beginning with it.
void BM_SearchMembers(benchmark::State& state)
{
    BenchProgram program(kMembers);
    if (!program.ok()) {
        state.SkipWithError("start-up failed");
        return;
    }
    Members editor(&program.window());
    editor.show();
    editor.findChild<QLineEdit*>(QStringLiteral("SearchText"))->setText(QStringLiteral("br"));
    for (auto _ : state)
        editor.Search_Click();
    state.counters["found"] = editor.dataControl()->Recordset().RecordCount();
    state.counters["members"] = kMembers;
}
BENCHMARK(BM_SearchMembers)->Unit(benchmark::kMillisecond);

// Commit Game with every slot active and assigned to a member of its own.
void BM_CommitGame(benchmark::State& state)
{
    BenchProgram program(kMembers);
    if (!program.ok()) {
        state.SkipWithError("start-up failed");
        return;
    }
    ClearPlayerTable(Players);
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
        player.Active = true;
        player.MemberIndex = slot * (kMembers / kPlayerSlots);
        player.TotalDamage = 100 + slot;
        player.Soldiering = 50 + slot;
        player.Accuracy = slot % 4 ? 0.25F : 0.0F;
    }
    auto* commit = program.window().findChild<QAction*>(QStringLiteral("mnuCommitGame"));
    for (auto _ : state) {
        state.PauseTiming();
        for (int slot = 1; slot <= kPlayerSlots; ++slot)
            Players[static_cast<std::size_t>(slot)].Committed = false;
        state.ResumeTiming();
        commit->trigger();
    }
    int committed = 0;
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        committed += Players[static_cast<std::size_t>(slot)].Committed ? 1 : 0;
    if (committed != kPlayerSlots)
        state.SkipWithError("not every slot was committed");
    state.counters["member_slots"] = kPlayerSlots;
    ClearPlayerTable(Players);
}
BENCHMARK(BM_CommitGame)->Unit(benchmark::kMillisecond);

}  // namespace
