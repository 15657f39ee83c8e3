/*
 * Exercises the main window's game menu through its named actions: saving and loading a game file,
 * clearing, committing scores to the member table, the score list's popup commands and the admin
 * window. The fixture loads the window, sets English texts and replaces the file dialog with a
 * chooser that records each request and answers with chosenPath_, while messages_ records every
 * message box. Most tests first run scoreAGame, which fills the global Players table and runs
 * AnalyseData then CalculateScores so the lists have rows. They then fire menu actions and compare
 * list rows, globals and database values. TearDown undoes the global hooks and clears Players so
 * no test sees another's game.
 */
#include "core/Databases.h"
#include "core/Globals.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "missions_members/DataControl.h"
#include "missions_members/Members.h"
#include "platform/FileDialog.h"
#include "platform/WordApplication.h"
#include "scoring/AdminData.h"
#include "scoring/BonusPoints.h"
#include "scoring/PlayerDetails.h"
#include "scoring/PlayerTable.h"
#include "shell/frmRx.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Builds the player code for a team and number, then maps it to that player's index in Players;
// the same index is used into a player's HitData.
int slotOf(int team, int number)
{
    return Player::slotOfCode(Player::MakePlayerCode(team, number));
}

// Hands back a reference into the global Players table, so whatever a test writes here is what the
// window scores next.
PlayerRecord& player(int team, int number)
{
    return Players[static_cast<std::size_t>(slotOf(team, number))];
}

// Snapshots each top-level row cell by cell so the lists can be compared before and after a save,
// load or failed load; child rows are not read.
std::vector<QStringList> rowsOf(const QTreeWidget* list)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells << list->topLevelItem(i)->text(column);
        rows.push_back(cells);
    }
    return rows;
}

class GameMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Message and label texts are compared as literal English strings below.
        StringTable::setLanguage(StringTable::Language::English);
        // Every test that writes game files puts them in this temporary folder.
        ASSERT_TRUE(files_.isValid());
        window_ = std::make_unique<frmRx>();
        // Menu actions are looked up on the loaded window, so loading has to succeed before any
        // test runs.
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
        // Each dialog request is kept for checks on mode, filter and proposed name; a cleared
        // chosenPath_ is how the cancel test answers a dialog.
        FileDialog::setChooser([this](const FileDialog::Request& request) {
            requests_.push_back(request);
            return chosenPath_;
        });
    }

    void TearDown() override
    {
        // Chooser, window, Word starter and Players are process-wide or outlive the test, so each
        // is reset here.
        FileDialog::setChooser(nullptr);
        window_.reset();
        WordApplication::setStarter(nullptr);
        ClearPlayerTable(Players);
    }

    // Fails when the action is absent or disabled; a fatal assertion here leaves only this helper,
    // and the test goes on.
    void trigger(const char* name)
    {
        QAction* action = window_->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }

    // Every mission gets the same primary points and respawn penalty; ScenariosRS is reopened and
    // the list refreshed so the new names can be chosen by index in the combo box.
    void addMissions(const QStringList& names)
    {
        RecordSet missions = ScenariosDB.openRecordSet("Table1");
        for (const QString& name : names) {
            ASSERT_TRUE(missions.AddNew());
            missions.setValue("MissionName", name);
            missions.setValue("PrimaryObjectivePointsA", 10);
            missions.setValue("RespawnPenalty", 2);
            ASSERT_TRUE(missions.Update());
        }
        ScenariosRS = ScenariosDB.openRecordSet("Table1");
        window_->RefreshMissionList();
    }

    // EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function that
    // returns a value; MoveLast reaches the added row to read its ContactID, and MembersRS is
    // reopened so the window sees the member.
    std::int32_t addMember(const QString& first, const QString& last, int totalDamage = 0)
    {
        RecordSet members = MembersDB.openRecordSet("Members");
        EXPECT_TRUE(members.AddNew());
        members.setValue("FirstName", first);
        members.setValue("LastName", last);
        members.setValue("TotalDamage", totalDamage);
        EXPECT_TRUE(members.Update());
        members.MoveLast();
        MembersRS = MembersDB.openRecordSet("Members");
        return members.value("ContactID").toInt();
    }

    // A new record set is opened on each call and the row is found by ContactID; a failed find is
    // reported but the field is read anyway.
    QVariant memberValue(std::int32_t id, const char* field)
    {
        RecordSet members = MembersDB.openRecordSet("Members");
        EXPECT_TRUE(members.FindFirst(QStringLiteral("ContactID = %1").arg(id)));
        return members.value(field);
    }

    // A scored game: Red 1 hit Blue 1 and Red 2, Blue 1 hit Red 1.
    void scoreAGame()
    {
        // A player's HitData holds what it took from each slot, so Blue 1 taking 100 from slot Red
        // 1 records Red 1 hitting Blue 1; Red 1 took 50 from Blue 1.
        PlayerRecord& red1 = player(1, 1);
        PlayerRecord& blue1 = player(2, 1);
        PlayerRecord& red2 = player(1, 2);
        for (PlayerRecord* p : {&red1, &blue1, &red2}) {
            p->Active = true;
            p->PrimaryDamage = 25;
            p->ShotCount = 10;
            p->RunCounter = 15;
        }
        blue1.HitData[static_cast<std::size_t>(slotOf(1, 1))] = 100;
        red2.HitData[static_cast<std::size_t>(slotOf(1, 1))] = 20;
        red1.HitData[static_cast<std::size_t>(slotOf(2, 1))] = 50;
        red1.HealCount = 2;
        red1.DeathCount = 3;
        red1.RespawnCount = 1;
        red1.AmmoAddCount = 1;
        red1.DallasID = "EFCDAB8967452301";
        blue1.BonusPoints = -7;
        blue1.StunCount = 2;
        ScoreBuffer.fill(0);
        ScoreBuffer[4] = 0x1F;  // a record that names no slot, only to date the game
        // Analysis runs before scoring, and scoring fills the score and team lists the tests
        // compare.
        window_->AnalyseData();
        window_->CalculateScores();
    }

    // Right-clicks the score-list row of the slot and picks `command` from the popup menu.
    void chooseFromPopup(int slot, const char* command)
    {
        // Finds the row by its player label in column 1, alone or followed by a colon and member
        // name; if several match, the last one wins.
        QTreeWidget* list = window_->scoreDisplay();
        const QString label = Player::playerLabel(Player::codeOfSlot(slot), TeamNames);
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString text = list->topLevelItem(i)->text(1).simplified();
            if (text == label || text.startsWith(label + ":"))
                row = list->topLevelItem(i);
        }
        ASSERT_NE(row, nullptr) << label.toStdString();
        list->setCurrentItem(row);
        QAction* action = window_->findChild<QAction*>(QLatin1String(command));
        ASSERT_TRUE(action->isEnabled());
        bool chosen = false;
        // Hides the popup and triggers the action in place of a user's click; chosen shows that
        // the popup really opened.
        whenPopupShows([action, &chosen](QMenu& menu) {
            menu.hide();
            action->trigger();
            chosen = true;
        });
        // Emitting the signal at the row's centre opens the popup as a right-click on that row
        // would.
        emit list->customContextMenuRequested(list->visualItemRect(row).center());
        EXPECT_TRUE(chosen);
    }

    // Records shown message boxes and answers queued ones in order.
    MessageRecorder messages_;
    QTemporaryDir files_;
    std::unique_ptr<frmRx> window_;
    QString chosenPath_;
    // Grows with every dialog a test opens; never cleared within a test.
    std::vector<FileDialog::Request> requests_;
};

