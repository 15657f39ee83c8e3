// Score sheets: which slots get one, what each says, where it is saved, and how a run fails.
#include "core/Globals.h"
#include "core/Player.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreSheets.h"
#include "tests/OfficeSupport.h"
#include "tests/support/MemberTestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char* const kBookmarks[] = {"Victory",       "PlayerTeam", "PlayerID",    "PlayerName", "NickName",
                                  "AvgGames",      "AvgAccuracy", "AvgDamage",  "AvgSoldiering", "ClanName",
                                  "MissionName",   "Date",       "Rank",        "TotalDamage", "Soldiering",
                                  "ShotsFired",    "Accuracy",   "WIA",         "KIA",         "AmmoAdds"};

int slotOf(int team, int number)
{
    return Player::slotOfCode(Player::MakePlayerCode(team, number));
}

PlayerRecord& slot(int team, int number)
{
    return Players[static_cast<std::size_t>(slotOf(team, number))];
}

void resetGame()
{
    ClearPlayerTable(Players);
    TeamTotals = {};
    for (std::size_t team = 1; team <= 3; ++team) {
        TeamNames[team] = Player::GetTeamName(static_cast<int>(team));
        MissionResults[team] = {TeamNames[team], false, false};
    }
}

class ScoreSheetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        hadTemp_ = qEnvironmentVariableIsSet("TMPDIR");
        previousTemp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary_.path()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        resetGame();
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        ASSERT_TRUE(QFile::copy(shippedTemplate(), templatePath()));
        word_ = WordApplication::startInFolder(temporary_.path());
        ASSERT_NE(word_, nullptr);
    }

    void TearDown() override
    {
        word_.reset();
        resetGame();
        QLocale::setDefault(QLocale::system());
        if (hadTemp_)
            qputenv("TMPDIR", previousTemp_);
        else
            qunsetenv("TMPDIR");
    }

    static QString templatePath() { return DataPath + "/score_card.doc"; }

public:
    int hitListColumns()
    {
        const auto blank = word_->addDocument(templatePath());
        int columns = 0;
        while (blank->cellText(4, 2, columns + 1))
            ++columns;
        blank->close();
        return columns;
    }

protected:
    static QString scoresFolder() { return DataPath + "/scores"; }

    void run(std::int16_t action)
    {
        ScoreSheetMembers members{members_.records, members_.locator(), [this](bool preferNickname) {
                                      const QString nickname = members_.records.value("NickName").toString();
                                      if (preferNickname && !nickname.isEmpty())
                                          return nickname;
                                      return members_.records.value("FirstName").toString() + " "
                                           + members_.records.value("LastName").toString();
                                  }};
        PrintScoreSheets(action, options_, *word_, gameDate_, mission_, members);
    }

    void runForOne(int team, int number)
    {
        options_.Team = static_cast<std::int16_t>(team);
        options_.Player = static_cast<std::int16_t>(number);
        run(ScoreSheets::kOnePlayer);
    }

    QStringList savedSheets() const { return QDir(scoresFolder()).entryList(QDir::Files, QDir::Name); }

    std::shared_ptr<WordDocument> openSheet(const QString& fileName)
    {
        auto sheet = word_->addDocument(scoresFolder() + "/" + fileName);
        EXPECT_NE(sheet, nullptr) << fileName.toStdString() << ": " << word_->lastError().toStdString();
        return sheet;
    }

    QStringList temporaryPhotoFiles() const
    {
        return QDir(temporary_.path()).entryList({"per*"}, QDir::Files);
    }

    void expectOnlyMessage(const QString& text, const QString& title, MsgBox::Icon icon)
    {
        ASSERT_EQ(messages_.shown().size(), 1u) << messages_.texts().front().toStdString();
        EXPECT_EQ(messages_.shown().front().text, text);
        EXPECT_EQ(messages_.shown().front().title, title);
        EXPECT_EQ(messages_.shown().front().icon, icon);
    }

    QTemporaryDir temporary_;
    bool hadTemp_ = false;
    QByteArray previousTemp_;
    MessageRecorder messages_;
    MemberTestDatabase members_;
    std::unique_ptr<WordApplication> word_;
    ScoreSheetOptions options_{0, 0, false, 2};
    QString gameDate_ = "12/14/24 05:43";
    QString mission_ = "Free For All";
};

