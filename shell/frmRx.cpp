#include "shell/frmRx.h"

#include "core/About.h"
#include "core/Databases.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SoldieringWeightsStore.h"
#include "core/StringTable.h"
#include "field_tools/BoxConfigLauncher.h"
#include "field_tools/ChargeiButtonLauncher.h"
#include "field_tools/RemoteManageLauncher.h"
#include "field_tools/SoundRecorderLauncher.h"
#include "firmware/BootloaderLauncher.h"
#include "firmware/FirmwareFlashLauncher.h"
#include "missions_members/MemberButton.h"
#include "platform/CommControl.h"
#include "platform/Folders.h"
#include "platform/MsgBox.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "shell/DataFolder.h"
#include "shell/ScreenFit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTreeWidget>

#include <algorithm>

namespace {

int twipsToPixels(int twips)
{
    return twips / kTwipsPerPixel;
}

QTreeWidget* makeReportList(QWidget* parent, const char* name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

}  // namespace

frmRx::frmRx(QWidget* parent) : QMainWindow(parent), MSComm1(std::make_unique<CommControl>())
{
    setObjectName(QStringLiteral("frmRx"));
    setWindowTitle(QStringLiteral("Brisquale 3 by Korvane"));
    resize(kDesignedWindowSize);
    buildControls();
    buildMenus();
    wireScoring();
    wireMissionsAndMembers();
    wireGames();
    wireScoreSheets();
    connectTool("mnuRemoteManage", showRemoteManage);
    connect(RemoteManageButton, &QPushButton::clicked, this, [this] { showRemoteManage(*this); });
    connectTool("mnuBoxConfig", showBoxConfig);
    connectTool("mnuChargeiButton", showChargeiButton);
    connectTool("mnuCheckButton", showCheckButton);
    connectTool("mnuFirmwareUpdate", showFirmwareFlash);
    connectTool("mnuSoundRecorder", showSoundRecorder);
    connectTool("mnuBootloader", ShowBootloader);
}

frmRx::~frmRx()
{
    Form_Unload();
}

void frmRx::buildControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);

    Label1 = new QLabel(client);
    ScoreDisplay = makeReportList(client, "ScoreDisplay");
    ScoreDisplay->setContextMenuPolicy(Qt::CustomContextMenu);

    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setText(QStringLiteral("<span style='font-size:26pt; font-weight:600; color:#8b1a1a'>Brisquale</span>"));

    Label2 = new QLabel(client);
    TeamScores = makeReportList(client, "TeamScores");
    // Three columns of a third of the list each leave no room for the frame: no sideways scrolling.
    TeamScores->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    ActiveMissionLabel = new QLabel(client);
    ActiveMission = new QComboBox(client);
    ActiveMission->setObjectName(QStringLiteral("ActiveMission"));

    GetScores = new QPushButton(QStringLiteral("Get Score Data"), client);
    GetScores->setObjectName(QStringLiteral("GetScores"));
    GetScores->setEnabled(false);
    RemoteManageButton = new QPushButton(QStringLiteral("Remote Manage"), client);
    RemoteManageButton->setObjectName(QStringLiteral("RemoteManageButton"));

    // The controls follow the client area whenever it changes size (resized, maximized).
    client->installEventFilter(this);
    placeControls();
}

void frmRx::placeControls()
{
    const MainWindowPlaces places = placeMainWindowControls(size(), centralWidget()->size(), fittedHeight_);
    const std::pair<QWidget*, QRect> controls[] = {
        {Label1, places.playerRankLabel},
        {ScoreDisplay, places.scoreDisplay},
        {Image1, places.logo},
        {Label2, places.teamRankLabel},
        {TeamScores, places.teamScores},
        {ActiveMissionLabel, places.activeMissionLabel},
        {ActiveMission, places.activeMission},
        {GetScores, places.getScores},
        {RemoteManageButton, places.remoteManage},
    };
    for (const auto& [control, place] : controls)
        control->setGeometry(place);
}