TEST_F(GameMenuTest, SavedGameLoadsBackWithTheSameListsRanksHitsAndResults)
{
    addMissions({"Alpha", "Bravo"});
    window_->activeMission()->setCurrentIndex(2);  // Alpha
    // Mission results are kept for teams 1 to 3; the loop below checks all three come back.
    MissionResults[1] = {"Red", true, false};
    MissionResults[2] = {"Blue", false, true};
    MissionResults[3] = {"Yellow", false, false};
    scoreAGame();
    const auto scoreRows = rowsOf(window_->scoreDisplay());
    const auto teamRows = rowsOf(window_->teamScores());
    ASSERT_EQ(scoreRows.size(), 3U);
    // Taken before the save, so what is compared after loading is the game as scored.
    const auto savedPlayers = std::make_unique<PlayerTable>(Players);
    const auto savedResults = MissionResults;
    const QString gameDate = window_->gameDate();

    chosenPath_ = files_.filePath("game.xml");
    // One save dialog with the XML filter, and no message when it succeeds.
    trigger("mnuSaveScores");
    ASSERT_EQ(requests_.size(), 1U);
    EXPECT_EQ(requests_[0].mode, FileDialog::Mode::Save);
    EXPECT_EQ(requests_[0].filter, "XML Files (*.xml)|*.xml");
    EXPECT_TRUE(messages_.shown().empty());

    // Another game and another mission choice in between.
    messages_.queueAnswer(MsgBox::Answer::Ok);
    trigger("mnuClearScores");
    // Mission choice and results are changed so only the load can bring the saved ones back.
    window_->activeMission()->setCurrentIndex(0);
    MissionResults[1] = {"Blue", false, false};
    MissionResults[2] = {"Red", true, true};

    trigger("mnuLoadScores");
    EXPECT_EQ(requests_.back().mode, FileDialog::Mode::Open);
    EXPECT_TRUE(window_->scoresLoaded());
    EXPECT_EQ(window_->activeMission()->currentText(), "Alpha");
    EXPECT_EQ(window_->gameDate(), gameDate);
    EXPECT_EQ(rowsOf(window_->scoreDisplay()), scoreRows);
    EXPECT_EQ(rowsOf(window_->teamScores()), teamRows);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(MissionResults[k].TeamName, savedResults[k].TeamName);
        EXPECT_EQ(MissionResults[k].PrimaryCompleted, savedResults[k].PrimaryCompleted);
        EXPECT_EQ(MissionResults[k].SecondaryCompleted, savedResults[k].SecondaryCompleted);
    }
    // Every slot from 1 to kPlayerSlots must match, inactive ones included.
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        ASSERT_EQ(Players[i].Active, (*savedPlayers)[i].Active) << slot;
        ASSERT_EQ(Players[i].HitData, (*savedPlayers)[i].HitData) << slot;
        ASSERT_EQ(Players[i].Rank, (*savedPlayers)[i].Rank) << slot;
        ASSERT_EQ(Players[i].Soldiering, (*savedPlayers)[i].Soldiering) << slot;
    }
}

TEST_F(GameMenuTest, LoadPicksTheMissionByItsText)
{
    // Each case rewrites the same file and loads it; the mission name is matched exactly and by
    // case, so "alpha" finds nothing and the selection lands on the last entry, Bravo.
    addMissions({"Alpha", "Bravo"});
    const struct {
        const char* header;
        const char* selected;
    } cases[] = {
        {"<MissionName>Free For All</MissionName>", "Free For All"},
        {"", "None"},
        {"<MissionName>alpha</MissionName>", "Bravo"},  // no exact match: the last entry
        {"<MissionName>Alpha</MissionName>", "Alpha"},
    };
    chosenPath_ = files_.filePath("game.xml");
    for (const auto& c : cases) {
        ASSERT_TRUE(writeWholeFile(chosenPath_, QByteArray("<GameData><GameHeader>") + c.header + "</GameHeader></GameData>"));
        trigger("mnuLoadScores");
        EXPECT_EQ(window_->activeMission()->currentText(), c.selected) << c.header;
        EXPECT_TRUE(window_->scoresLoaded());
        // Headers here carry no GameDate, and each load shows "N/A" for it.
        EXPECT_EQ(window_->gameDate(), "N/A");
    }
    EXPECT_TRUE(messages_.shown().empty());
}

