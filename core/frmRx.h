#pragma once

#include <QMainWindow>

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
class frmRx : public QMainWindow {
    Q_OBJECT

public:
    explicit frmRx(QWidget* parent = nullptr);
    ~frmRx() override;

    // Start-up. False when a step failed: the failure has been shown and the program must end.
    bool Form_Load();

    // Decodes the score record in ScoreBuffer into the player table, then zeroes the buffer.
    void AnalyseData();

    bool scoresLoaded() const { return ScoresLoaded; }
    bool commDisabled() const { return CommDisabled; }
    const QString& gameDate() const { return GameDate; }
    WordApplication* wordApp() const { return WordApp.get(); }
    CommControl& comm() { return *MSComm1; }
    QTreeWidget* scoreDisplay() const { return ScoreDisplay; }
    QTreeWidget* teamScores() const { return TeamScores; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption);
    void setCaptions();
    void fitToScreen();
    void buildListColumns();
    bool openDatabases();
    bool stopStartUp(const QString& failure);

    void ClearScores();
    void Form_Unload();

    void mnuClearScores_Click();
    void mnuExit_Click();
    void mnuCommPort_Click();
    void mnuAbout_Click();

    // State of the game in the player table.
    bool ScoresLoaded = false;
    bool CommDisabled = false;
    short SelectedPlayer = 0;
    QString GameDate;
    bool UseXmlGameFiles = false;
    bool ReceiveTimedOut = false;
    std::unique_ptr<WordApplication> WordApp;
    bool unloaded_ = false;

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
};