TEST_F(ScoreSheetsTest, MemberAndGuestSheetsCarryTheirValues)
{
    const QByteArray photo = pictureBytes(30, 40, Qt::darkRed, "JPEG");
    const auto ann = members_.addMember({{"NickName", ""},
                                         {"Clan", "Wolves"},
                                         {"TotalGamesPlayed", 12},
                                         {"AveragePrimAccuracy", 0.4567},
                                         {"AverageDamage", 12.125},  // a half: to the even hundredth
                                         {"AverageSoldiering", 3.0},
                                         {"Photograph", photo},
                                         {"PhotographLength", static_cast<int>(photo.size())}});
    PlayerRecord& member = slot(1, 4);
    member.Active = true;
    member.MemberIndex = ann;
    member.Rank = 2;
    member.TotalDamage = 150;
    member.Soldiering = -5;
    member.ShotCount = 40;
    member.Accuracy = 0.25F;
    member.HealCount = 0;
    member.DeathCount = 3;
    member.AmmoAddCount = 1;
    PlayerRecord& guest = slot(2, 7);
    guest.Active = true;
    guest.Rank = 1;
    TeamTotals = {0, 10, 5, 0};

    run(ScoreSheets::kActiveSlots);

    expectOnlyMessage("Printing completed. Files saved to " + DataPath + "/scores.", "Print Status",
                      MsgBox::Icon::Information);
    EXPECT_EQ(savedSheets(), QStringList({"Blue 7-Guest-December 14, 2024-Free For All.doc",
                                          "Red 4-Ann Lee-December 14, 2024-Free For All.doc"}));

    const QStringList memberTexts = {"Team Won!", "Red",  " 4 ",    "Ann Lee", "None", "12",           "45.67%",
                                     "12.12",     "3",    "Wolves", "Free For All", "12/14/24 05:43", " 2",
                                     " 150",      "-5",   " 40",    "25.00%",  " 0",  " 3",           " 1"};
    auto sheet = openSheet("Red 4-Ann Lee-December 14, 2024-Free For All.doc");
    ASSERT_NE(sheet, nullptr);
    for (std::size_t i = 0; i < std::size(kBookmarks); ++i)
        EXPECT_EQ(sheet->bookmarkText(kBookmarks[i]), memberTexts[static_cast<int>(i)]) << kBookmarks[i];
    EXPECT_EQ(sheet->cellPictures(1, 1, 1), std::vector<QByteArray>{photo});
    EXPECT_EQ(packagePartCount(scoresFolder() + "/Red 4-Ann Lee-December 14, 2024-Free For All.doc", "word/media/"), 1);
    EXPECT_EQ(temporaryPhotoFiles(), QStringList());

    auto blank = word_->addDocument(templatePath());
    const QStringList guestTexts = {"Team Lost!", "Blue", " 7 ", "Guest", *blank->bookmarkText("NickName"),
                                    "N/A",        "N/A",  "N/A", "N/A",   "N/A",
                                    "Free For All", "12/14/24 05:43", " 1", " 0", " 0", " 0", "N/A", " 0", " 0", " 0"};
    sheet = openSheet("Blue 7-Guest-December 14, 2024-Free For All.doc");
    ASSERT_NE(sheet, nullptr);
    for (std::size_t i = 0; i < std::size(kBookmarks); ++i)
        EXPECT_EQ(sheet->bookmarkText(kBookmarks[i]), guestTexts[static_cast<int>(i)]) << kBookmarks[i];
    EXPECT_EQ(sheet->cellPictures(1, 1, 1), std::vector<QByteArray>{});
}