// A game that loads, after `prologue`.
QByteArray gameAfter(const QByteArray& prologue, const char* missionName = "Free For All")
{
    return prologue + "<GameData><GameHeader><MissionName>" + missionName
           + "</MissionName></GameHeader><PlayerData/></GameData>";
}

TEST_F(GameMenuTest, FileThatIsNoGameIsRejectedAndTheGameOnScreenStays)
{
    // The game on screen before each bad file; after every rejection it must be unchanged down to
    // mission, result, rows and slots.
    addMissions({"Alpha"});
    window_->activeMission()->setCurrentIndex(2);  // Alpha
    MissionResults[1] = {"Yellow", true, true};
    scoreAGame();
    const auto rows = rowsOf(window_->scoreDisplay());
    const auto teamRows = rowsOf(window_->teamScores());
    const auto players = std::make_unique<PlayerTable>(Players);
    const QString gameDate = window_->gameDate();
    // One entity of a thousand characters, named two hundred times: 200 KB from a file of 3 KB.
    const QByteArray wideEntity = "<!DOCTYPE GameData [<!ENTITY w \"" + QByteArray(1000, 'w') + "\">]>";
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"cut short", "<GameData><GameHeader>"},
        {"no header", "<GameData><PlayerData/></GameData>"},
        {"slot 225", "<GameData><GameHeader/><PlayerData><Player><Index>225</Index></Player></PlayerData></GameData>"},
        {"count that is no number",
         "<GameData><GameHeader/><PlayerData><Player><Index>3</Index><ShotCount>x</ShotCount></Player>"
         "</PlayerData></GameData>"},
        {"bare ampersand",
         "<GameData><GameHeader><MissionName>None</MissionName><GameDate>a & b</GameDate></GameHeader></GameData>"},
        // Games but for a document type declaration, which the program never writes.
        {"wide entity named many times", gameAfter(wideEntity, QByteArray("&w;").repeated(200).constData())},
        {"declaration alone", gameAfter("<!DOCTYPE GameData>")},
        {"internal subset", gameAfter("<!DOCTYPE GameData [<!ELEMENT GameData ANY><!ENTITY m \"Alpha\">]>", "&m;")},
        {"declaration after a comment", gameAfter("<!-- saved by hand -->\r\n<!DOCTYPE GameData>")},
        {"outside declaration after the XML declaration",
         gameAfter("<?xml version=\"1.0\"?><!DOCTYPE GameData SYSTEM \"game.dtd\">")},
    };
    // Covered: empty, truncated, headerless, slot 225, non-numeric count, bare ampersand, and
    // files that are valid games except for a document type declaration.
    chosenPath_ = files_.filePath("broken.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(chosenPath_, c.content));
        messages_.clear();
        trigger("mnuLoadScores");
        // Exactly one message per bad file, with the same text, title and icon whatever the cause.
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text, "Unable to open Game file.");
        EXPECT_EQ(messages_.shown()[0].title, "Game File Error");
        EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
        EXPECT_TRUE(window_->scoresLoaded());
        EXPECT_EQ(window_->gameDate(), gameDate);
        EXPECT_EQ(window_->activeMission()->currentText(), "Alpha");
        EXPECT_EQ(MissionResults[1].TeamName, "Yellow");
        EXPECT_EQ(rowsOf(window_->scoreDisplay()), rows);
        EXPECT_EQ(rowsOf(window_->teamScores()), teamRows);
        for (int slot = 1; slot <= kPlayerSlots; ++slot) {
            const auto i = static_cast<std::size_t>(slot);
            ASSERT_EQ(Players[i].Active, (*players)[i].Active) << slot;
            ASSERT_EQ(Players[i].HitData, (*players)[i].HitData) << slot;
        }
    }
    // A file that is not there is rejected the same way.
    chosenPath_ = files_.filePath("absent.xml");
    messages_.clear();
    trigger("mnuLoadScores");
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Unable to open Game file."});
    EXPECT_EQ(rowsOf(window_->scoreDisplay()), rows);

    // The same game without a declaration loads.
    ASSERT_TRUE(writeWholeFile(chosenPath_ = files_.filePath("game.xml"), gameAfter("<!-- saved by hand -->\r\n")));
    messages_.clear();
    trigger("mnuLoadScores");
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(window_->activeMission()->currentText(), "Free For All");
    EXPECT_TRUE(rowsOf(window_->scoreDisplay()).empty());
}

