// The main window's score download, scoring run, ranking and mission choice. The logic lives in
// ScoreDownload, ScoreGame and ScoreRanking; these handlers connect it to the window.
#include "shell/frmRx.h"

#include "core/Databases.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "core/StringTable.h"
#include "core/UploadProgress.h"
#include "missions_members/MissionRecord.h"
#include "platform/CommControl.h"
#include "platform/MsgBox.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreCalculation.h"
#include "scoring/ScoreDownload.h"
#include "scoring/ScoreRanking.h"
#include "core/TransferGuard.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

constexpr int kSoldieringColumn = 2;
constexpr int kPlayerColumn = 1;
constexpr int kRankColumn = 0;
// Holds a cell's own text while the cell shows its sort key.
constexpr int kSortTagRole = Qt::UserRole + 1;

double numberOrZero(const QVariant& value)
{
    return value.isNull() ? 0 : value.toDouble();
}

// The mission record of ScenariosRS and the members of MembersRS, as the scoring run asks for them.
class MainWindowLookups : public ScoringLookups {
public:
    using MissionActivator = std::function<bool()>;
    using MemberNamer = std::function<std::optional<QString>(std::int32_t)>;

    MainWindowLookups(MissionActivator activateMission, MemberNamer nameMember)
        : activateMission_(std::move(activateMission)), nameMember_(std::move(nameMember))
    {
    }

    std::optional<MissionScoring> activeMission() override
    {
        if (!activateMission_())
            return std::nullopt;
        MissionScoring mission;
        for (int set = 0; set < MissionRecord::kObjectiveSets; ++set) {
            const auto index = static_cast<std::size_t>(set);
            mission.primaryPoints[index] = numberOrZero(
                ScenariosRS.value(MissionRecord::objectivePointsField(MissionRecord::Objective::Primary, set)));
            mission.secondaryPoints[index] = numberOrZero(
                ScenariosRS.value(MissionRecord::objectivePointsField(MissionRecord::Objective::Secondary, set)));
        }
        mission.respawnPenalty = numberOrZero(ScenariosRS.value(QStringLiteral("RespawnPenalty")));
        mission.healPenalty = numberOrZero(ScenariosRS.value(QStringLiteral("HealPenalty")));
        return mission;
    }

    // One query answers every slot of the run: the first record holding an id wins, as a scan
    // from the first record for each slot would find it.
    QHash<QString, std::int32_t> membersWithButtons(const QSet<QString>& dallasIds) override
    {
        QHash<QString, QVariant> contactOfButton;
        MembersRS.FindFirstOfEach(QStringLiteral("DallasID"), dallasIds, QStringLiteral("ContactID"), contactOfButton);
        QHash<QString, std::int32_t> memberOfButton;
        for (auto it = contactOfButton.cbegin(); it != contactOfButton.cend(); ++it)
            memberOfButton.insert(it.key(), it.value().toInt());
        return memberOfButton;
    }

    std::optional<QString> memberName(std::int32_t contactId) override { return nameMember_(contactId); }

private:
    MissionActivator activateMission_;
    MemberNamer nameMember_;
    // The run's member look-ups, one query per slot, share one read of the member file.
    const ReadBatch memberReads_{MembersRS};
};

}  // namespace

void frmRx::wireScoring()
{
    GetScores->setEnabled(true);
    connect(GetScores, &QPushButton::clicked, this, &frmRx::GetScores_Click);
    connectMenuItem("mnuGetVoskData", &frmRx::mnuGetVoskData_Click);

    connect(ActiveMission, &QComboBox::currentIndexChanged, this, &frmRx::ActiveMission_Click);

    ScoreDisplay->header()->setSectionsClickable(true);
    connect(ScoreDisplay->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ScoreDisplay_ColumnClick(column + 1); });
    connect(ScoreDisplay, &QWidget::customContextMenuRequested, this, &frmRx::ScoreDisplay_MouseDown);
}

// --- base-station download ---

void frmRx::mnuGetVoskData_Click()
{
    GetScores_Click();
}

