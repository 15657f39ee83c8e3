#pragma once

#include "core/ToolHost.h"
#include "missions_members/MissionChoice.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

class CommControl;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class WordApplication;

// The main window: lives from start-up to the end of the program, holds the two score lists and
// reaches every other window through its menus, buttons and the score list's popup menu.
class frmRx : public QMainWindow, public ToolHost, public MissionChoice {
    Q_OBJECT

public:
    explicit frmRx(QWidget* parent = nullptr);
    ~frmRx() override;

    // Start-up. False when a step failed: the failure has been shown and the program must end.
    bool Form_Load();

    // Decodes the score record in ScoreBuffer into the player table, then zeroes the buffer.
    void AnalyseData();

    // True when a mission entry of ActiveMission is selected and ScenariosRS stands on its record;
    // a selected mission that is gone from the table is reported first.
    bool ActivateCurrentMissionRecord() override;
    // Scores the game in the player table afresh and fills and ranks both lists.
    void CalculateScores();
    // Refills ActiveMission from the mission table and selects the noted position again.
    void RefreshMissionList();

    // Positions MembersRS on the member with this ContactID; false after a "Member Error" box.
    bool LoadMember(std::int32_t ContactID);
    // The display name of the member MembersRS stands on: the nickname when it is preferred and
    // not empty, otherwise first name, a blank and last name.
    QString GetPlayerName(bool PreferNickname);
    QComboBox* activeMission() const { return ActiveMission; }
    short selectedPlayer() const { return SelectedPlayer; }

    bool scoresLoaded() const { return ScoresLoaded; }
    bool commDisabled() const { return CommDisabled; }
    const QString& gameDate() const { return GameDate; }
    WordApplication* wordApp() const { return WordApp.get(); }
    CommControl& comm() { return *MSComm1; }
    QTreeWidget* scoreDisplay() const { return ScoreDisplay; }
    QTreeWidget* teamScores() const { return TeamScores; }

    QWidget* toolParent() override { return this; }
    void closeMainPort() override;
    void restoreMainPortSettings() override;
    void rescoreLoadedGame() override;
    void decodeScoreRecord() override { AnalyseData(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // Places the controls for the window's size (ScreenFit.h).
    void placeControls();
    void buildMenus();
    QMenu* addMenu(const char* name, const QString& title);
    QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption);
    QAction* menuItem(const char* name) const { return menuItems_.value(QByteArray(name)); }
    // Connects the menu entry `name` to its handler; entries whose window is ready are enabled.
    void connectMenuItem(const char* name, void (frmRx::*handler)(), bool enable = true);
    // Connects the menu entry `name` to a tool's launcher and enables it.
    void connectTool(const char* name, const std::function<void(ToolHost&)>& launcher);
    void setCaptions();
    void fitToScreen();
    void buildListColumns();
    bool openDatabases();
    bool stopStartUp(const QString& failure);

    void ClearScores();
    void Form_Unload();

    // Score download, scoring, ranking and mission choice: MainWindowScoring.cpp.
    void wireScoring();
    void GetScores_Click();
    void mnuGetVoskData_Click();
    bool OpenCommPort();
    void SortListView(QTreeWidget* lv, int Col, bool AssignRanks);
    // `columnHeaderIndex` counts from 1 ("Rank").
    void ScoreDisplay_ColumnClick(int columnHeaderIndex);
    // The right mouse button went down over the list at `position` (list viewport coordinates).
    void ScoreDisplay_MouseDown(const QPoint& position);
    void ActiveMission_Click();

    // Mission and member windows: MainWindowMissions.cpp.
    void wireMissionsAndMembers();
    void mnuMissionResults_Click();
    void mnuSetupMissions_Click();
    void mnuManageMembers_Click();
    void mnuSoldieringCalc_Click();

    // Game files, commit, administration list and the popup's slot commands: MainWindowGames.cpp.
    void wireGames();
    void mnuLoadScores_Click();
    void mnuSaveScores_Click();
    void mnuCommitGame_Click();
    void mnuAdminData_Click();
    void mnuAssignMember_Click();
    void mnuUnassignMember_Click();
    void mnuShowDetailed_Click();
    void mnuBonusPoints_Click();

    // Score sheets: MainWindowSheets.cpp.
    void wireScoreSheets();
    void mnuPrintScores_Click();
    void PrintScoreSheets(std::int16_t Action);

    void mnuClearScores_Click();
    void mnuExit_Click();
    void mnuCommPort_Click();
    void mnuAbout_Click();

    // State of the game in the player table.
    bool ScoresLoaded = false;
    bool CommDisabled = false;
    short SelectedPlayer = 0;
    QString GameDate;
    // The game-file dialog's file name: the file chosen last, proposed by the next save.
    QString gameFileName_;
    bool UseXmlGameFiles = false;
    std::unique_ptr<WordApplication> WordApp;
    bool unloaded_ = false;
    // The window was fitted to a screen lower than 768 pixels.
    bool fittedHeight_ = false;

    std::unique_ptr<CommControl> MSComm1;
    QTreeWidget* ScoreDisplay = nullptr;
    QTreeWidget* TeamScores = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ActiveMissionLabel = nullptr;
    QLabel* Image1 = nullptr;
    QComboBox* ActiveMission = nullptr;
    QPushButton* GetScores = nullptr;
    QPushButton* RemoteManageButton = nullptr;
    QMenu* mnuPopup = nullptr;
    // The menu bar's menus and every menu entry, by control name.
    QHash<QByteArray, QMenu*> menus_;
    QHash<QByteArray, QAction*> menuItems_;
};