TEST_F(ScoreSheetsTest, HiddenRanksAndAMemberWithoutPhoto)
{
    const auto bob = members_.addMember({{"FirstName", "Bob"}, {"LastName", "Ray"}, {"NickName", "Ace"}});
    slot(3, 31).MemberIndex = bob;
    slot(3, 31).Rank = 9;
    options_.HideRankings = true;
    runForOne(3, 31);

    auto sheet = openSheet("Yellow 31-Bob Ray-December 14, 2024-Free For All.doc");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->bookmarkText("Rank"), "N/A");
    EXPECT_EQ(sheet->bookmarkText("NickName"), "Ace");
    EXPECT_EQ(sheet->bookmarkText("ClanName"), "None");
    EXPECT_EQ(sheet->cellPictures(1, 1, 1), std::vector<QByteArray>{});
    EXPECT_EQ(temporaryPhotoFiles(), QStringList());
}

TEST_F(ScoreSheetsTest, HitListsFillTwentyRowsPerColumnThenTheExtras)
{
    const int shooter = slotOf(1, 1);
    const auto ace = members_.addMember({{"NickName", "Ace"}});
    slot(2, 12).MemberIndex = ace;
    for (int number = 2; number <= 21; ++number)  // 20 victims on Red, then Blue 12
        slot(1, number).HitData[static_cast<std::size_t>(shooter)] = number;
    slot(2, 12).HitData[static_cast<std::size_t>(shooter)] = 35;
    PlayerRecord& player = Players[static_cast<std::size_t>(shooter)];
    player.HitData[static_cast<std::size_t>(slotOf(1, 3))] = 7;
    player.HitData[static_cast<std::size_t>(slotOf(2, 12))] = 9;
    player.HitData[static_cast<std::size_t>(slotOf(1, 35))] = 11;
    player.RadiationDamage = 5;
    player.StunCount = 2;
    runForOne(1, 1);

    auto sheet = openSheet("Red 1-Guest-December 14, 2024-Free For All.doc");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cellText(4, 2, 1), "Red 2:  2");
    EXPECT_EQ(sheet->cellText(4, 21, 1), "Red 21:  21");
    EXPECT_EQ(sheet->cellText(4, 2, 2), "Blue 12:  35  (Ace)");
    EXPECT_EQ(sheet->cellText(4, 3, 2), "");
    EXPECT_EQ(sheet->cellText(4, 1, 1), *word_->addDocument(templatePath())->cellText(4, 1, 1)) << "heading kept";
    const QStringList attackers = {"Red 3:  7", "Blue 12:  9  (Ace)", "Red 35:  11", "Radiation:  5", "Stuns:  2", ""};
    for (int row = 2; row <= 7; ++row)
        EXPECT_EQ(sheet->cellText(5, row, 1), attackers[row - 2]) << "row " << row;
}

struct Winner {
    const char* name;
    std::array<bool, 4> primaryCompleted;
    std::array<const char*, 4> creditedTeam;
    std::array<std::int32_t, 4> totals;
    int team;
};

class WinningTeam : public ScoreSheetsTest, public testing::WithParamInterface<Winner> {};

TEST_P(WinningTeam, ObjectivesDecideBeforeTotals)
{
    const Winner& c = GetParam();
    for (std::size_t set = 1; set <= 3; ++set)
        MissionResults[set] = {c.creditedTeam[set], c.primaryCompleted[set], false};
    TeamTotals = c.totals;
    EXPECT_EQ(ScoreSheets::winningTeam(), c.team);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinningTeam,
    testing::Values(Winner{"NoneAboveZero", {}, {"", "Red", "Blue", "Yellow"}, {0, 0, -5, 0}, 0},
                    Winner{"TieKeepsLowerTeam", {}, {"", "Red", "Blue", "Yellow"}, {0, 8, 8, 3}, 1},
                    Winner{"HighestSetWins", {false, true, false, true}, {"", "Blue", "Red", "Yellow"}, {0, 50, 0, 0}, 3},
                    Winner{"UnknownNameIgnored", {false, true, false, false}, {"", "Green", "Blue", "Red"}, {0, 0, 4, 0}, 2}),
    [](const testing::TestParamInfo<Winner>& info) { return info.param.name; });

