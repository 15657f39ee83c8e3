// Score sheets for every slot of a game, saved to files.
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
#include <QLocale>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void BM_ScoreSheetsForEverySlot(benchmark::State& state)
{
    QTemporaryDir folder;
    DataPath = folder.path();
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/score_card_default.doc"),
                DataPath + QStringLiteral("/score_card.doc"));
    const QString databasePath = DataPath + QStringLiteral("/members.mdb");
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/members_default.mdb"), databasePath);
    QFile::setPermissions(databasePath, QFile::ReadOwner | QFile::WriteOwner);
    Database database;
    if (!database.open(databasePath)) {
        state.SkipWithError("the member database cannot be opened");
        return;
    }
    fillGame(database);
    RecordSet records = database.openRecordSet(QStringLiteral("Members"));
    const ScoreSheetMembers members{records,
                                    [&records](std::int32_t id) {
                                        for (bool more = records.MoveFirst(); more; more = records.MoveNext()) {
                                            if (records.value(QStringLiteral("ContactID")).toInt() == id)
                                                return true;
                                        }
                                        return false;
                                    },
                                    [&records](bool) {
                                        return records.value(QStringLiteral("FirstName")).toString();
                                    }};
    auto word = WordApplication::startInFolder(folder.path());
    const ScoreSheetOptions toFiles{0, 0, false, 2};
    const QString gameDate = QLocale().toString(QDate(2024, 12, 14), QLocale::ShortFormat) + QStringLiteral(" 05:43");

    QString lastMessage;
    const MsgBox::Responder previous = MsgBox::setResponder([&lastMessage](const MsgBox::Request& request) {
        lastMessage = request.text;
        return MsgBox::Answer::Ok;
    });
    for (auto _ : state) {
        PrintScoreSheets(ScoreSheets::kAllSlots, toFiles, *word, gameDate,
                         QStringLiteral("Free For All"), members);
        state.PauseTiming();
        const qsizetype saved = QDir(DataPath + QStringLiteral("/scores")).entryList(QDir::Files).size();
        if (saved != kPlayerSlots) {
            state.SkipWithError(QStringLiteral("%1 of %2 sheets saved: %3").arg(saved).arg(kPlayerSlots).arg(lastMessage).toUtf8().constData());
            break;
        }
        QDir(DataPath + QStringLiteral("/scores")).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["sheets_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPlayerSlots, benchmark::Counter::kIsRate);
    MsgBox::setResponder(previous);
    ClearPlayerTable(Players);
}
BENCHMARK(BM_ScoreSheetsForEverySlot)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