bool frmRx::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        placeControls();
    return QMainWindow::eventFilter(watched, event);
}

QAction* frmRx::addMenuItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    // Entries are enabled as their windows are wired to them.
    action->setEnabled(false);
    menuItems_.insert(QByteArray(name), action);
    return action;
}

QMenu* frmRx::addMenu(const char* name, const QString& title)
{
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(QLatin1String(name));
    menus_.insert(QByteArray(name), menu);
    return menu;
}

void frmRx::connectMenuItem(const char* name, void (frmRx::*handler)(), bool enable)
{
    QAction* action = menuItem(name);
    connect(action, &QAction::triggered, this, handler);
    if (enable)
        action->setEnabled(true);
}

void frmRx::connectTool(const char* name, const std::function<void(ToolHost&)>& launcher)
{
    QAction* action = menuItem(name);
    connect(action, &QAction::triggered, this, [this, launcher] { launcher(*this); });
    action->setEnabled(true);
}

void frmRx::buildMenus()
{
    QMenu* mnuFile = addMenu("mnuFile", QString());
    addMenuItem(mnuFile, "mnuLoadScores", QString());
    addMenuItem(mnuFile, "mnuSaveScores", QString());
    addMenuItem(mnuFile, "mnuClearScores", QString());
    mnuFile->addSeparator();
    addMenuItem(mnuFile, "mnuGetVoskData", QStringLiteral("Get Score Data"));
    mnuFile->addSeparator();
    addMenuItem(mnuFile, "mnuCommitGame", QStringLiteral("C&ommit Game to Database"));
    mnuFile->addSeparator();
    addMenuItem(mnuFile, "mnuPrintScores", QString());
    mnuFile->addSeparator();
    addMenuItem(mnuFile, "mnuAdminData", QString());
    mnuFile->addSeparator();
    addMenuItem(mnuFile, "mnuExit", QString());

    QMenu* mnuMissions = addMenu("mnuMissions", QString());
    addMenuItem(mnuMissions, "mnuMissionResults", QString());
    addMenuItem(mnuMissions, "mnuSetupMissions", QString());

    QMenu* mnuMembers = addMenu("mnuMembers", QStringLiteral("M&embers"));
    addMenuItem(mnuMembers, "mnuManageMembers", QStringLiteral("Mana&ge Members"));
    addMenuItem(mnuMembers, "mnuCheckButton", QStringLiteral("&Check Membership Button"));

    QMenu* mnuTools = addMenu("mnuTools", QStringLiteral("&Tools"));
    addMenuItem(mnuTools, "mnuBoxConfig", QStringLiteral("&Utility Box Configuration"));
    addMenuItem(mnuTools, "mnuFirmwareUpdate", QStringLiteral("F&irmware Update"));
    addMenuItem(mnuTools, "mnuBootloader", QStringLiteral("Firmware Update - Type &B"));
    addMenuItem(mnuTools, "mnuSoundRecorder", QStringLiteral("Sound &Recorder"));
    addMenuItem(mnuTools, "mnuChargeiButton", QStringLiteral("Charge &iButton"));
    addMenuItem(mnuTools, "mnuRemoteManage", QStringLiteral("Remote &Manage"));

    QMenu* mnuSettings = addMenu("mnuSettings", QString());
    addMenuItem(mnuSettings, "mnuCommPort", QString());
    addMenuItem(mnuSettings, "mnuSoldieringCalc", QString());

    QMenu* mnuHelp = addMenu("mnuHelp", QString());
    addMenuItem(mnuHelp, "mnuAbout", QString());

    // The score list's context menu: not in the menu bar.
    mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    addMenuItem(mnuPopup, "mnuAssignMember", QStringLiteral("Assign Member"));
    addMenuItem(mnuPopup, "mnuUnassignMember", QStringLiteral("Unassign Member"));
    mnuPopup->addSeparator();
    addMenuItem(mnuPopup, "mnuShowDetailed", QStringLiteral("Show Detailed Scores"));
    mnuPopup->addSeparator();
    addMenuItem(mnuPopup, "mnuBonusPoints", QStringLiteral("Bonus Soldiering Points"));

    connectMenuItem("mnuClearScores", &frmRx::mnuClearScores_Click);
    connectMenuItem("mnuExit", &frmRx::mnuExit_Click);
    connectMenuItem("mnuCommPort", &frmRx::mnuCommPort_Click);
    connectMenuItem("mnuAbout", &frmRx::mnuAbout_Click);
}

