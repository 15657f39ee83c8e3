#include "scoring/PlayerDetails.h"

#include "core/Globals.h"
#include "core/NumberText.h"
#include "core/Player.h"
#include "platform/Database.h"
#include "scoring/PlayerTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

struct DisplayLine {
    const char* caption;
    const char* display;
};

struct Frame {
    const char* caption;
    std::vector<DisplayLine> lines;
};

const Frame kFrames[] = {
    {"Calculated", {{"Soldiering:", "SoldieringDisplay"}, {"Accuracy:", "AccuracyDisplay"}}},
    {"General",
     {{"Power Cheat:", "PowerCheatDisplay"},
      {"Admin Kills:", "AdminKillDisplay"},
      {"Saved to DB:", "CommitedDisplay"},
      {"Member Index:", "MemberIndexDisplay"},
      {"Member ID:", "MemberIDDisplay"},
      {"Secondary Damage:", "SecondaryDamageDisplay"},
      {"Primary Damage:", "PrimaryDamageDisplay"}}},
    {"Counters",
     {{"Deaths:", "DeathDisplay"},
      {"Run Time:", "RunTimeDisplay"},
      {"Respawns:", "RespawnDisplay"},
      {"Ammo Adds:", "AmmoAddDisplay"},
      {"Heal Points:", "HealDisplay"}}},
    {"Totals", {{"Damage Dealt:", "DamageDisplay"}, {"Shots Fired:", "TotalShotsDisplay"}}},
    {"Values Remaining",
     {{"Remaining Ammo:", "RemAmmoDisplay"},
      {"Remaining Clips:", "RemClipsDisplay"},
      {"Remaining Health:", "RemHealthDisplay"}}},
};

QWidget* frameOf(const Frame& frame, QWidget* parent)
{
    auto* box = new QGroupBox(QLatin1String(frame.caption), parent);
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (const DisplayLine& line : frame.lines) {
        grid->addWidget(new QLabel(QLatin1String(line.caption), box), row, 0);
        auto* value = new QLabel(box);
        value->setObjectName(QLatin1String(line.display));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // Frames beside a taller one keep their lines at the top instead of spreading them out.
    grid->setRowStretch(row, 1);
    return box;
}

QListWidget* listFrame(const QString& caption, const char* name, QWidget* parent, QLayout* layout)
{
    auto* box = new QGroupBox(caption, parent);
    auto* boxLayout = new QVBoxLayout(box);
    auto* list = new QListWidget(box);
    list->setObjectName(QLatin1String(name));
    boxLayout->addWidget(list);
    layout->addWidget(box);
    return list;
}

QString accuracyText(float accuracy)
{
    if (accuracy == 0)
        return QStringLiteral("N/A");
    return QLocale().toString(static_cast<double>(accuracy) * 100, 'f', 2) + QLatin1Char('%');
}

}  // namespace

PlayerDetails::PlayerDetails(RecordSet& members, MemberLocator locateMember, QWidget* parent)
    : QDialog(parent), members_(members), locateMember_(std::move(locateMember))
{
    setObjectName(QStringLiteral("PlayerDetails"));
    setWindowTitle(QStringLiteral("Player Detailed Data"));
    auto* layout = new QVBoxLayout(this);
    // Which player the window shows ("Red 4"), above everything recorded for it.
    auto* PlayerIDDisplay = new QLabel(this);
    PlayerIDDisplay->setObjectName(QStringLiteral("PlayerIDDisplay"));
    QFont heading = PlayerIDDisplay->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    PlayerIDDisplay->setFont(heading);
    PlayerIDDisplay->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(PlayerIDDisplay);
    auto* frames = new QGridLayout;
    int position = 0;
    for (const Frame& frame : kFrames) {
        frames->addWidget(frameOf(frame, this), position / 3, position % 3);
        ++position;
    }
    layout->addLayout(frames);

    auto* lists = new QHBoxLayout;
    WhoYouHit = listFrame(QStringLiteral("Damage Inflicted"), "WhoYouHit", this, lists);
    WhoHitYou = listFrame(QStringLiteral("Damage Taken"), "WhoHitYou", this, lists);
    layout->addLayout(lists);

    auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &PlayerDetails::OKButton_Click);
    layout->addWidget(OKButton, 0, Qt::AlignRight);
}