TEST_F(GameMenuTest, SaveAddsTheXmlExtensionOnlyWhenNoneWasTyped)
{
    // Extension rule: ".xml" is added only when the file name itself has no suffix; the dot in
    // "my.games" belongs to the folder and does not count.
    scoreAGame();
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"game", "game.xml"},
        {"game.xml", "game.xml"},
        {"friday.game", "friday.game"},
        {"my.games/final", "my.games/final.xml"},
    };
    // The folder has to exist for the last case to be saved into it.
    ASSERT_TRUE(QDir(files_.path()).mkdir("my.games"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        chosenPath_ = files_.filePath(c.typed);
        trigger("mnuSaveScores");
        EXPECT_TRUE(messages_.shown().empty());
        EXPECT_TRUE(readWholeFile(files_.filePath(c.saved)).startsWith("<GameData><GameHeader>"));
    }
    // Nothing was written under the typed names that already had a suffix or needed one.
    EXPECT_FALSE(QFile::exists(files_.filePath("game")));
    EXPECT_FALSE(QFile::exists(files_.filePath("friday.game.xml")));
}

TEST_F(GameMenuTest, SaveProposesTheGameFileChosenLastAndLoadStartsWithNoName)
{
    // Trace: a first save proposes nothing; a cancelled save proposes first.xml; a load proposes
    // nothing but remembers first.xml once opened; the next save proposes it; a cancelled load
    // forgets it, so the last save proposes nothing.
    scoreAGame();
    const QString first = files_.filePath("first.xml");
    const struct {
        const char* menuEntry;
        QString answer;
        QString proposed;
    } steps[] = {
        {"mnuSaveScores", first, QString()}, {"mnuSaveScores", QString(), first}, {"mnuLoadScores", first, QString()},
        {"mnuSaveScores", QString(), first}, {"mnuLoadScores", QString(), QString()}, {"mnuSaveScores", QString(), QString()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.menuEntry) + " after " + std::to_string(requests_.size()) + " dialogs");
        chosenPath_ = step.answer;
        trigger(step.menuEntry);
        EXPECT_EQ(requests_.back().fileName, step.proposed);
    }
    // One dialog per step, cancelled ones included.
    EXPECT_EQ(requests_.size(), std::size(steps));
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(GameMenuTest, CancelledFileDialogsChangeNothing)
{
    // A cancelled load and a cancelled save both leave the game, its rows and the loaded mark
    // alone and show no message.
    scoreAGame();
    const auto rows = rowsOf(window_->scoreDisplay());
    chosenPath_.clear();
    trigger("mnuLoadScores");
    trigger("mnuSaveScores");
    EXPECT_EQ(requests_.size(), 2U);
    EXPECT_TRUE(window_->scoresLoaded());
    EXPECT_EQ(rowsOf(window_->scoreDisplay()), rows);
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(GameMenuTest, FailedSaveIsReportedAndTheProgramGoesOn)
{
    scoreAGame();
    const QString oldGame = files_.filePath("old.xml");
    ASSERT_TRUE(writeWholeFile(oldGame, "<GameData>old</GameData>"));
    // A path below an existing file cannot be created, so the save fails.
    chosenPath_ = oldGame + "/game.xml";  // below a file, not a folder
    trigger("mnuSaveScores");
    ASSERT_EQ(messages_.shown().size(), 1U);
    // The text only has to start with the fixed sentence; the cause follows it.
    EXPECT_TRUE(messages_.shown()[0].text.startsWith("Unable to save Game file."));
    EXPECT_EQ(messages_.shown()[0].title, "Game File Error");
    // The failed save leaves the file that is in the way untouched.
    EXPECT_EQ(readWholeFile(oldGame), "<GameData>old</GameData>");
    EXPECT_TRUE(window_->scoresLoaded());

    // Saving to a writable path afterwards works and adds no message, so the failure left the
    // program usable.
    chosenPath_ = oldGame;
    trigger("mnuSaveScores");
    EXPECT_EQ(messages_.shown().size(), 1U);
    EXPECT_TRUE(readWholeFile(oldGame).contains("<PlayerData><Player>"));
}

TEST_F(GameMenuTest, SaveOnADiskThatFillsPartWayNamesTheCause)
{
    scoreAGame();
    // Sixty active slots make the file larger than 32 KB, enough to outgrow the space left below.
    for (int slot = 1; slot <= 60; ++slot)
        Players[static_cast<std::size_t>(slot)].Active = true;
    chosenPath_ = files_.filePath("game.xml");
    trigger("mnuSaveScores");
    ASSERT_TRUE(messages_.shown().empty());
    const qint64 gameBytes = QFileInfo(chosenPath_).size();
    ASSERT_GT(gameBytes, 32 * 1024);

    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    // The small disk keeps 8 KB less than the game needs, so writing fails partway through rather
    // than at opening.
    ASSERT_TRUE(disk.fillLeaving(gameBytes - 8 * 1024));
    chosenPath_ = disk.filePath("game.xml");
    trigger("mnuSaveScores");
    ASSERT_EQ(messages_.shown().size(), 1U);
    const QString text = messages_.shown()[0].text;
    // Format traced: fixed sentence, blank line, the chosen path, a colon and space, then the
    // system's cause.
    EXPECT_TRUE(text.startsWith("Unable to save Game file.\n\n" + chosenPath_ + ": ")) << text.toStdString();
    EXPECT_TRUE(text.contains("No space left on device")) << text.toStdString();
    EXPECT_EQ(messages_.shown()[0].title, "Game File Error");
    // Only the filler is left, so no partial game file stays on the small disk; Hidden is needed
    // because its name starts with a dot.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".filler"});
    EXPECT_TRUE(window_->scoresLoaded());
}

TEST_F(GameMenuTest, CommitTellsWhetherScoresWereCommittedBefore)
{
    scoreAGame();
    const auto ann = addMember("Ann", "Lee", 100);
    player(1, 1).MemberIndex = ann;
    // No member has this ContactID, so committing reports it and still commits the others.
    player(2, 1).MemberIndex = 999;  // gone from the member table
    const std::int32_t dealt = player(1, 1).TotalDamage;

    trigger("mnuCommitGame");
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Could not locate specified Member in database!",
                                                       "Scores have been committed to the Database"}));
    EXPECT_EQ(messages_.shown().back().title, "Update Success");
    EXPECT_EQ(messages_.shown().back().icon, MsgBox::Icon::Information);
    EXPECT_EQ(memberValue(ann, "TotalGamesPlayed").toInt(), 1);
    // Ann's total grows by Red 1's dealt damage: 100 plus dealt.
    EXPECT_EQ(memberValue(ann, "TotalDamage").toInt(), 100 + dealt);

    messages_.clear();
    // A second commit says some scores were already committed and does not count the game again
    // for Ann.
    trigger("mnuCommitGame");
    EXPECT_EQ(messages_.texts().back(), "Some Scores have already been committed to the Database. Uncommited "
                                        "scores are now committed.");
    EXPECT_EQ(memberValue(ann, "TotalGamesPlayed").toInt(), 1);

    // The mark travels with the game file.
    chosenPath_ = files_.filePath("committed.xml");
    trigger("mnuSaveScores");
    trigger("mnuLoadScores");
    EXPECT_TRUE(player(1, 1).Committed);
}

