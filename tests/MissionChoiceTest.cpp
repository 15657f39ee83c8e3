#include "core/Databases.h"
#include "core/Globals.h"
#include "core/NumberText.h"
#include "shell/frmRx.h"
#include "scoring/PlayerTable.h"
#include "tests/devices/BaseStation.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QString kMissionMissing = QStringLiteral("Could not locate selected Mission in Mission Database");

class MissionChoiceTest : public testing::Test {
protected:
    void SetUp() override { startWindow(); }
    void TearDown() override
    {
        for (TeamObjectiveResult& result : MissionResults)
            result.PrimaryCompleted = result.SecondaryCompleted = false;
    }

    void startWindow()
    {
        window_.reset();
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
    }

    static int addMission(const QString& name, const QString& description = QString(), double primaryPointsA = 0,
                          double respawnPenalty = 0)
    {
        ScenariosRS.AddNew();
        ScenariosRS.setValue("MissionName", name);
        ScenariosRS.setValue("MissionDescription", description);
        ScenariosRS.setValue("PrimaryObjectivePointsA", primaryPointsA);
        ScenariosRS.setValue("RespawnPenalty", respawnPenalty);
        EXPECT_TRUE(ScenariosRS.Update());
        ScenariosRS.MoveLast();
        return ScenariosRS.value("ID").toInt();
    }

    static void deleteMission(int id)
    {
        ASSERT_TRUE(ScenariosRS.FindFirst("ID=" + NumberText::format(id)));
        ASSERT_TRUE(ScenariosRS.Delete());
    }

    // A downloaded record for the player with this code: the game counts as loaded.
    void loadRecord(quint8 code, quint16 respawns = 0)
    {
        ScoreRecordFields fields;
        fields.playerCode = code;
        fields.counters[5] = respawns;
        const QByteArray record = makeScoreRecord(fields);
        std::copy(record.begin(), record.end(), ScoreBuffer.begin());
        window_->AnalyseData();
    }

    QComboBox* missions() const { return window_->activeMission(); }
    QString labelToolTip() const
    {
        for (const QLabel* label : window_->findChildren<QLabel*>()) {
            if (label->text() == "Active Mission")
                return label->toolTip();
        }
        return "no label";
    }
    bool missionResultsEnabled() const
    {
        return window_->findChild<QAction*>(QStringLiteral("mnuMissionResults"))->isEnabled();
    }
    QString soldieringOf(const QString& label) const
    {
        const QTreeWidget* list = window_->scoreDisplay();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(1) == label)
                return list->topLevelItem(row)->text(2);
        }
        return "no row";
    }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(MissionChoiceTest, StartUpListsTheMissionsAndChoosesNone)
{
    const int alpha = addMission("Alpha", "First line\r\nmore");
    addMission("Bravo");
    addMission("Charlie");
    startWindow();

    QStringList entries;
    for (int i = 0; i < missions()->count(); ++i)
        entries << missions()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"None", "Free For All", "Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(missions()->itemData(2).toInt(), alpha);
    EXPECT_EQ(missions()->currentIndex(), 0);
    EXPECT_EQ(labelToolTip(), "");
    EXPECT_FALSE(missionResultsEnabled());
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(MissionChoiceTest, ChoosingAMissionShowsTheFirstLineOfItsDescription)
{
    addMission("Alpha", "Hold the hill\r\nfor ten minutes");
    window_->RefreshMissionList();

    missions()->setCurrentIndex(2);
    EXPECT_EQ(labelToolTip(), "Hold the hill");
    EXPECT_TRUE(missionResultsEnabled());
    EXPECT_EQ(ScenariosRS.value("MissionName").toString(), "Alpha");

    missions()->setCurrentIndex(1);
    EXPECT_EQ(labelToolTip(), "");
    EXPECT_FALSE(missionResultsEnabled());
    EXPECT_FALSE(window_->ActivateCurrentMissionRecord());
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(MissionChoiceTest, MissionGoneFromTheTableIsReportedOnceAndPerActiveSlotWhenScoring)
{
    const int alpha = addMission("Alpha", "Gone soon");
    window_->RefreshMissionList();
    loadRecord(0x21);
    loadRecord(0x41);
    deleteMission(alpha);

    missions()->setCurrentIndex(2);
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{kMissionMissing, kMissionMissing, kMissionMissing}));
    EXPECT_EQ(messages_.shown()[0].title, "Mission Database Error");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(labelToolTip(), "");
    EXPECT_FALSE(missionResultsEnabled());
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 2);
}

TEST_F(MissionChoiceTest, RefreshSelectsTheNotedPositionWhileItExists)
{
    std::vector<int> ids;
    for (const char* name : {"A", "B", "C", "D", "E"})
        ids.push_back(addMission(name));
    window_->RefreshMissionList();

    for (const int position : {1, 3, 6}) {
        missions()->setCurrentIndex(position);
        window_->RefreshMissionList();
        EXPECT_EQ(missions()->currentIndex(), position);
    }
    deleteMission(ids[4]);
    deleteMission(ids[3]);
    window_->RefreshMissionList();
    EXPECT_EQ(missions()->currentIndex(), 0);
    EXPECT_FALSE(missionResultsEnabled());
}

TEST_F(MissionChoiceTest, RefreshRescoresALoadedGame)
{
    loadRecord(0x21);
    missions()->setCurrentIndex(1);
    Players[2].BonusPoints = 9;
    window_->RefreshMissionList();
    EXPECT_EQ(missions()->currentIndex(), 1);
    EXPECT_EQ(soldieringOf("Red  1"), " 9");
}

TEST_F(MissionChoiceTest, ChoiceRescoresALoadedGameUnderTheMission)
{
    addMission("Capture", "", 10, 2);
    window_->RefreshMissionList();
    loadRecord(0x21, 3);  // Red 1, three respawns
    loadRecord(0x41, 1);  // Blue 1, one respawn
    MissionResults[1] = {"Red", true, false};

    missions()->setCurrentIndex(2);
    EXPECT_EQ(soldieringOf("Red  1"), " 4");
    EXPECT_EQ(soldieringOf("Blue  1"), "-2");

    missions()->setCurrentIndex(0);
    EXPECT_EQ(soldieringOf("Red  1"), " 0");
}

TEST_F(MissionChoiceTest, ChoiceWithoutALoadedGameScoresNothing)
{
    addMission("Alpha");
    window_->RefreshMissionList();
    missions()->setCurrentIndex(2);
    EXPECT_EQ(window_->teamScores()->topLevelItemCount(), 0);
}

}  // namespace