TEST(ScoreSheetSlots, ActionsSelectTheirSlots)
{
    resetGame();
    Players[7].Active = true;
    Players[200].Active = true;
    struct Case {
        std::int16_t action;
        ScoreSheetOptions options;
        std::vector<int> expected;  // empty: only the count matters
        int count;
    };
    const Case cases[] = {
        {1, {1, 40, false, 1}, {105}, 1},
        {1, {3, 40, false, 1}, {}, 0},
        {500, {3, 0, false, 1}, {}, 32},
        {500, {2, 0, false, 1}, {}, 96},
        {1000, {}, {}, 224},
        {1001, {}, {7, 200}, 2},
        {2, {1, 0, false, 1}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> selected;
        for (int s = 1; s <= kPlayerSlots; ++s) {
            if (ScoreSheets::slotSelected(c.action, c.options, s))
                selected.push_back(s);
        }
        EXPECT_EQ(static_cast<int>(selected.size()), c.count) << "action " << c.action;
        if (!c.expected.empty()) {
            EXPECT_EQ(selected, c.expected) << "action " << c.action;
        }
    }
    resetGame();
}

TEST(ScoreSheetFileNames, DatesInTheLongFormatLessTheWeekday)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ScoreSheets::fileNameDate("12/14/24 05:43", english), "December 14, 2024");
    EXPECT_EQ(ScoreSheets::fileNameDate("3/1/99", english), "March 1, 1999");
    EXPECT_EQ(ScoreSheets::fileNameDate("", english), "");
    EXPECT_EQ(ScoreSheets::fileNameDate("after the storm", english), "after the storm");
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ScoreSheets::fileNameDate("14.12.24 05:43", german), "14. Dezember 2024");
    // Game files from another machine may carry the year with a width other than the locale's own.
    EXPECT_EQ(ScoreSheets::fileNameDate("12/14/2024 05:43", english), "December 14, 2024");
    EXPECT_EQ(ScoreSheets::fileNameDate("14.12.2024 05:43", german), "14. Dezember 2024");
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(ScoreSheets::fileNameDate("14/12/24 05:43", british), "14 December 2024");
}

TEST_F(ScoreSheetsTest, GuestFileNameAndTheCounterOnRepeatedRuns)
{
    gameDate_.clear();
    mission_ = "None";
    for (int runs = 0; runs < 3; ++runs)
        runForOne(2, 7);
    EXPECT_EQ(savedSheets(), QStringList({"Blue 7-Guest--None 1.doc", "Blue 7-Guest--None 2.doc",
                                          "Blue 7-Guest--None.doc"}));
}

TEST_F(ScoreSheetsTest, NoSelectedSlotStillReportsCompletion)
{
    options_.Output = 1;
    run(ScoreSheets::kActiveSlots);
    expectOnlyMessage("Printing completed.", "Print Status", MsgBox::Icon::Information);
    EXPECT_FALSE(QFileInfo::exists(scoresFolder()));
}

struct Failure {
    const char* name;
    std::function<void(ScoreSheetsTest&)> arrange;
    const char* message;
};

class ScoreSheetFailures : public ScoreSheetsTest, public testing::WithParamInterface<Failure> {
public:
    void setMission(const QString& mission) { mission_ = mission; }
    void setOutput(std::int16_t output) { options_.Output = output; }
    void giveFirstSheetAPhoto(const QByteArray& photo)
    {
        slot(1, 0).MemberIndex =
            members_.addMember({{"Photograph", photo}, {"PhotographLength", static_cast<int>(photo.size())}});
    }
    std::unique_ptr<ScopedSearchPath> noPrograms;
};