TEST_F(GameMenuTest, CommitStopsAtADatabaseError)
{
    scoreAGame();
    // Ann's total damage sits at the largest 32-bit value, so adding Red 1's positive damage
    // overflows the field.
    const auto full = addMember("Max", "Full", 2147483647);
    player(1, 1).MemberIndex = full;
    ASSERT_GT(player(1, 1).TotalDamage, 0);

    trigger("mnuCommitGame");
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text,
              "Error occured while saving data to Database\n\nNumeric field overflow in field 'TotalDamage'.");
    EXPECT_EQ(messages_.shown()[0].title, "Database Error");
    // The error offers Ok and Cancel; here the player is not marked committed and the games played
    // count stays 0.
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_FALSE(player(1, 1).Committed);
    EXPECT_EQ(memberValue(full, "TotalGamesPlayed").toInt(), 0);
}

TEST_F(GameMenuTest, BonusPointsReachTheSoldieringColumnAfterThePopupCloses)
{
    scoreAGame();
    const std::int32_t before = player(1, 2).Soldiering;
    whenModalShows<BonusPoints>([](BonusPoints& dialog) {
        // The entry opens at " 0" for a player with no bonus; typing 3.5 ends as 4 points, and
        // Soldiering grows by the same 4.
        EXPECT_EQ(dialog.entry()->text(), " 0");
        dialog.entry()->setText("3.5");
        dialog.findChild<QPushButton*>("OK")->click();
    });
    chooseFromPopup(slotOf(1, 2), "mnuBonusPoints");
    EXPECT_EQ(player(1, 2).BonusPoints, 4);
    EXPECT_EQ(player(1, 2).Soldiering, before + 4);
}

