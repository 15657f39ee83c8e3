#include "scoring/AdminData.h"

#include "core/Globals.h"
#include "core/NumberText.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "core/WindowRoom.h"
#include "scoring/PlayerTable.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 3;
constexpr int kMinutesPerHour = 60;
}  // namespace

AdminData::AdminData(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AdminData"));
    resizeWithinScreen(*this, QSize(420, 480));
    auto* layout = new QVBoxLayout(this);
    AdminDataList = new QTreeWidget(this);
    AdminDataList->setObjectName(QStringLiteral("AdminData"));
    AdminDataList->setRootIsDecorated(false);
    AdminDataList->setUniformRowHeights(true);
    // The three columns share the width equally, also once the window has been laid out or resized.
    AdminDataList->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(AdminDataList);
    auto* Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    connect(Command1, &QPushButton::clicked, this, &AdminData::Command1_Click);
    layout->addWidget(Command1, 0, Qt::AlignRight);
    Form_Load();
}

void AdminData::Form_Load()
{
    setWindowTitle(LoadResString(136));
    findChild<QPushButton*>(QStringLiteral("Command1"))->setText(LoadResString(137));
    AdminDataList->setColumnCount(kColumns);
    AdminDataList->setHeaderLabels({LoadResString(104), LoadResString(134), LoadResString(135)});
    FillAdminList();
}

void AdminData::FillAdminList()
{
    AdminDataList->clear();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
        const std::uint8_t code = Player::codeOfSlot(slot);
        const int hours = player.RunCounter / kMinutesPerHour;
        const int minutes = player.RunCounter - kMinutesPerHour * hours;
        auto* row = new QTreeWidgetItem(AdminDataList);
        row->setText(0, Player::listedPlayerLabel(code, TeamNames));
        row->setText(1, NumberText::format(hours) + QStringLiteral("H ") + NumberText::format(minutes)
                            + QStringLiteral("M"));
        row->setText(2, NumberText::format(player.AdminKillCount));
    }
}

void AdminData::Command1_Click()
{
    hide();
}
