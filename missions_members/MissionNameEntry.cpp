#include "missions_members/MissionNameEntry.h"

#include "core/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MissionNameEntry::MissionNameEntry(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MissionNameEntry"));
    setWindowTitle(LoadResString(139));

    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(LoadResString(138), this);
    layout->addWidget(Label1);
    MissionEntry = new QLineEdit(LoadResString(139), this);
    MissionEntry->setObjectName(QStringLiteral("MissionEntry"));
    MissionEntry->selectAll();
    layout->addWidget(MissionEntry);

    auto* buttons = new QHBoxLayout;
    auto* OK = new QPushButton(LoadResString(140), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    auto* Cancel = new QPushButton(LoadResString(141), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(OK, &QPushButton::clicked, this, &MissionNameEntry::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &MissionNameEntry::Cancel_Click);
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

void MissionNameEntry::OK_Click()
{
    NewMissionName = MissionEntry->text();
    accept();
}

void MissionNameEntry::Cancel_Click()
{
    NewMissionName.clear();
    QDialog::reject();
}

void MissionNameEntry::reject()
{
    Cancel_Click();
}