void frmRx::GetScores_Click()
{
    const TransferGuard transfer;
    if (!transfer.acquired())
        return;

    auto progress = std::make_unique<UploadProgress>(this);
    progress->Progress->setValue(0);
    progress->StopTransferAnim();
    progress->StatusText->setText(QStringLiteral("Requesting Data..."));
    progress->show();
    // The window is painted only once the window system has shown it; the download's blocking
    // pauses would otherwise leave it blank. The operator's input stays held back meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    if (OpenCommPort()) {
        class ProgressView : public ScoreDownloadView {
        public:
            ProgressView(frmRx& window, UploadProgress& progress) : window_(window), progress_(progress) {}
            void recordCountReceived(int count) override { progress_.Progress->setMaximum(count); }
            void receivingRecord(int number) override
            {
                progress_.StatusText->setText(QStringLiteral("Accepting Score Data..."));
                progress_.StartTransferAnim();
                progress_.Progress->setValue(number);
                progress_.UploadIndex->setText(QString::number(number));
            }
            void recordRejected() override
            {
                MsgBox::show(QStringLiteral("Checksum failed"), MsgBox::Buttons::Ok, MsgBox::Icon::Critical);
                progress_.StatusText->setText(QStringLiteral("Checksum failed!"));
            }
            void decodeRecord() override { window_.AnalyseData(); }
            bool stopRequested() const override { return window_.unloaded_; }

        private:
            frmRx& window_;
            UploadProgress& progress_;
        };
        ProgressView view(*this, *progress);
        TracedLink link(*MSComm1, QStringLiteral("base station"),
                        QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(MSComm1->settings()));
        switch (ScoreDownload(link.stream(), ScoreBuffer, view).run()) {
        case ScoreDownload::Outcome::NoData:
            progress->hide();
            MsgBox::show(QStringLiteral("Vosk has no score data."), MsgBox::Buttons::Ok, MsgBox::Icon::Information);
            break;
        case ScoreDownload::Outcome::TimedOut:
            MsgBox::show(QStringLiteral("Timed out waiting for Data. Please try again."), MsgBox::Buttons::Ok,
                         MsgBox::Icon::Exclamation);
            break;
        case ScoreDownload::Outcome::LinkLost:
            MsgBox::show(QStringLiteral("Error occured receiving data. Please try again."), MsgBox::Buttons::Ok,
                         MsgBox::Icon::Exclamation);
            break;
        case ScoreDownload::Outcome::AllRecords:
        case ScoreDownload::Outcome::Stopped: break;
        }
    }

    progress.reset();
    if (MSComm1->portOpen())
        MSComm1->setPortOpen(false);
    // A window closed during the download has closed its databases too: nothing left to score.
    if (!unloaded_)
        CalculateScores();
}

bool frmRx::OpenCommPort()
{
    for (;;) {
        if (MSComm1->portOpen())
            MSComm1->setPortOpen(false);
        // A number beyond the 16-bit range names no port, like 0 does.
        const std::optional<int> port =
            NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral("1")));
        if (port) {
            MSComm1->setCommPort(*port);
            if (MSComm1->portOpen() || !MSComm1->setPortOpen(true))
                return true;
        }
        if (MsgBox::show(LoadResString(121), MsgBox::Buttons::OkCancel, MsgBox::Icon::Exclamation, LoadResString(122))
            != MsgBox::Answer::Ok) {
            CommDisabled = true;
            return false;
        }
        Settings::showFor(this);
        if (MSComm1->portOpen())
            MSComm1->setPortOpen(false);
    }
}

// --- scoring run and ranking ---

void frmRx::CalculateScores()
{
    ScoreDisplay->clear();
    TeamScores->clear();

    ScoringSettings settings;
    settings.mode = ActiveMission->currentIndex();
    settings.weights = SoldierWeights;
    settings.teamNames = TeamNames;
    settings.missionResults = MissionResults;
    settings.numberFormat = QLocale();
    MainWindowLookups lookups([this] { return ActivateCurrentMissionRecord(); },
                              [this](std::int32_t contactId) -> std::optional<QString> {
                                  if (!LoadMember(contactId))
                                      return std::nullopt;
                                  return GetPlayerName(true);
                              });
    const ScoreRows rows = ScoreGame(Players, TeamTotals, settings, lookups);

    for (const ScoreRows::PlayerRow& row : rows.players)
        new QTreeWidgetItem(ScoreDisplay, row.cells);
    for (const QStringList& team : rows.teams)
        new QTreeWidgetItem(TeamScores, team);

    for (QTreeWidget* list : {ScoreDisplay, TeamScores}) {
        list->header()->setSortIndicator(kSoldieringColumn, Qt::DescendingOrder);
        SortListView(list, kSoldieringColumn, true);
    }
}

