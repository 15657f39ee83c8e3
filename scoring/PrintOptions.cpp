#include "scoring/PrintOptions.h"

#include "core/NumberText.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "platform/MsgBox.h"
#include "scoring/ScoreSheets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {

// Olive and brown blotches on a khaki ground, the same every time.
QPixmap camouflage(QSize size)
{
    QPixmap pattern(size);
    pattern.fill(QColor(0x8f, 0x8a, 0x5c));
    QPainter painter(&pattern);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QRandomGenerator random(1979);
    const QColor colours[] = {QColor(0x4b, 0x53, 0x20), QColor(0x6b, 0x4f, 0x2a), QColor(0x2f, 0x33, 0x1f)};
    for (int blotch = 0; blotch < size.width() / 6; ++blotch) {
        painter.setBrush(colours[blotch % 3]);
        const int width = 20 + random.bounded(40);
        const int height = 8 + random.bounded(20);
        painter.drawEllipse(random.bounded(size.width()) - width / 2, random.bounded(size.height()) - height / 2,
                            width, height);
    }
    return pattern;
}

}  // namespace

PrintOptions::PrintOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintOptions"));

    auto* layout = new QVBoxLayout(this);
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* choices = new QGridLayout(Frame1);
    PrintActive = new QRadioButton(Frame1);
    PrintAll = new QRadioButton(Frame1);
    PrintTeam = new QRadioButton(Frame1);
    PrintOne = new QRadioButton(Frame1);
    TeamID2 = new QComboBox(Frame1);
    TeamID = new QComboBox(Frame1);
    PlayerID = new QComboBox(Frame1);
    choices->addWidget(PrintActive, 0, 0, 1, 3);
    choices->addWidget(PrintAll, 1, 0, 1, 3);
    choices->addWidget(PrintTeam, 2, 0);
    choices->addWidget(TeamID2, 2, 1);
    choices->addWidget(PrintOne, 3, 0);
    choices->addWidget(TeamID, 3, 1);
    choices->addWidget(PlayerID, 3, 2);
    layout->addWidget(Frame1);

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* outputs = new QVBoxLayout(Frame2);
    PrintPrinter = new QRadioButton(Frame2);
    PrintFile = new QRadioButton(Frame2);
    outputs->addWidget(PrintPrinter);
    outputs->addWidget(PrintFile);
    Frame3 = new QGroupBox(this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    auto* options = new QVBoxLayout(Frame3);
    HideRank = new QCheckBox(Frame3);
    options->addWidget(HideRank);
    auto* lowerFrames = new QHBoxLayout;
    lowerFrames->addWidget(Frame2);
    lowerFrames->addWidget(Frame3);
    layout->addLayout(lowerFrames);

    auto* Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(camouflage(QSize(420, 48)));
    Picture1->setScaledContents(true);
    auto* buttons = new QHBoxLayout(Picture1);
    OK = new QPushButton(Picture1);
    Cancel = new QPushButton(Picture1);
    OK->setDefault(true);
    buttons->addWidget(OK);
    buttons->addStretch();
    buttons->addWidget(Cancel);
    layout->addWidget(Picture1);

    // The two groups of option buttons are independent of each other.
    auto* sheets = new QButtonGroup(this);
    for (QRadioButton* choice : {PrintActive, PrintAll, PrintTeam, PrintOne})
        sheets->addButton(choice);
    auto* output = new QButtonGroup(this);
    output->addButton(PrintPrinter);
    output->addButton(PrintFile);

    const std::pair<QObject*, const char*> names[] = {
        {PrintActive, "PrintActive"}, {PrintAll, "PrintAll"},         {PrintTeam, "PrintTeam"},
        {PrintOne, "PrintOne"},       {TeamID2, "TeamID2"},           {TeamID, "TeamID"},
        {PlayerID, "PlayerID"},       {PrintPrinter, "PrintPrinter"}, {PrintFile, "PrintFile"},
        {HideRank, "HideRank"},       {OK, "OK"},                     {Cancel, "Cancel"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    const auto onChoice = [this](QRadioButton* choice, void (PrintOptions::*handler)()) {
        connect(choice, &QRadioButton::toggled, this, [this, handler](bool chosen) {
            if (chosen)
                (this->*handler)();
        });
    };
    onChoice(PrintActive, &PrintOptions::PrintActive_Click);
    onChoice(PrintAll, &PrintOptions::PrintAll_Click);
    onChoice(PrintOne, &PrintOptions::PrintOne_Click);
    onChoice(PrintTeam, &PrintOptions::PrintTeam_Click);
    connect(OK, &QPushButton::clicked, this, &PrintOptions::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &PrintOptions::Cancel_Click);

    Form_Load();
}

void PrintOptions::Form_Load()
{
    Frame1->setTitle(LoadResString(149));
    Frame2->setTitle(LoadResString(150));
    Frame3->setTitle(LoadResString(151));
    PrintActive->setText(LoadResString(152));
    PrintAll->setText(LoadResString(153));
    PrintTeam->setText(LoadResString(154));
    PrintOne->setText(LoadResString(155));
    PrintPrinter->setText(LoadResString(156));
    PrintFile->setText(LoadResString(157));
    HideRank->setText(LoadResString(158));
    setWindowTitle(LoadResString(159));
    OK->setText(LoadResString(140));
    Cancel->setText(LoadResString(141));

    enableLists(false, false);
    PrintActive->setChecked(true);
    PrintPrinter->setChecked(true);

    for (QComboBox* teams : {TeamID, TeamID2}) {
        for (int id : {114, 115, 116})
            teams->addItem(LoadResString(id));
    }
    for (int number = 0; number <= 95; ++number)
        PlayerID->addItem(NumberText::format(number));
    TeamID->setCurrentIndex(0);
    TeamID2->setCurrentIndex(0);
    PlayerID->setCurrentIndex(0);
    Action = 0;
}

void PrintOptions::enableLists(bool oneListsEnabled, bool teamListEnabled)
{
    TeamID->setEnabled(oneListsEnabled);
    PlayerID->setEnabled(oneListsEnabled);
    TeamID2->setEnabled(teamListEnabled);
}

void PrintOptions::PrintActive_Click()
{
    enableLists(false, false);
}

void PrintOptions::PrintAll_Click()
{
    enableLists(false, false);
}

void PrintOptions::PrintOne_Click()
{
    enableLists(true, false);
}

void PrintOptions::PrintTeam_Click()
{
    enableLists(false, true);
}

void PrintOptions::OK_Click()
{
    if (PrintActive->isChecked()) {
        Action = ScoreSheets::kActiveSlots;
    } else if (PrintAll->isChecked()) {
        Action = ScoreSheets::kAllSlots;
    } else if (PrintOne->isChecked()) {
        Action = ScoreSheets::kOnePlayer;
        Team = static_cast<std::int16_t>(TeamID->currentIndex() + 1);
        Player = static_cast<std::int16_t>(PlayerID->currentIndex());
    } else if (PrintTeam->isChecked()) {
        Action = ScoreSheets::kOneTeam;
        Team = static_cast<std::int16_t>(TeamID2->currentIndex() + 1);
    }
    if (PrintOne->isChecked() && Player > Player::GetMaxPlayerNumber(Team)) {
        MsgBox::show(QStringLiteral("Invalid player ID selected for this Team"), MsgBox::Buttons::OkCancel,
                     MsgBox::Icon::Exclamation);
        return;
    }
    if (PrintFile->isChecked())
        Output = 2;
    else if (PrintPrinter->isChecked())
        Output = 1;
    HideRankings = HideRank->isChecked();
    accept();
}

void PrintOptions::Cancel_Click()
{
    Action = 0;
    QDialog::reject();
}

void PrintOptions::reject()
{
    Cancel_Click();
}