void frmRx::setCaptions()
{
    Label2->setText(LoadResString(201));
    ActiveMissionLabel->setText(LoadResString(202));
    Label1->setText(LoadResString(203));
    const std::pair<const char*, int> menuCaptions[] = {
        {"mnuFile", 204},     {"mnuMissions", 211}, {"mnuSettings", 214}, {"mnuHelp", 217},
    };
    for (const auto& [name, id] : menuCaptions)
        menus_.value(QByteArray(name))->setTitle(LoadResString(id));
    const std::pair<const char*, int> itemCaptions[] = {
        {"mnuLoadScores", 205},     {"mnuSaveScores", 206},     {"mnuClearScores", 207}, {"mnuPrintScores", 208},
        {"mnuAdminData", 209},      {"mnuExit", 210},           {"mnuMissionResults", 212},
        {"mnuSetupMissions", 213},  {"mnuCommPort", 215},       {"mnuSoldieringCalc", 216},
        {"mnuAbout", 218},
    };
    for (const auto& [name, id] : itemCaptions)
        menuItem(name)->setText(LoadResString(id));
}

void frmRx::fitToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen ? screen->size() : QSize(1024, 768);
    const ScreenFit fit = ::fitToScreen(pixels.width(), pixels.height());
    if (fit.warn) {
        MsgBox::show(QStringLiteral("This program works best with a screen resolution of at least 1024 x 768."),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, QStringLiteral("Screen Resolution Warning"));
    }
    if (fit.windowWidth) {
        resize(twipsToPixels(*fit.windowWidth), height());
        move(0, y());
    }
    if (fit.windowHeight) {
        resize(width(), twipsToPixels(*fit.windowHeight));
        move(x(), 0);
    }
    fittedHeight_ = fit.windowHeight.has_value();
    if (fit.maximize)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The client area takes the new size at once, also while the window is not shown yet, so the
    // list has its width when its columns are set.
    layout()->activate();
    placeControls();
}

void frmRx::buildListColumns()
{
    const double w = ScoreDisplay->width();
    const int playerIds[] = {103, 104, 105, 106, 107, 108, 109, 110, 111};
    QStringList playerHeaders;
    for (int id : playerIds)
        playerHeaders << LoadResString(id);
    ScoreDisplay->setColumnCount(9);
    ScoreDisplay->setHeaderLabels(playerHeaders);
    for (int column = 0; column < 9; ++column) {
        const double adjust = column == 0 ? -0.027 * w : column == 1 ? 0.027 * w : 0;
        ScoreDisplay->setColumnWidth(column, static_cast<int>(w / 9 + adjust));
    }

    TeamScores->setColumnCount(3);
    TeamScores->setHeaderLabels({LoadResString(112), LoadResString(113), LoadResString(105)});
    for (int column = 0; column < 3; ++column)
        TeamScores->setColumnWidth(column, TeamScores->width() / 3);
}

bool frmRx::stopStartUp(const QString& failure)
{
    MsgBox::show(MsgBox::withCause(QStringLiteral("Brisquale could not start."), failure), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Critical);
    return false;
}