void frmRx::SortListView(QTreeWidget* lv, int Col, bool AssignRanks)
{
    const bool ownCursor = lv->testAttribute(Qt::WA_SetCursor);
    const QCursor remembered = lv->cursor();
    lv->setCursor(Qt::WaitCursor);
    lv->setUpdatesEnabled(false);

    const QLocale numberFormat;
    const int rows = lv->topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
        QTreeWidgetItem* item = lv->topLevelItem(row);
        item->setData(Col, kSortTagRole, item->text(Col));
        item->setText(Col, SortKey(item->text(Col), numberFormat));
    }
    // The list's own sort is stable: rows with equal keys keep their order.
    lv->sortItems(Col, lv->header()->sortIndicatorOrder());
    for (int row = 0; row < rows; ++row) {
        QTreeWidgetItem* item = lv->topLevelItem(row);
        item->setText(Col, item->data(Col, kSortTagRole).toString());
        item->setData(Col, kSortTagRole, QVariant());
    }

    if (AssignRanks) {
        for (int row = 0; row < rows; ++row) {
            QTreeWidgetItem* item = lv->topLevelItem(row);
            const int position = row + 1;
            item->setText(kRankColumn, QString::number(position));
            if (const std::optional<int> slot = slotOfRankedLabel(item->text(kPlayerColumn)))
                Players[static_cast<std::size_t>(*slot)].Rank = static_cast<std::int16_t>(position);
        }
    }

    lv->setUpdatesEnabled(true);
    if (ownCursor)
        lv->setCursor(remembered);
    else
        lv->unsetCursor();
}

void frmRx::ScoreDisplay_ColumnClick(int columnHeaderIndex)
{
    const Qt::SortOrder order = columnHeaderIndex == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
    ScoreDisplay->header()->setSortIndicator(columnHeaderIndex - 1, order);
    SortListView(ScoreDisplay, columnHeaderIndex - 1, false);
}

void frmRx::ScoreDisplay_MouseDown(const QPoint& position)
{
    QTreeWidgetItem* selected = nullptr;
    for (int row = 0; row < ScoreDisplay->topLevelItemCount(); ++row) {
        if (ScoreDisplay->topLevelItem(row)->isSelected())
            selected = ScoreDisplay->topLevelItem(row);
    }
    if (!selected)
        return;
    const std::optional<int> slot = slotOfClickedLabel(selected->text(kPlayerColumn));
    if (!slot)
        return;
    SelectedPlayer = static_cast<short>(*slot);
    mnuPopup->exec(ScoreDisplay->viewport()->mapToGlobal(position));
    CalculateScores();
    QCoreApplication::processEvents();
}

// --- mission choice ---

void frmRx::RefreshMissionList()
{
    const int noted = ActiveMission->currentIndex();
    ScenariosRS.MoveFirst();
    {
        const QSignalBlocker quiet(ActiveMission);
        ActiveMission->clear();
        ActiveMission->addItem(LoadResString(119));
        ActiveMission->addItem(LoadResString(120));
        int missions = 0;
        while (!ScenariosRS.atEOF()) {
            ActiveMission->addItem(ScenariosRS.value(QStringLiteral("MissionName")).toString(),
                                   ScenariosRS.value(QStringLiteral("ID")).toInt());
            ++missions;
            ScenariosRS.MoveNext();
        }
        ActiveMission->setCurrentIndex(noted == -1 || noted > missions + 1 ? 0 : noted);
    }
    ActiveMission_Click();
}

void frmRx::ActiveMission_Click()
{
    const bool found = ActivateCurrentMissionRecord();
    ActiveMissionLabel->setToolTip(
        found ? GetFirstLine(ScenariosRS.value(QStringLiteral("MissionDescription")).toString()) : QString());
    menuItem("mnuMissionResults")->setEnabled(found);
    if (ScoresLoaded)
        CalculateScores();
}

bool frmRx::ActivateCurrentMissionRecord()
{
    const int position = ActiveMission->currentIndex();
    if (position < kFirstMissionPosition)
        return false;
    const std::int32_t id = ActiveMission->itemData(position).toInt();
    if (ScenariosRS.FindFirst(QStringLiteral("ID=") + NumberText::format(id)))
        return true;
    MsgBox::show(LoadResString(101), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, LoadResString(102));
    return false;
}
