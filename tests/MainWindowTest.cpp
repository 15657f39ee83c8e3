#include "shell/DataFolder.h"
#include "core/Databases.h"
#include "core/Globals.h"
#include "core/StringTable.h"
#include "shell/frmRx.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

const QString kResolutionWarning =
    QStringLiteral("This program works best with a screen resolution of at least 1024 x 768.");

QAction* action(const frmRx& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

// Everything a start-up showed, but the resolution warning (the test screen is small).
std::vector<QString> startUpMessages(const MessageRecorder& messages)
{
    std::vector<QString> texts;
    for (const QString& text : messages.texts()) {
        if (text != kResolutionWarning)
            texts.push_back(text);
    }
    return texts;
}

class MainWindowTest : public testing::Test {
protected:
    void TearDown() override
    {
        window_.reset();
        WordApplication::setStarter(nullptr);
        StringTable::setLanguage(StringTable::Language::English);
    }

    bool startWindow()
    {
        window_ = std::make_unique<frmRx>();
        return window_->Form_Load();
    }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(MainWindowTest, FirstStartCreatesTheDataFolderAndCopiesTheDefaults)
{
    ASSERT_TRUE(startWindow());
    const QString folder = testDataFolder();
    const QString shown = QDir::toNativeSeparators(folder) + QLatin1Char('.');
    EXPECT_EQ(startUpMessages(messages_),
              (std::vector<QString>{"User Scenario database not found, creating new database in " + shown,
                                    "User Member database not found, creating new database in " + shown,
                                    "User Score Card template not found, creating new template in " + shown}));
    for (const auto& request : messages_.shown()) {
        if (request.text != kResolutionWarning) {
            EXPECT_EQ(request.title, "Database status");
            EXPECT_EQ(request.icon, MsgBox::Icon::Information);
        }
    }
    for (const char* file : {"scenarios.mdb", "members.mdb", "score_card.doc", "brisquale.ini"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + file)) << file;
    EXPECT_EQ(DataPath, folder);
    EXPECT_TRUE(ScenariosDB.isOpen());
    EXPECT_TRUE(MembersDB.isOpen());
}

// A new account has no ~/.local/share yet: start-up makes every missing level of the data folder.
TEST_F(MainWindowTest, FirstStartCreatesEveryMissingParentOfTheDataFolder)
{
    QTemporaryDir account;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    struct Scenario {
        const char* name;
        QByteArray home;
        QByteArray dataHome;  // empty: unset
        QString expectedFolder;
    };
    const Scenario scenarios[] = {
        {"data home two levels below a missing folder", savedHome, account.path().toLocal8Bit() + "/new/share",
         account.path() + "/new/share/Korvane/Brisquale"},
        {"only HOME, a fresh empty folder", account.path().toLocal8Bit() + "/home", {},
         account.path() + "/home/.local/share/Korvane/Brisquale"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        qputenv("HOME", scenario.home);
        if (scenario.dataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", scenario.dataHome);
        QDir().mkpath(QString::fromLocal8Bit(scenario.home));
        messages_.clear();

        EXPECT_TRUE(startWindow());
        EXPECT_EQ(DataPath, scenario.expectedFolder);
        for (const char* file : {"scenarios.mdb", "members.mdb", "score_card.doc", "brisquale.ini"})
            EXPECT_TRUE(QFileInfo::exists(scenario.expectedFolder + "/" + file)) << file;
        EXPECT_EQ(startUpMessages(messages_).size(), 3U);
        window_.reset();
    }
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST_F(MainWindowTest, LaterStartCopiesOnlyWhatIsMissing)
{
    ASSERT_TRUE(startWindow());
    window_.reset();
    const QString folder = testDataFolder();
    QFile settings(folder + "/brisquale.ini");
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("[comm]\r\ncommport= 5\r\n");
    settings.close();
    ASSERT_TRUE(QFile::remove(folder + "/members.mdb"));
    messages_.clear();

    ASSERT_TRUE(startWindow());
    EXPECT_EQ(startUpMessages(messages_),
              (std::vector<QString>{"User Member database not found, creating new database in "
                                    + QDir::toNativeSeparators(folder) + "."}));
    EXPECT_TRUE(QFileInfo::exists(folder + "/members.mdb"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("commport= 5"));
}

TEST_F(MainWindowTest, UnopenableDatabaseStopsStartUpNamingTheFile)
{
    const QString folder = testDataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile broken(folder + "/members.mdb");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no database at all, just some text that is long enough to look like a header......");
    broken.close();

    EXPECT_FALSE(startWindow());
    const auto texts = startUpMessages(messages_);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.back().contains("members.mdb")) << texts.back().toStdString();
    EXPECT_EQ(messages_.shown().back().icon, MsgBox::Icon::Critical);
}

TEST_F(MainWindowTest, MissingDefaultFileStopsTheDataFolderSetUp)
{
    QTemporaryDir programFolder;
    QTemporaryDir appData;
    QFile::copy(Folders::programFolder() + "/scenarios_default.mdb", programFolder.path() + "/scenarios_default.mdb");
    const auto failure = DataFolder::setUp(appData.path(), programFolder.path());
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains("members_default.mdb")) << failure->toStdString();
    EXPECT_TRUE(QFileInfo::exists(appData.path() + "/Korvane/Brisquale/scenarios.mdb"));
    EXPECT_EQ(messages_.texts().size(), 2U);
}

const char* const kDefaultNames[] = {"scenarios_default.mdb", "members_default.mdb", "score_card_default.doc",
                                      "brisquale.ini"};

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The program's default files in a folder of their own, read-only as an installed program's are.
bool copyDefaultsInto(const QString& folder)
{
    for (const char* name : kDefaultNames) {
        const QString copy = folder + "/" + name;
        if (!QFile::copy(Folders::programFolder() + "/" + name, copy)
            || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
            return false;
    }
    return true;
}

TEST_F(MainWindowTest, CopiesOfReadOnlyDefaultsAreWholeAndWritable)
{
    QTemporaryDir programFolder;
    QTemporaryDir appData;
    ASSERT_TRUE(copyDefaultsInto(programFolder.path()));
    ASSERT_EQ(DataFolder::setUp(appData.path(), programFolder.path()), std::nullopt);

    const QString dataFolder = Folders::dataFolderUnder(appData.path());
    EXPECT_EQ(filesIn(dataFolder), (QStringList{"brisquale.ini", "members.mdb", "scenarios.mdb", "score_card.doc"}));
    for (const auto& [copy, original] : {std::pair{"scenarios.mdb", "scenarios_default.mdb"},
                                         {"members.mdb", "members_default.mdb"},
                                         {"score_card.doc", "score_card_default.doc"},
                                         {"brisquale.ini", "brisquale.ini"}}) {
        const QString path = dataFolder + "/" + copy;
        EXPECT_EQ(readWholeFile(path), readWholeFile(programFolder.filePath(original))) << copy;
        EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::WriteOwner) << copy;
    }
}

// A first start whose data folder lies on a disk that refuses it in one way, or whose default file
// cannot be read: start-up stops, naming the cause after what failed.
struct RefusedFirstStartCase {
    const char* name;
    bool (*refuse)(SmallDisk& disk, const QString& scenariosDefault);
    bool foldersThere;       // the data folder was made before the disk refused
    bool accessRulesApply;
    const char* cause;
};

void PrintTo(const RefusedFirstStartCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class RefusedFirstStart : public MainWindowTest, public testing::WithParamInterface<RefusedFirstStartCase> {};

TEST_P(RefusedFirstStart, NamesTheCauseAndLeavesNoPartOfAFile)
{
    const RefusedFirstStartCase& refused = GetParam();
    SmallDisk disk(1 << 20);
    ASSERT_TRUE(disk.isValid());
    QTemporaryDir programFolder;
    ASSERT_TRUE(copyDefaultsInto(programFolder.path()));
    const QString scenariosDefault = programFolder.filePath("scenarios_default.mdb");
    const QString dataFolder = Folders::dataFolderUnder(disk.path());
    if (refused.foldersThere) {
        ASSERT_TRUE(QDir().mkpath(dataFolder));
    }
    ASSERT_TRUE(refused.refuse(disk, scenariosDefault));

    std::optional<QString> failure;
    {
        std::optional<FileAccessRulesApply> rules;
        if (refused.accessRulesApply)
            rules.emplace();
        failure = DataFolder::setUp(disk.path(), programFolder.path());
    }
    const QString failed =
        refused.foldersThere
            ? QString("The default file %1 could not be copied to %2.").arg(scenariosDefault, dataFolder + "/scenarios.mdb")
            : QString("The folder %1 could not be created.").arg(disk.filePath("Korvane"));
    EXPECT_EQ(failure, failed + "\n\n" + refused.cause);
    EXPECT_EQ(filesIn(dataFolder), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedFirstStart,
    testing::Values(
        RefusedFirstStartCase{"FullDisk", [](SmallDisk& disk, const QString&) { return disk.fillLeaving(0); }, true,
                              false, "No space left on device"},
        RefusedFirstStartCase{"ReadOnlyDisk", [](SmallDisk& disk, const QString&) { return disk.makeReadOnly(); },
                              true, false, "Read-only file system"},
        RefusedFirstStartCase{"ReadOnlyDiskWithoutTheFolder",
                              [](SmallDisk& disk, const QString&) { return disk.makeReadOnly(); }, false, false,
                              "Read-only file system"},
        RefusedFirstStartCase{"UnreadableDefault",
                              [](SmallDisk&, const QString& file) { return QFile::setPermissions(file, {}); }, true,
                              true, "Permission denied"},
        // Reading its first page fails, as a bad sector's does.
        RefusedFirstStartCase{"DefaultThatFailsWhileRead",
                              [](SmallDisk&, const QString& file) {
                                  return QFile::remove(file) && QFile::link("/proc/self/mem", file);
                              },
                              true, false, "Input/output error"}),
    [](const testing::TestParamInfo<RefusedFirstStartCase>& info) { return std::string(info.param.name); });

// A first start killed while it copies a default file; the next start leaves no part of the copy.
TEST_F(MainWindowTest, FirstStartKilledWhileCopyingLeavesNothingBehind)
{
    QTemporaryDir appData;
    const QString dataFolder = Folders::dataFolderUnder(appData.path());
    // The program notes its temporary files in the data folder from its start on.
    AtomicFile::keepLeftoverListIn(dataFolder);
    stopPartWayThroughWrite([&appData] { DataFolder::setUp(appData.path(), Folders::programFolder()); }, 4096);
    AtomicFile::finishLeftovers();
    AtomicFile::keepLeftoverListIn({});
    EXPECT_EQ(filesIn(dataFolder), QStringList());
}

TEST_F(MainWindowTest, WordThatCannotStartDisablesPrinting)
{
    WordApplication::setStarter([] { return std::unique_ptr<WordApplication>(); });
    ASSERT_TRUE(startWindow());
    const auto& last = messages_.shown().back();
    EXPECT_EQ(last.text, "Could not start Microsoft Word - score printing is disabled.");
    EXPECT_EQ(last.title, "Microsoft Word Error");
    EXPECT_EQ(last.icon, MsgBox::Icon::Exclamation);
    EXPECT_FALSE(action(*window_, "mnuPrintScores")->isEnabled());
    EXPECT_EQ(window_->wordApp(), nullptr);
    EXPECT_TRUE(action(*window_, "mnuAbout")->isEnabled());
}

TEST_F(MainWindowTest, StartsWithEnglishCaptionsAndEmptyLists)
{
    StringTable::setLanguage(StringTable::Language::English);
    ASSERT_TRUE(startWindow());
    EXPECT_EQ(window_->windowTitle(), "Brisquale 3 by Korvane");
    EXPECT_EQ(window_->findChild<QMenu*>("mnuFile")->title(), "Games");
    EXPECT_EQ(action(*window_, "mnuLoadScores")->text(), "Load Game");
    EXPECT_EQ(action(*window_, "mnuCommitGame")->text(), "C&ommit Game to Database");
    EXPECT_EQ(window_->findChild<QMenu*>("mnuMembers")->title(), "M&embers");
    EXPECT_EQ(window_->scoreDisplay()->headerItem()->text(0), "Rank");
    EXPECT_EQ(window_->scoreDisplay()->headerItem()->text(8), "Ammo Adds");
    EXPECT_EQ(window_->teamScores()->headerItem()->text(1), "Team");
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 0);
    EXPECT_EQ(window_->teamScores()->topLevelItemCount(), 0);
    EXPECT_FALSE(action(*window_, "mnuMissionResults")->isEnabled());
    EXPECT_EQ(TeamNames[1], "Red");
    EXPECT_EQ(MissionResults[3].TeamName, "Yellow");
    const auto popup = window_->findChild<QMenu*>("mnuPopup")->actions();
    ASSERT_EQ(popup.size(), 6);
    EXPECT_EQ(popup[0]->text(), "Assign Member");
    EXPECT_TRUE(popup[2]->isSeparator());
    EXPECT_EQ(popup[5]->text(), "Bonus Soldiering Points");
}

TEST_F(MainWindowTest, ChineseCaptionsKeepTheEnglishGamesEntries)
{
    StringTable::setLanguage(StringTable::Language::SimplifiedChinese);
    ASSERT_TRUE(startWindow());
    EXPECT_EQ(window_->findChild<QMenu*>("mnuFile")->title(), "Games");
    EXPECT_EQ(action(*window_, "mnuLoadScores")->text(), "Laod game");
    EXPECT_EQ(action(*window_, "mnuSaveScores")->text(), "Save Game");
    EXPECT_EQ(action(*window_, "mnuExit")->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(window_->scoreDisplay()->headerItem()->text(1), QString::fromUtf8("玩家编号"));
    EXPECT_EQ(TeamNames[2], QString::fromUtf8("蓝"));
}

TEST_F(MainWindowTest, ColumnWidthsFollowTheListWidth)
{
    ASSERT_TRUE(startWindow());
    const double w = window_->scoreDisplay()->width();
    EXPECT_EQ(window_->scoreDisplay()->columnWidth(0), static_cast<int>(w / 9 - 0.027 * w));
    EXPECT_EQ(window_->scoreDisplay()->columnWidth(1), static_cast<int>(w / 9 + 0.027 * w));
    EXPECT_EQ(window_->scoreDisplay()->columnWidth(4), static_cast<int>(w / 9));
}

// Every control of the main window is shown whole inside its client area and none covers another.
void expectEveryControlVisible(const frmRx& window)
{
    const QWidget* client = window.centralWidget();
    const QList<QWidget*> controls = client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), 9);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget* control = controls[i];
        const std::string name = (control->objectName() + " " + control->property("text").toString()).toStdString();
        EXPECT_TRUE(client->rect().contains(control->geometry())) << name;
        EXPECT_FALSE(control->isHidden()) << name;
        EXPECT_GE(control->height(), 22) << name;
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(control->geometry().intersects(controls[j]->geometry()))
                << name << " / " << controls[j]->objectName().toStdString();
    }
    for (const char* button : {"GetScores", "RemoteManageButton"}) {
        const auto* control = window.findChild<QPushButton*>(button);
        EXPECT_GE(control->width(), control->sizeHint().width()) << button;
    }
}

TEST_F(MainWindowTest, EveryControlStaysVisibleAt800By600AndFollowsTheWindow)
{
    ASSERT_TRUE(startWindow());
    // The test screen is 800 pixels wide: the window is fitted to its width.
    const QTreeWidget* list = window_->scoreDisplay();
    EXPECT_EQ(window_->width(), 800);
    EXPECT_EQ(list->width(), (800 * 15 - 290) / 15);
    EXPECT_EQ(list->height(), static_cast<int>(0.56 * window_->height() * 15) / 15);
    expectEveryControlVisible(*window_);

    window_->show();
    // The window starts maximized on the low screen; the sizes below are set by hand.
    window_->setWindowState(Qt::WindowNoState);
    const struct {
        const char* what;
        QSize size;
        bool panelBeside;
    } sizes[] = {
        {"fitted to an 800 x 600 screen", {800, 566}, false},
        {"maximized on an 800 x 600 screen", {800, 600}, false},
        {"made larger", {1400, 900}, true},
        {"back to 800 x 600", {800, 600}, false},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.what);
        window_->resize(s.size);
        QCoreApplication::processEvents();
        ASSERT_EQ(window_->size(), s.size);
        expectEveryControlVisible(*window_);
        const QTreeWidget* teams = window_->teamScores();
        EXPECT_EQ(teams->x() > list->geometry().right(), s.panelBeside);
        if (s.panelBeside) {
            EXPECT_EQ(teams->geometry().right(), window_->centralWidget()->width() - 16);
            EXPECT_EQ(list->geometry().right() + 16, teams->x());
        } else {
            EXPECT_EQ(list->width(), (s.size.width() * 15 - 290) / 15);
            EXPECT_EQ(list->height(), static_cast<int>(0.56 * s.size.height() * 15) / 15);
        }
    }
    window_->close();
}

TEST_F(MainWindowTest, ClearGameAsksAndClearsOnlyOnOk)
{
    ASSERT_TRUE(startWindow());
    Players[5].Active = true;
    Players[5].ShotCount = 12;
    Players[5].DallasID = "0123456789ABCDEF";
    TeamTotals = {0, 7, 8, 9};

    messages_.clear();
    messages_.queueAnswer(MsgBox::Answer::Cancel);
    action(*window_, "mnuClearScores")->trigger();
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "This will delete all Player Score. Are you sure?");
    EXPECT_EQ(messages_.shown()[0].title, "Confirm Clear");
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_TRUE(Players[5].Active);

    messages_.queueAnswer(MsgBox::Answer::Ok);
    action(*window_, "mnuClearScores")->trigger();
    EXPECT_FALSE(Players[5].Active);
    EXPECT_EQ(Players[5].ShotCount, 0);
    EXPECT_EQ(Players[5].DallasID, "0000000000000000");
    EXPECT_EQ(TeamTotals[2], 8);
    EXPECT_FALSE(window_->scoresLoaded());
}

TEST_F(MainWindowTest, AnalyseDataMarksTheGameAndZeroesTheBuffer)
{
    ASSERT_TRUE(startWindow());
    ScoreBuffer.fill(0);
    ScoreBuffer[2] = 41;
    ScoreBuffer[4] = 0x1F;  // names no slot
    ScoreBuffer[6] = 9;
    window_->AnalyseData();
    EXPECT_TRUE(window_->scoresLoaded());
    EXPECT_TRUE(window_->gameDate().contains(QRegularExpression(" \\d\\d:\\d\\d$")))
        << window_->gameDate().toStdString();
    for (std::uint8_t byte : ScoreBuffer)
        ASSERT_EQ(byte, 0);
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        ASSERT_FALSE(Players[static_cast<std::size_t>(slot)].Active);
}

TEST_F(MainWindowTest, ExitClosesDatabasesAndQuitsWord)
{
    ASSERT_TRUE(startWindow());
    ASSERT_NE(window_->wordApp(), nullptr);
    const QString wordFolder = window_->wordApp()->workFolder();
    ASSERT_TRUE(QFileInfo(wordFolder).isDir());
    action(*window_, "mnuExit")->trigger();
    EXPECT_FALSE(ScenariosDB.isOpen());
    EXPECT_FALSE(MembersDB.isOpen());
    EXPECT_EQ(window_->wordApp(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(wordFolder));
    EXPECT_FALSE(window_->isVisible());
}

}  // namespace
