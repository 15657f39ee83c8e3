#include "scoring/BonusPoints.h"

#include "core/NumberText.h"
#include "core/StringTable.h"
#include "platform/MsgBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

BonusPoints::BonusPoints(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BonusPoints"));
    setWindowTitle(QStringLiteral("Bonus Points"));
    auto* layout = new QVBoxLayout(this);
    auto* Label1 = new QLabel(QStringLiteral("Bonus Points for this player:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    BonusPointsEntry = new QLineEdit(this);
    BonusPointsEntry->setObjectName(QStringLiteral("BonusPointsEntry"));
    layout->addWidget(BonusPointsEntry);
    auto* Label2 = new QLabel(QStringLiteral("This value is added to the player's Soldiering Total."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(Label2);

    auto* buttons = new QHBoxLayout;
    auto* OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    auto* Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(OK, &QPushButton::clicked, this, &BonusPoints::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &BonusPoints::Cancel_Click);
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
}

void BonusPoints::showEvent(QShowEvent* event)
{
    // Loaded when first shown, so it shows the Value the caller set.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    QDialog::showEvent(event);
}

void BonusPoints::Form_Load()
{
    findChild<QPushButton*>(QStringLiteral("Cancel"))->setText(LoadResString(141));
    BonusPointsEntry->setText(NumberText::format(Value));
}

void BonusPoints::OK_Click()
{
    const auto bonus = NumberText::roundHalfEven(NumberText::leadingNumber(BonusPointsEntry->text()));
    if (!bonus || *bonus < std::numeric_limits<std::int32_t>::min()
        || *bonus > std::numeric_limits<std::int32_t>::max()) {
        MsgBox::show(QStringLiteral("The bonus must be a number from -2147483648 to 2147483647."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation, windowTitle());
        BonusPointsEntry->setFocus();
        return;
    }
    Value = static_cast<std::int32_t>(*bonus);
    hide();
}

void BonusPoints::Cancel_Click()
{
    hide();
}