TEST_F(GameMenuTest, AssignAndUnassignMemberChangeTheSlotsMember)
{
    scoreAGame();
    const auto ann = addMember("Ann", "Lee");
    whenModalShows<Members>([](Members& editor) {
        // A slot with no member opens the editor at index 0; closing without OK leaves the slot
        // unassigned.
        EXPECT_EQ(editor.StartIndex, 0);
        editor.close();  // nothing chosen
    });
    chooseFromPopup(slotOf(1, 2), "mnuAssignMember");
    EXPECT_EQ(player(1, 2).MemberIndex, 0);

    // OK assigns the editor's current row, which the test expects to be Ann.
    whenModalShows<Members>([](Members& editor) { editor.findChild<QPushButton*>("OK")->click(); });
    chooseFromPopup(slotOf(1, 2), "mnuAssignMember");
    EXPECT_EQ(player(1, 2).MemberIndex, ann);

    // Unassigning goes back to 0 without any message.
    chooseFromPopup(slotOf(1, 2), "mnuUnassignMember");
    EXPECT_EQ(player(1, 2).MemberIndex, 0);
    EXPECT_TRUE(messages_.shown().empty());
}

// The editor works on a connection of its own; what it stores must not wait for a restart.
TEST_F(GameMenuTest, MembersAddedRenamedOrGivenAButtonInTheEditorAreFoundAtOnce)
{
    scoreAGame();
    // Red 1 is Ann's; Blue 1 carries a button ID no member has yet.
    player(1, 1).MemberIndex = addMember("Ann", "Lee");
    player(2, 1).DallasID = "0123456789ABCDEF";
    window_->CalculateScores();

    // A new member made and confirmed in the editor is assigned to Red 2 at once.
    whenModalShows<Members>([](Members& editor) {
        editor.findChild<QPushButton*>("NewMember")->click();
        editor.findChild<QLineEdit*>("FirstNameEntry")->setText("Zoe");
        editor.findChild<QLineEdit*>("LastNameEntry")->setText("Park");
        editor.findChild<QPushButton*>("OK")->click();
    });
    chooseFromPopup(slotOf(1, 2), "mnuAssignMember");
    EXPECT_NE(player(1, 2).MemberIndex, 0);

    whenModalShows<Members>([](Members& editor) {
        // Ann is renamed, then a new member takes Blue 1's button ID and is named Bo Best; closing
        // stores both without an assignment.
        editor.findChild<QLineEdit*>("FirstNameEntry")->setText("Anna");  // Ann, the first row
        editor.findChild<QPushButton*>("NewMember")->click();
        RecordSet& rows = editor.dataControl()->Recordset();  // the new row takes the button, as Change does
        ASSERT_TRUE(rows.Edit());
        ASSERT_TRUE(rows.setValue("DallasID", "0123456789ABCDEF"));
        ASSERT_TRUE(rows.Update());
        editor.findChild<QLineEdit*>("FirstNameEntry")->setText("Bo");
        editor.findChild<QLineEdit*>("LastNameEntry")->setText("Best");
        editor.close();
    });
    trigger("mnuManageMembers");
    // Recalculation must find the rename, the new member and the button match without reopening
    // the window.
    window_->CalculateScores();

    QStringList players;
    for (const QStringList& row : rowsOf(window_->scoreDisplay()))
        players << row[1].simplified();
    const auto named = [](int team, int number, const char* name) {
        return Player::playerLabel(Player::MakePlayerCode(team, number), TeamNames) + ": " + name;
    };
    EXPECT_TRUE(players.contains(named(1, 1, "Anna Lee"))) << players.join(" | ").toStdString();
    EXPECT_TRUE(players.contains(named(1, 2, "Zoe Park"))) << players.join(" | ").toStdString();
    EXPECT_TRUE(players.contains(named(2, 1, "Bo Best"))) << players.join(" | ").toStdString();
    // The streamed text is only built when the check fails, so front() is not read on an empty
    // list.
    EXPECT_TRUE(messages_.shown().empty()) << messages_.shown().front().text.toStdString();
}

