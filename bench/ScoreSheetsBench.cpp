// Score sheets for every slot of a game: saved to files, and printed through a stand-in spooler.
#include "core/Globals.h"
#include "core/Player.h"
#include "platform/Database.h"
#include "platform/MsgBox.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreSheets.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr int kMembers = 20;

// Every slot played: members on the first slots, three hits dealt by each player.
void fillGame(Database& database)
{
    ClearPlayerTable(Players);
    for (std::size_t team = 1; team <= 3; ++team)
        TeamNames[team] = Player::GetTeamName(static_cast<int>(team));
    RecordSet members = database.openRecordSet(QStringLiteral("Members"));
    const QByteArray picture = pictureBytes(120, 160, Qt::darkGreen, "JPEG");
    for (int member = 0; member < kMembers; ++member) {
        members.AddNew();
        members.setValue(QStringLiteral("FirstName"), QStringLiteral("First%1").arg(member));
        members.setValue(QStringLiteral("LastName"), QStringLiteral("Last%1").arg(member));
        members.setValue(QStringLiteral("Photograph"), picture);
        members.setValue(QStringLiteral("PhotographLength"), static_cast<int>(picture.size()));
        members.Update();
        members.MoveLast();
        Players[static_cast<std::size_t>(member + 1)].MemberIndex = members.value(QStringLiteral("ContactID")).toInt();
    }
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
        player.Active = true;
        player.TotalDamage = slot * 3;
        player.Accuracy = 0.4F;
        for (int hit = 1; hit <= 3; ++hit)
            Players[static_cast<std::size_t>((slot + hit * 37) % kPlayerSlots + 1)].HitData[static_cast<std::size_t>(slot)] += 5;
    }
}

// A data folder with the shipped template and member database, a game in the player table and a
// started word processor; a run makes a sheet for every slot.
class SheetGame {
public:
    explicit SheetGame(benchmark::State& state)
    {
        DataPath = folder_.path();
        QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/score_card_default.doc"),
                    DataPath + QStringLiteral("/score_card.doc"));
        const QString databasePath = DataPath + QStringLiteral("/members.mdb");
        QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/members_default.mdb"), databasePath);
        QFile::setPermissions(databasePath, QFile::ReadOwner | QFile::WriteOwner);
        if (!database_.open(databasePath)) {
            state.SkipWithError("the member database cannot be opened");
            return;
        }
        fillGame(database_);
        records_ = database_.openRecordSet(QStringLiteral("Members"));
        word_ = WordApplication::startInFolder(folder_.path());
        previousResponder_ = MsgBox::setResponder([this](const MsgBox::Request& request) {
            lastMessage_ = request.text;
            return MsgBox::Answer::Ok;
        });
        ready_ = word_ != nullptr;
    }

    ~SheetGame()
    {
        MsgBox::setResponder(previousResponder_);
        ClearPlayerTable(Players);
    }

    bool ready() const { return ready_; }
    QString folder() const { return folder_.path(); }

    // Runs the sheets of every slot; false, with the reason in `state`, unless every one was saved.
    bool run(benchmark::State& state, std::int16_t output)
    {
        const ScoreSheetMembers members{records_,
                                        [this](std::int32_t id) {
                                            for (bool more = records_.MoveFirst(); more; more = records_.MoveNext()) {
                                                if (records_.value(QStringLiteral("ContactID")).toInt() == id)
                                                    return true;
                                            }
                                            return false;
                                        },
                                        [this](bool) { return records_.value(QStringLiteral("FirstName")).toString(); }};
        const QString gameDate = QLocale().toString(QDate(2024, 12, 14), QLocale::ShortFormat) + QStringLiteral(" 05:43");
        PrintScoreSheets(ScoreSheets::kAllSlots, {0, 0, false, output}, *word_, gameDate, QStringLiteral("Free For All"),
                         members);
        state.PauseTiming();
        const QDir scores(DataPath + QStringLiteral("/scores"));
        const qsizetype saved = scores.entryList(QDir::Files).size();
        QDir(scores).removeRecursively();
        state.ResumeTiming();
        if (saved == kPlayerSlots)
            return true;
        state.SkipWithError(QStringLiteral("%1 of %2 sheets saved: %3").arg(saved).arg(kPlayerSlots).arg(lastMessage_).toUtf8().constData());
        return false;
    }

private:
    QTemporaryDir folder_;
    Database database_;
    RecordSet records_;
    std::unique_ptr<WordApplication> word_;
    MsgBox::Responder previousResponder_;
    QString lastMessage_;
    bool ready_ = false;
};

void BM_ScoreSheetsForEverySlot(benchmark::State& state)
{
    SheetGame game(state);
    if (!game.ready())
        return;
    for (auto _ : state) {
        if (!game.run(state, 2))
            break;
    }
    state.counters["sheets_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPlayerSlots, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScoreSheetsForEverySlot)->Unit(benchmark::kMillisecond)->MinTime(3);

// A print spooler that takes every job and keeps nothing, first on PATH while it lives; it counts
// the jobs it was given.
class StandInSpooler {
public:
    explicit StandInSpooler(const QString& folder) : folder_(folder), previousPath_(qgetenv("PATH"))
    {
        QFile script(folder_ + QStringLiteral("/lp"));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\necho >> '%1/jobs'\n").arg(folder_).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::setenv("PATH", (QFile::encodeName(folder_) + ':' + previousPath_).constData(), 1);
    }
    ~StandInSpooler() { ::setenv("PATH", previousPath_.constData(), 1); }
    StandInSpooler(const StandInSpooler&) = delete;
    StandInSpooler& operator=(const StandInSpooler&) = delete;

    qsizetype takeJobCount()
    {
        QFile jobs(folder_ + QStringLiteral("/jobs"));
        const qsizetype count = jobs.open(QIODevice::ReadOnly) ? jobs.readAll().count('\n') : 0;
        jobs.remove();
        return count;
    }

private:
    QString folder_;
    QByteArray previousPath_;
};

// CPU seconds of the programs this process started and waited for (the office, the spooler).
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Printing renders every sheet with LibreOffice: one run of 224 sheets is one iteration. The
// office's CPU time is reported beside the wall time, which depends on what else the machine runs.
void BM_ScoreSheetsPrintedForEverySlot(benchmark::State& state)
{
    SheetGame game(state);
    if (!game.ready())
        return;
    QDir(game.folder()).mkdir(QStringLiteral("spooler"));
    StandInSpooler spooler(game.folder() + QStringLiteral("/spooler"));
    const double childrenCpuBefore = childrenCpuSeconds();
    for (auto _ : state) {
        if (!game.run(state, 1))
            break;
        state.PauseTiming();
        const qsizetype jobs = spooler.takeJobCount();
        state.ResumeTiming();
        if (jobs != kPlayerSlots) {
            state.SkipWithError(QStringLiteral("%1 of %2 sheets printed").arg(jobs).arg(kPlayerSlots).toUtf8().constData());
            break;
        }
    }
    state.counters["office_and_spooler_cpu_s"] =
        benchmark::Counter(childrenCpuSeconds() - childrenCpuBefore, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScoreSheetsPrintedForEverySlot)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