TEST_P(ScoreSheetFailures, EndTheRunWithTheirStagesMessage)
{
    // Two sheets are due; the run ends at the first.
    slot(1, 0).Active = true;
    slot(1, 1).Active = true;
    GetParam().arrange(*this);
    const QStringList dataBefore = QDir(DataPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    run(ScoreSheets::kActiveSlots);

    expectOnlyMessage(GetParam().message, "Print Error", MsgBox::Icon::Exclamation);
    EXPECT_EQ(messages_.shown().front().buttons, MsgBox::Buttons::OkCancel);
    const bool documentMade = GetParam().message != QString("Could not locate score template file.");
    EXPECT_EQ(word_->openDocumentCount(), documentMade ? 1 : 0) << "the failing sheet stays open";
    EXPECT_EQ(savedSheets().size(), GetParam().message == QString("Error occured during printing.") ? 1 : 0);
    for (const QString& entry : QDir(DataPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_TRUE(dataBefore.contains(entry) || entry == "scores") << entry.toStdString();
    EXPECT_EQ(temporaryPhotoFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ScoreSheetFailures,
    testing::Values(
        Failure{"NoTemplate", [](ScoreSheetsTest&) { QFile::remove(DataPath + "/score_card.doc"); },
                "Could not locate score template file."},
        Failure{"MissingBookmark",
                [](ScoreSheetsTest&) {
                    const QString kept = DataPath + "/full.doc";
                    QFile::rename(DataPath + "/score_card.doc", kept);
                    copyPackageReplacing(kept, DataPath + "/score_card.doc", "word/document.xml",
                                         "w:name=\"KIA\"", "w:name=\"Kills\"");
                },
                "Score Sheet is missing bookmark(s). Unable to print."},
        Failure{"HitListOverflow",
                [](ScoreSheetsTest& t) {
                    const int cells = 20 * t.hitListColumns();
                    for (int victim = 30; victim <= 30 + cells; ++victim)  // one entry more than the cells
                        Players[static_cast<std::size_t>(victim)].HitData[static_cast<std::size_t>(slotOf(1, 0))] = 1;
                },
                "Score Sheet is missing bookmark(s). Unable to print."},
        Failure{"PhotoNoPicture",
                [](ScoreSheetsTest& t) {
                    static_cast<ScoreSheetFailures&>(t).giveFirstSheetAPhoto("not a picture at all");
                },
                "Error occured getting Memmber photo."},
        Failure{"ScoresIsAFile",
                [](ScoreSheetsTest&) {
                    QFile file(DataPath + "/scores");
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                },
                "Failed to create sub folder for score saving."},
        Failure{"SlashInMission",
                [](ScoreSheetsTest& t) {
                    // With the slash taken as a separator the sheet would land in DataPath itself.
                    QDir().mkpath(DataPath + "/scores/Red 0-Guest-December 14, 2024-");
                    static_cast<ScoreSheetFailures&>(t).setMission("/../../escaped");
                },
                "Error occured during file saving."},
        Failure{"NulInMission",
                [](ScoreSheetsTest& t) { static_cast<ScoreSheetFailures&>(t).setMission(QString("Op") + QChar(0) + "x"); },
                "Error occured during file saving."},
        Failure{"NoPrintPath",
                [](ScoreSheetsTest& t) {
                    auto& failures = static_cast<ScoreSheetFailures&>(t);
                    failures.setOutput(1);
                    failures.noPrograms = std::make_unique<ScopedSearchPath>(DataPath + "/../no-programs");
                },
                "Error occured during printing."}),
    [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(ScoreSheetsTest, PrintedSheetsGoToTheSpoolerAndGeneratedSheetsOpenInLibreOffice)
{
    if (officeProgramOnPath().isEmpty())
        GTEST_SKIP() << "libreoffice is not on PATH";
    FakeSpooler spooler(temporary_.filePath("spooler"));
    const QByteArray photo = pictureBytes(30, 40, Qt::darkRed, "JPEG");
    const auto ann = members_.addMember({{"Photograph", photo}, {"PhotographLength", static_cast<int>(photo.size())}});
    slot(1, 4).MemberIndex = ann;
    slot(1, 3).HitData[static_cast<std::size_t>(slotOf(1, 4))] = 12;
    options_.Output = 1;
    runForOne(1, 4);

    expectOnlyMessage("Printing completed.", "Print Status", MsgBox::Icon::Information);
    ASSERT_EQ(spooler.jobs().size(), 1);
    EXPECT_TRUE(spooler.jobs().front().startsWith("%PDF"));
    ASSERT_EQ(savedSheets().size(), 1);
    expectOpensInOffice(scoresFolder() + "/" + savedSheets().front());
}

}  // namespace