TEST_F(GameMenuTest, DetailedScoresNameTheMembersWhoHitThePlayer)
{
    scoreAGame();
    // Blue 1 gets a member so its line in Red 1's details carries the name.
    player(2, 1).MemberIndex = addMember("Ann", "Lee");
    window_->CalculateScores();
    QStringList taken;
    whenModalShows<PlayerDetails>([&taken](PlayerDetails& details) {
        for (int i = 0; i < details.whoHitYou()->count(); ++i)
            taken << details.whoHitYou()->item(i)->text();
        details.findChild<QPushButton*>("OKButton")->click();
    });
    chooseFromPopup(slotOf(1, 1), "mnuShowDetailed");
    // Red 1 took 50 from Blue 1, shown with Blue 1's member in brackets.
    EXPECT_EQ(taken, QStringList{"Blue 1:  50  (Ann Lee)"});
}

TEST_F(GameMenuTest, AdminDataListsEverySlot)
{
    scoreAGame();
    int rows = 0;
    QString red1;
    whenModalShows<AdminData>([&](AdminData& window) {
        rows = window.list()->topLevelItemCount();
        // Row i holds slot i + 1, so Red 1 is read at its slot minus one.
        red1 = window.list()->topLevelItem(slotOf(1, 1) - 1)->text(1);
        window.findChild<QPushButton*>("Command1")->click();
    });
    trigger("mnuAdminData");
    EXPECT_EQ(rows, kPlayerSlots);
    // RunCounter 15 is shown as 0 hours and 15 minutes.
    EXPECT_EQ(red1, " 0H  15M");
}

}  // namespace