QLabel* PlayerDetails::display(const char* name) const
{
    return findChild<QLabel*>(QLatin1String(name));
}

void PlayerDetails::showEvent(QShowEvent* event)
{
    Form_Activate();
    // The texts just set need their room before the window appears.
    layout()->activate();
    QDialog::showEvent(event);
}

// "Blue 7:  25", followed by "  (Ann Lee)" when the slot's member is found.
QString PlayerDetails::hitRow(int slot, std::int32_t amount) const
{
    const std::uint8_t code = Player::codeOfSlot(slot);
    QString row = Player::playerLabel(code, TeamNames) + QStringLiteral(": ") + NumberText::format(amount);
    const std::int32_t member = Players[static_cast<std::size_t>(slot)].MemberIndex;
    if (member != 0 && locateMember_(member)) {
        row += QStringLiteral("  (") + members_.value(QStringLiteral("FirstName")).toString() + QLatin1Char(' ')
               + members_.value(QStringLiteral("LastName")).toString() + QLatin1Char(')');
    }
    return row;
}

void PlayerDetails::Form_Activate()
{
    if (Index < 1 || Index > kPlayerSlots)
        return;
    const PlayerRecord& player = Players[static_cast<std::size_t>(Index)];
    const std::pair<const char*, QString> texts[] = {
        {"PlayerIDDisplay", Player::playerLabel(Player::codeOfSlot(Index), TeamNames)},
        {"TotalShotsDisplay", NumberText::format(player.ShotCount)},
        {"DamageDisplay", NumberText::format(player.TotalDamage)},
        {"SoldieringDisplay", NumberText::format(player.Soldiering)},
        {"HealDisplay", NumberText::format(player.HealCount)},
        {"AmmoAddDisplay", NumberText::format(player.AmmoAddCount)},
        {"AdminKillDisplay", NumberText::format(player.AdminKillCount)},
        {"RespawnDisplay", NumberText::format(player.RespawnCount)},
        {"DeathDisplay", NumberText::format(player.DeathCount)},
        {"RunTimeDisplay", QString::number(player.RunCounter)},
        {"RemHealthDisplay", QString::number(player.RemainingHealth)},
        {"RemClipsDisplay", QString::number(player.RemainingClips)},
        {"RemAmmoDisplay", NumberText::format(player.RemainingAmmo)},
        {"SecondaryDamageDisplay", NumberText::format(player.SecondaryDamage)},
        {"PrimaryDamageDisplay", NumberText::format(player.PrimaryDamage)},
        {"MemberIndexDisplay", NumberText::format(player.MemberIndex)},
        {"MemberIDDisplay", player.DallasID},
        {"CommitedDisplay", player.Committed ? QStringLiteral("True") : QStringLiteral("False")},
        {"PowerCheatDisplay", NumberText::format(player.PowerCheatFlag)},
        {"AccuracyDisplay", accuracyText(player.Accuracy)},
    };
    for (const auto& [name, text] : texts)
        display(name)->setText(text);

    WhoYouHit->clear();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const std::int32_t dealt = Players[static_cast<std::size_t>(slot)].HitData[static_cast<std::size_t>(Index)];
        if (dealt > 0)
            WhoYouHit->addItem(hitRow(slot, dealt));
    }
    WhoHitYou->clear();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const std::int32_t received = player.HitData[static_cast<std::size_t>(slot)];
        if (received > 0)
            WhoHitYou->addItem(hitRow(slot, received));
    }
    const std::pair<const char*, std::int32_t> otherDamage[] = {
        {"Explosive: ", player.ExplosiveDamage},
        {"Radiation: ", player.RadiationDamage},
        {"Stuns: ", player.StunCount},
    };
    for (const auto& [caption, amount] : otherDamage) {
        if (amount > 0)
            WhoHitYou->addItem(QLatin1String(caption) + NumberText::format(amount));
    }
}

void PlayerDetails::OKButton_Click()
{
    hide();
}