bool frmRx::openDatabases()
{
    struct Opening {
        Database& database;
        RecordSet& records;
        const char* file;
        const char* table;
    };
    Opening openings[] = {{ScenariosDB, ScenariosRS, "scenarios.mdb", "Table1"},
                          {MembersDB, MembersRS, "members.mdb", "Members"}};
    for (Opening& opening : openings) {
        const QString path = DataPath + QLatin1Char('/') + QLatin1String(opening.file);
        if (!opening.database.open(path))
            return stopStartUp(QStringLiteral("The database %1 could not be opened: %2")
                                   .arg(path, opening.database.lastError()));
        opening.records = opening.database.openRecordSet(QLatin1String(opening.table));
        if (!opening.records.isValid())
            return stopStartUp(QStringLiteral("The table \"%1\" of %2 could not be opened: %3")
                                   .arg(QLatin1String(opening.table), path, opening.database.lastError()));
        opening.records.MoveFirst();
    }
    return true;
}

bool frmRx::Form_Load()
{
    setCaptions();
    MSComm1->setRThreshold(1);
    MSComm1->setSettings(QStringLiteral("19200,N,8,1"));
    ScoresLoaded = false;
    ClearScores();
    fitToScreen();
    buildListColumns();

    for (int team = 1; team <= 3; ++team) {
        TeamNames[static_cast<std::size_t>(team)] = LoadResString(113 + team);
        MissionResults[static_cast<std::size_t>(team)].TeamName = TeamNames[static_cast<std::size_t>(team)];
    }

    const QString localAppData = Folders::localAppDataFolder();
    if (localAppData.isEmpty()) {
        MsgBox::show(QStringLiteral("The folder does not exist"));
        return stopStartUp(QStringLiteral("No local application-data folder was found for this user."));
    }
    if (const auto failure = DataFolder::setUp(localAppData, Folders::programFolder()))
        return stopStartUp(*failure);
    DataPath = Folders::dataFolderUnder(localAppData);

    if (!openDatabases())
        return false;
    RefreshMissionList();
    ScenariosRS.MoveFirst();
    menuItem("mnuMissionResults")->setEnabled(false);
    LoadSoldieringWeights();
    UseXmlGameFiles = true;

    WordApp = WordApplication::start();
    menuItem("mnuPrintScores")->setEnabled(WordApp != nullptr);
    if (!WordApp)
        MsgBox::show(LoadResString(117), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, LoadResString(118));
    return true;
}

void frmRx::AnalyseData()
{
    ScoresLoaded = true;
    GameDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat) + QLatin1Char(' ')
               + QTime::currentTime().toString(QStringLiteral("HH:mm"));
    DecodeScoreRecord(ScoreBuffer, Players);
    ScoreBuffer.fill(0);
}

void frmRx::ClearScores()
{
    ScoreDisplay->clear();
    TeamScores->clear();
    GameDate.clear();
    ClearPlayerTable(Players);
    ScoresLoaded = false;
}

void frmRx::mnuClearScores_Click()
{
    if (MsgBox::show(LoadResString(123), MsgBox::Buttons::OkCancel, MsgBox::Icon::Question, LoadResString(124))
        == MsgBox::Answer::Ok)
        ClearScores();
}

void frmRx::mnuExit_Click()
{
    close();
}

void frmRx::mnuCommPort_Click()
{
    Settings::showFor(this);
}

void frmRx::mnuAbout_Click()
{
    About box(this);
    box.exec();
}

void frmRx::closeMainPort()
{
    if (!CommDisabled && MSComm1->portOpen())
        MSComm1->setPortOpen(false);
}

void frmRx::restoreMainPortSettings()
{
    MSComm1->setSettings(QStringLiteral("19200,N,8,1"));
}

void frmRx::rescoreLoadedGame()
{
    if (ScoresLoaded)
        CalculateScores();
}

void frmRx::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void frmRx::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    MSComm1->cancelWait();
    closeMainPort();
    ScenariosRS = RecordSet();
    ScenariosDB.close();
    MembersRS = RecordSet();
    MembersDB.close();
    if (WordApp) {
        WordApp->quit();
        WordApp.reset();
    }
    // The dialogs that only hide themselves are children of this window and go with it.
    for (QWidget* child : findChildren<QDialog*>())
        child->close();
}
