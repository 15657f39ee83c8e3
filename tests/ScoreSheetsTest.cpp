// Score sheets: which slots get one, what each says, where it is saved, and how a run fails.
#include "core/Globals.h"
#include "core/Player.h"
#include "platform/AtomicFile.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreSheets.h"
#include "tests/OfficeSupport.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/MemberTestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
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
        // The window shows what the run reports; the tests show it the same way.
        if (const auto closing = PrintScoreSheets(action, options_, *word_, gameDate_, mission_, members))
            MsgBox::show(closing->text, closing->buttons, closing->icon, closing->title);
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

TEST_F(ScoreSheetsTest, DiskThatFillsPartWayIsNamedAsTheCause)
{
    slot(1, 0).Active = true;
    run(ScoreSheets::kActiveSlots);  // once on an ordinary disk, for the sheet's size
    ASSERT_EQ(savedSheets().size(), 1);
    const qint64 sheetBytes = QFileInfo(scoresFolder() + "/" + savedSheets().front()).size();
    messages_.clear();

    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    DataPath = disk.path();
    ASSERT_TRUE(QFile::copy(shippedTemplate(), templatePath()));
    ASSERT_TRUE(QDir().mkdir(scoresFolder()));
    ASSERT_TRUE(disk.fillLeaving(sheetBytes - 3 * 1024));
    run(ScoreSheets::kActiveSlots);

    ASSERT_EQ(messages_.shown().size(), 1u);
    const QString text = messages_.shown().front().text;
    EXPECT_TRUE(text.startsWith("Error occured during file saving.\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("No space left on device")) << text.toStdString();
    EXPECT_EQ(messages_.shown().front().title, "Print Error");
    EXPECT_EQ(QDir(scoresFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// How a run that saves sheets over and over is ended.
struct Interruption {
    const char* name;
    qint64 fileSizeLimit;  // 0: killed at random moments; else stopped where a write passes this size
};

void PrintTo(const Interruption& interruption, std::ostream* out)
{
    *out << interruption.name;
}

class InterruptedSheets : public ScoreSheetsTest, public testing::WithParamInterface<Interruption> {
protected:
    [[noreturn]] void saveSheetsForever()
    {
        for (;;)
            runForOne(2, 7);
    }
};

TEST_P(InterruptedSheets, LeaveOnlyWholeSheetsOnceTheNextStartHasCleanedUp)
{
    AtomicFile::keepLeftoverListIn(DataPath);  // as start-up does
    // A process's first sheet loads what every sheet needs; the runs below inherit it.
    runForOne(2, 7);
    // A new process still takes far longer for its first sheet than this one for its next (its
    // memory is copied as it writes to it): the kill moments span three times that.
    QElapsedTimer firstSheetTime;
    firstSheetTime.start();
    const pid_t firstRun = ::fork();
    if (firstRun == 0) {
        runForOne(2, 7);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(firstRun, &status, 0), firstRun);
    const int firstSheetMicroseconds = static_cast<int>(firstSheetTime.nsecsElapsed() / 1000);
    const qsizetype wholeSheets = savedSheets().size();
    ASSERT_EQ(wholeSheets, 2);

    bool anythingWritten = false;
    const auto cleanUp = [&anythingWritten, wholeSheets](int) {
        const QDir scores(scoresFolder());
        anythingWritten = anythingWritten || scores.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() > wholeSheets;
        AtomicFile::finishLeftovers();
    };
    if (GetParam().fileSizeLimit > 0) {
        stopPartWayThroughWrite([this] { saveSheetsForever(); }, GetParam().fileSizeLimit);
        cleanUp(0);
    } else {
        killWhileWriting([this] { saveSheetsForever(); }, 40, 3 * firstSheetMicroseconds, cleanUp);
    }
    AtomicFile::keepLeftoverListIn({});

    EXPECT_TRUE(anythingWritten) << "the runs got as far as saving";
    const QRegularExpression sheetName("^Blue 7-Guest-December 14, 2024-Free For All( [0-9]+)?\\.doc$");
    for (const QString& name : QDir(scoresFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(sheetName.match(name).hasMatch());
        const auto sheet = word_->addDocument(scoresFolder() + "/" + name);
        ASSERT_NE(sheet, nullptr) << QFileInfo(scoresFolder() + "/" + name).size() << " bytes: "
                                  << word_->lastError().toStdString();
        EXPECT_EQ(sheet->bookmarkText("PlayerName"), "Guest");
        sheet->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, InterruptedSheets,
                         testing::Values(Interruption{"KilledAtRandomMoments", 0},
                                         Interruption{"StoppedPartWayThroughASheet", 4096}),
                         [](const testing::TestParamInfo<Interruption>& info) { return info.param.name; });

// The data folder's template with table 4 cut to its heading and ten rows of entries.
void cutFirstHitListToTenRows()
{
    const QString kept = DataPath + "/full.doc";
    ASSERT_TRUE(QFile::rename(DataPath + "/score_card.doc", kept));
    const QByteArray xml = readPackagePart(kept, "word/document.xml");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
    pugi::xml_node table = document.select_node("(//w:body/w:tbl)[4]").node();
    ASSERT_TRUE(table);
    while (table.select_nodes("w:tr").size() > 11)
        table.remove_child(table.last_child());
    std::ostringstream cut;
    document.save(cut);
    copyPackageWithPart(kept, DataPath + "/score_card.doc", "word/document.xml", QByteArray::fromStdString(cut.str()));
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
    EXPECT_EQ(savedSheets().size(), QString(GetParam().message).startsWith("Error occured during printing.") ? 1 : 0);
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
        Failure{"HitListLongerThanTheTablesRows",
                [](ScoreSheetsTest&) {
                    cutFirstHitListToTenRows();
                    for (int victim = 30; victim <= 40; ++victim)  // eleven entries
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
                "Error occured during printing.\n\nNo print path: LibreOffice (soffice) is not installed."}),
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

TEST_F(ScoreSheetsTest, HitListsTakeEveryOtherSlotInAsManyColumnsAsTheyNeed)
{
    // Red 0 hit every slot and every slot hit it (its own slot, 1001, is in both lists); a later
    // slot is due too.
    const auto target = static_cast<std::size_t>(slotOf(1, 0));
    PlayerRecord& player = Players[target];
    player.Active = true;
    for (std::size_t other = 1; other <= kPlayerSlots; ++other) {
        Players[other].HitData[target] = static_cast<std::int32_t>(other);
        player.HitData[other] = static_cast<std::int32_t>(1000 + other);
    }
    player.ExplosiveDamage = 3;
    player.RadiationDamage = 5;
    player.StunCount = 2;
    slot(3, 31).Active = true;
    run(ScoreSheets::kActiveSlots);

    expectOnlyMessage("Printing completed. Files saved to " + DataPath + "/scores.", "Print Status",
                      MsgBox::Icon::Information);
    ASSERT_EQ(savedSheets(), QStringList({"Red 0-Guest-December 14, 2024-Free For All.doc",
                                          "Yellow 31-Guest-December 14, 2024-Free For All.doc"}));
    auto sheet = openSheet(savedSheets().front());
    ASSERT_NE(sheet, nullptr);
    struct Cell {
        int table, row, column;
        const char* text;
    };
    const Cell cells[] = {
        {4, 2, 1, "Red 0:  1001"},      {4, 21, 1, "Red 19:  20"},      {4, 2, 2, "Red 20:  21"},
        {4, 2, 6, "Red 36:  101"},      {4, 5, 12, "Blue 95:  224"},    {4, 6, 12, ""},
        {5, 2, 1, "Red 0:  1001"},      {5, 5, 12, "Blue 95:  1224"},   {5, 6, 12, "Explosive:  3"},
        {5, 7, 12, "Radiation:  5"},    {5, 8, 12, "Stuns:  2"},        {5, 9, 12, ""},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(sheet->cellText(c.table, c.row, c.column), QString(c.text)) << c.table << " " << c.row << " " << c.column;
    EXPECT_EQ(sheet->cellText(4, 2, 13), std::nullopt) << "twelve columns take them all";
}

TEST_F(ScoreSheetsTest, CraftedTemplatesGiveTheTemplateMessageAndTheGameGoesOn)
{
    PlayerRecord& played = slot(2, 5);
    played.Active = true;
    played.TotalDamage = 40;
    slot(1, 1).HitData[static_cast<std::size_t>(slotOf(2, 5))] = 40;
    const PlayerTable before = Players;
    for (const char* crafted : {"huge-entry-size.doc", "deeply-nested.doc"}) {
        SCOPED_TRACE(crafted);
        QFile::remove(templatePath());
        ASSERT_TRUE(QFile::copy(testFixture(QString("score_card/") + crafted), templatePath()));
        messages_.clear();
        run(ScoreSheets::kActiveSlots);
        expectOnlyMessage("Could not locate score template file.", "Print Error", MsgBox::Icon::Exclamation);
    }
    for (std::size_t s = 1; s <= kPlayerSlots; ++s) {
        EXPECT_EQ(Players[s].Active, before[s].Active) << s;
        EXPECT_EQ(Players[s].TotalDamage, before[s].TotalDamage) << s;
        EXPECT_EQ(Players[s].HitData, before[s].HitData) << s;
    }

    QFile::remove(templatePath());
    ASSERT_TRUE(QFile::copy(shippedTemplate(), templatePath()));
    messages_.clear();
    run(ScoreSheets::kActiveSlots);
    EXPECT_EQ(savedSheets(), QStringList({"Blue 5-Guest-December 14, 2024-Free For All.doc"}));
}

// Red 5, Blue 0 and Yellow 2 played: their sheets, in slot order.
class PrintedSheets : public ScoreSheetsTest {
protected:
    void SetUp() override
    {
        ScoreSheetsTest::SetUp();
        for (auto [team, number] : kPlayed)
            slot(team, number).Active = true;
        options_.Output = 1;
    }

    static constexpr std::pair<int, int> kPlayed[] = {{1, 5}, {2, 0}, {3, 2}};
};

TEST_F(PrintedSheets, RenderInOneOfficeRunAndPrintInSlotOrder)
{
    FakeOffice office(temporary_.filePath("office"));
    FakeSpooler spooler(temporary_.filePath("spooler"));
    run(ScoreSheets::kActiveSlots);

    expectOnlyMessage("Printing completed.", "Print Status", MsgBox::Icon::Information);
    EXPECT_EQ(savedSheets().size(), 3u);
    EXPECT_EQ(office.runs(), 1);
    const QList<QByteArray> jobs = spooler.jobs();
    ASSERT_EQ(jobs.size(), 3);
    const QStringList printedFor = {"Red 5 ", "Blue 0 ", "Yellow 2 "};
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const QString copy = temporary_.filePath(QString("job%1.doc").arg(i));
        ASSERT_TRUE(writeWholeFile(copy, FakeOffice::renderedDocument(jobs[i])));
        auto printed = word_->addDocument(copy);
        ASSERT_NE(printed, nullptr) << word_->lastError().toStdString();
        EXPECT_EQ(*printed->bookmarkText("PlayerTeam") + *printed->bookmarkText("PlayerID"), printedFor[i]);
    }
}

// What a progress window says at each change of its value while it is shown, taken as the change is
// made: none is missed however late the event loop runs. At each, the operator tries to close the
// window and to leave it with Escape.
class ProgressChanges : public QObject {
public:
    ProgressChanges() { QCoreApplication::instance()->installEventFilter(this); }
    ~ProgressChanges() override { QCoreApplication::instance()->removeEventFilter(this); }

    QStringList shown;
    int closedByOperator = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* progress = qobject_cast<QProgressDialog*>(watched);
        if (event->type() == QEvent::Show && progress) {
            connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, this, &ProgressChanges::changed,
                    Qt::UniqueConnection);
        }
        return false;
    }

private:
    void changed()
    {
        auto* progress = qobject_cast<QProgressDialog*>(qobject_cast<QWidget*>(sender())->window());
        if (!progress->isVisible())
            return;
        shown << QString("%1 %2/%3").arg(progress->labelText()).arg(progress->value()).arg(progress->maximum());
        progress->close();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(progress, &escape);
        closedByOperator += progress->isVisible() ? 0 : 1;
    }
};

TEST_F(PrintedSheets, ShowTheirProgressWhileTheWindowsGoOn)
{
    FakeOffice office(temporary_.filePath("office"), 0.3);
    FakeSpooler spooler(temporary_.filePath("spooler"));
    const ProgressChanges progress;
    run(ScoreSheets::kActiveSlots);

    expectOnlyMessage("Printing completed.", "Print Status", MsgBox::Icon::Information);
    EXPECT_TRUE(progress.shown.contains("Printing score sheets... 2/6")) << progress.shown.join(", ").toStdString();
    EXPECT_EQ(progress.closedByOperator, 0) << "the operator cannot close it, nor leave it with Escape";
    for (const QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<const QProgressDialog*>(window) && window->isVisible()) << "the window closes with the run";
}

TEST_F(PrintedSheets, WithoutAPrinterSayWhyAndStaySaved)
{
    FakeOffice office(temporary_.filePath("office"), 0.3);
    FakeSpooler spooler(temporary_.filePath("spooler"));
    spooler.failNextJobs();
    run(ScoreSheets::kActiveSlots);
    ASSERT_TRUE(waitUntil([&office] { return !office.working(); }));
    EXPECT_LT(office.renderedCount(), 3) << "the office is stopped at the first copy the printer refused";

    expectOnlyMessage("Error occured during printing.\n\n"
                      "No printer is set up: choose a default printer in the system's printer settings.",
                      "Print Error", MsgBox::Icon::Exclamation);
    EXPECT_EQ(messages_.shown().front().buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(savedSheets().size(), 3u);
    EXPECT_TRUE(spooler.jobs().isEmpty());
}

}  // namespace
