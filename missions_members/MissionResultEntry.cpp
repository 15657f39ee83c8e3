#include "missions_members/MissionResultEntry.h"

#include "core/Banner.h"
#include "core/Databases.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/StringTable.h"
#include "core/LoadedDialog.h"
#include "missions_members/MissionChoice.h"
#include "missions_members/MissionRecord.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using MissionRecord::Objective;

void MissionResultEntry::showFor(QWidget* owner, MissionChoice& missions)
{
    loadedDialog<MissionResultEntry>(owner, missions).exec();
}

MissionResultEntry::MissionResultEntry(MissionChoice& missions, QWidget* owner) : QDialog(owner), missions_(missions)
{
    setObjectName(QStringLiteral("MissionResultEntry"));
    setWindowTitle(LoadResString(142));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));
    auto* frames = new QHBoxLayout;
    layout->addLayout(frames);
    const std::array<QComboBox**, 3> teams = {&TeamA, &TeamB, &TeamC};
    const std::array<const char*, 3> teamNames = {"TeamA", "TeamB", "TeamC"};
    for (std::size_t set = 0; set < 3; ++set) {
        auto* frame = new QGroupBox(LoadResString(143 + static_cast<int>(set)), this);
        frame->setObjectName(QStringLiteral("Frame%1").arg(set + 1));
        auto* grid = new QGridLayout(frame);
        auto* team = new QComboBox(frame);
        team->setObjectName(QLatin1String(teamNames[set]));
        team->setEditable(true);
        team->setInsertPolicy(QComboBox::NoInsert);
        // The typed text is the team credited, compared exactly: no completion may replace it
        // with a team name that only matches it without regard to case or by its beginning.
        team->setCompleter(nullptr);
        *teams[set] = team;
        grid->addWidget(new QLabel(LoadResString(113), frame), 0, 0);
        grid->addWidget(team, 0, 1);
        PrimaryCompleted[set] = new QCheckBox(LoadResString(146), frame);
        PrimaryCompleted[set]->setObjectName(QStringLiteral("PrimaryCompleted(%1)").arg(set));
        SecondaryCompleted[set] = new QCheckBox(LoadResString(147), frame);
        SecondaryCompleted[set]->setObjectName(QStringLiteral("SecondaryCompleted(%1)").arg(set));
        grid->addWidget(PrimaryCompleted[set], 1, 0, 1, 2);
        grid->addWidget(SecondaryCompleted[set], 2, 0, 1, 2);
        frames->addWidget(frame);
    }
    auto* Label1 = new QLabel(LoadResString(148), this);
    Label1->setWordWrap(true);
    layout->addWidget(Label1);

    auto* buttons = new QHBoxLayout;
    auto* OK = new QPushButton(LoadResString(140), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &MissionResultEntry::OK_Click);
    buttons->addStretch();
    buttons->addWidget(OK);
    layout->addLayout(buttons);
}

void MissionResultEntry::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void MissionResultEntry::Form_Activate()
{
    for (std::size_t k = 1; k <= 3; ++k) {
        PrimaryCompleted[k - 1]->setChecked(MissionResults[k].PrimaryCompleted);
        SecondaryCompleted[k - 1]->setChecked(MissionResults[k].SecondaryCompleted);
    }
    const auto boxes = teamBoxes();
    for (std::size_t k = 1; k <= 3; ++k) {
        QComboBox* team = boxes[k - 1];
        team->clear();
        team->addItems({TeamNames[1], TeamNames[2], TeamNames[3]});
        team->setEditText(MissionResults[k].TeamName);
    }
    if (!missions_.ActivateCurrentMissionRecord())
        return;
    for (int set = 0; set < 3; ++set) {
        const auto k = static_cast<std::size_t>(set);
        PrimaryCompleted[k]->setToolTip(
            GetFirstLine(ScenariosRS.value(MissionRecord::objectiveDescriptionField(Objective::Primary, set)).toString()));
        SecondaryCompleted[k]->setToolTip(
            GetFirstLine(ScenariosRS.value(MissionRecord::objectiveDescriptionField(Objective::Secondary, set)).toString()));
    }
}

void MissionResultEntry::OK_Click()
{
    const auto boxes = teamBoxes();
    for (std::size_t k = 1; k <= 3; ++k) {
        MissionResults[k].TeamName = boxes[k - 1]->currentText();
        MissionResults[k].PrimaryCompleted = PrimaryCompleted[k - 1]->isChecked();
        MissionResults[k].SecondaryCompleted = SecondaryCompleted[k - 1]->isChecked();
    }
    hide();
}

void MissionResultEntry::reject()
{
    close();
}

void MissionResultEntry::closeEvent(QCloseEvent* event)
{
    unloadDialog(*this);
    event->accept();
}
