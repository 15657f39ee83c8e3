#include "missions_members/Scenarios.h"

#include "core/Banner.h"
#include "core/Databases.h"
#include "core/NumberText.h"
#include "core/StringTable.h"
#include "core/WindowRoom.h"
#include "missions_members/MissionNameEntry.h"
#include "missions_members/MissionRecord.h"
#include "platform/MsgBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextDocument>
#include <QVBoxLayout>

using MissionRecord::Objective;

namespace {

QLineEdit* makeBox(QWidget* parent, const QString& name)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QString textOf(const char* field)
{
    return ScenariosRS.value(QLatin1String(field)).toString();
}

QString numberOf(const QString& field)
{
    const QVariant value = ScenariosRS.value(field);
    return value.isNull() ? QString() : MissionRecord::boxNumber(value.toDouble());
}

void entryError(int messageId)
{
    MsgBox::show(LoadResString(messageId), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, LoadResString(176));
}

void saveError(const QString& text)
{
    MsgBox::show(text, MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, QStringLiteral("Mission Save Error"));
}

}  // namespace

Scenarios::Scenarios(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Scenarios"));
    buildControls();

    // Form_Load
    setCaptions();
    LoadMissionList();
    selectEntry(0);
    ShowMission();
    NewRecord = false;
    ObjectivesTab->setCurrentIndex(0);
    ObjectivesTab_Click();
    SetFieldsLocked(true);
}

void Scenarios::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    Frame1 = new QGroupBox(this);
    auto* selection = new QVBoxLayout(Frame1);
    MissionSelection1 = new QListWidget(Frame1);
    MissionSelection1->setObjectName(QStringLiteral("MissionSelection1"));
    selection->addWidget(MissionSelection1);
    const auto addButton = [this, selection](const char* name) {
        auto* button = new QPushButton(Frame1);
        button->setObjectName(QLatin1String(name));
        // Enter in a mission box must not press a button.
        button->setAutoDefault(false);
        selection->addWidget(button);
        return button;
    };
    NewButton = addButton("NewButton");
    Edit = addButton("Edit");
    Edit->setCheckable(true);
    Save = addButton("Save");
    Delete = addButton("Delete");
    selection->addSpacing(12);
    SelectExit = addButton("SelectExit");
    columns->addWidget(Frame1);

    Frame2 = new QGroupBox(this);
    auto* details = new QVBoxLayout(Frame2);
    MissionName = new QLabel(Frame2);
    MissionName->setObjectName(QStringLiteral("MissionName"));
    MissionName->setStyleSheet(QStringLiteral("font-weight: 600;"));
    details->addWidget(MissionName);
    Description = new QPlainTextEdit(Frame2);
    Description->setObjectName(QStringLiteral("Description"));
    details->addWidget(Description);

    for (int number = 1; number <= 8; ++number)
        Label[static_cast<std::size_t>(number)] = new QLabel(Frame2);

    auto* boxesRow = new QHBoxLayout;
    Frame5 = new QGroupBox(Frame2);
    auto* penalties = new QGridLayout(Frame5);
    RespawnPenalty = makeBox(Frame5, QStringLiteral("RespawnPenalty"));
    HealPenalty = makeBox(Frame5, QStringLiteral("HealPenalty"));
    penalties->addWidget(Label[2], 0, 0);
    penalties->addWidget(RespawnPenalty, 0, 1);
    penalties->addWidget(Label[6], 1, 0);
    penalties->addWidget(HealPenalty, 1, 1);
    boxesRow->addWidget(Frame5);
    General = new QGroupBox(Frame2);
    auto* general = new QGridLayout(General);
    GameDuration = makeBox(General, QStringLiteral("GameDuration"));
    TeamRatio = makeBox(General, QStringLiteral("TeamRatio"));
    general->addWidget(Label[7], 0, 0);
    general->addWidget(GameDuration, 0, 1);
    general->addWidget(Label[8], 1, 0);
    general->addWidget(TeamRatio, 1, 1);
    boxesRow->addWidget(General);
    details->addLayout(boxesRow);

    ObjectivesTab = new QTabBar(Frame2);
    ObjectivesTab->setObjectName(QStringLiteral("ObjectivesTab"));
    for (int set = 0; set < MissionRecord::kObjectiveSets; ++set)
        ObjectivesTab->addTab(QString());
    details->addWidget(ObjectivesTab);
    auto* objectives = new QGridLayout;
    const std::array<std::array<QLineEdit*, 3>*, 4> arrays = {&PrimaryObjectiveDescription, &SecondaryObjectiveDescription,
                                                              &PrimaryPoints, &SecondaryPoints};
    const std::array<const char*, 4> arrayNames = {"PrimaryObjectiveDescription", "SecondaryObjectiveDescription",
                                                   "PrimaryPoints", "SecondaryPoints"};
    for (std::size_t layer = 0; layer < arrays.size(); ++layer) {
        objectiveLayers_[layer] = new QStackedWidget(Frame2);
        for (std::size_t set = 0; set < 3; ++set) {
            QLineEdit* box = makeBox(objectiveLayers_[layer], QStringLiteral("%1(%2)").arg(QLatin1String(arrayNames[layer])).arg(set));
            (*arrays[layer])[set] = box;
            objectiveLayers_[layer]->addWidget(box);
        }
        objectiveLayers_[layer]->setFixedHeight(objectiveLayers_[layer]->widget(0)->sizeHint().height());
    }
    objectiveLayers_[2]->setMaximumWidth(80);
    objectiveLayers_[3]->setMaximumWidth(80);
    objectives->addWidget(Label[4], 0, 0);
    objectives->addWidget(objectiveLayers_[0], 0, 1);
    objectives->addWidget(Label[1], 0, 2);
    objectives->addWidget(objectiveLayers_[2], 0, 3);
    objectives->addWidget(Label[5], 1, 0);
    objectives->addWidget(objectiveLayers_[1], 1, 1);
    objectives->addWidget(Label[3], 1, 2);
    objectives->addWidget(objectiveLayers_[3], 1, 3);
    details->addLayout(objectives);
    columns->addWidget(Frame2, 1);

    connect(MissionSelection1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            MissionSelection1_Click();
    });
    connect(Description->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { descriptionEdits_.change(position, removed, added); });
    connect(ObjectivesTab, &QTabBar::currentChanged, this, &Scenarios::ObjectivesTab_Click);
    connect(NewButton, &QPushButton::clicked, this, &Scenarios::NewButton_Click);
    connect(Edit, &QPushButton::clicked, this, &Scenarios::Edit_Click);
    connect(Save, &QPushButton::clicked, this, &Scenarios::Save_Click);
    connect(Delete, &QPushButton::clicked, this, &Scenarios::Delete_Click);
    connect(SelectExit, &QPushButton::clicked, this, &Scenarios::SelectExit_Click);
    resizeWithinScreen(*this, QSize(900, 560));
}

void Scenarios::setCaptions()
{
    setWindowTitle(LoadResString(180));
    Frame1->setTitle(LoadResString(183));
    Frame2->setTitle(LoadResString(184));
    NewButton->setText(LoadResString(185));
    Edit->setText(LoadResString(186));
    Save->setText(LoadResString(187));
    Delete->setText(LoadResString(188));
    Frame5->setTitle(LoadResString(189));
    Label[2]->setText(LoadResString(190));
    Label[6]->setText(LoadResString(191));
    Label[4]->setText(LoadResString(192));
    Label[1]->setText(LoadResString(193));
    Label[3]->setText(LoadResString(193));
    Label[5]->setText(LoadResString(194));
    General->setTitle(LoadResString(195));
    Label[7]->setText(LoadResString(196));
    Label[8]->setText(LoadResString(197));
    SelectExit->setText(LoadResString(140));
    for (int set = 0; set < MissionRecord::kObjectiveSets; ++set)
        ObjectivesTab->setTabText(set, LoadResString(198 + set));
}

void Scenarios::LoadMissionList()
{
    ScenariosRS.MoveFirst();
    const QSignalBlocker quiet(MissionSelection1);
    MissionSelection1->clear();
    while (!ScenariosRS.atEOF()) {
        auto* entry = new QListWidgetItem(textOf("MissionName"), MissionSelection1);
        entry->setData(Qt::UserRole, ScenariosRS.value(QStringLiteral("ID")).toInt());
        ScenariosRS.MoveNext();
    }
    MissionSelection1->setCurrentRow(-1);
}

void Scenarios::selectEntry(int row)
{
    if (row < 0 || row >= MissionSelection1->count())
        return;
    {
        const QSignalBlocker quiet(MissionSelection1);
        MissionSelection1->setCurrentRow(row);
    }
    MissionSelection1_Click();
}

bool Scenarios::FindSelectedMission()
{
    const QListWidgetItem* entry = MissionSelection1->currentItem();
    const QVariant id = entry ? entry->data(Qt::UserRole) : QVariant();
    if (id.isNull())
        return false;
    return ScenariosRS.FindFirst(QStringLiteral("ID=") + NumberText::format(id.toInt()));
}

void Scenarios::MissionSelection1_Click()
{
    if (FindSelectedMission())
        ShowMission();
    else
        ClearMissionFields();
}

void Scenarios::ShowMission()
{
    if (!ScenariosRS.hasCurrent()) {
        ClearMissionFields();
        return;
    }
    MissionName->setText(textOf("MissionName"));
    std::array<QVariant, 4> pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = ScenariosRS.value(QLatin1String(MissionRecord::kDescriptionFields[i]));
    MissionRecord::DescriptionEdits stored(MissionRecord::joinDescription(pieces));
    Description->setPlainText(stored.boxText());
    descriptionEdits_ = stored;  // after the box took the text: filling it is no edit
    RespawnPenalty->setText(numberOf(QStringLiteral("RespawnPenalty")));
    HealPenalty->setText(numberOf(QStringLiteral("HealPenalty")));
    GameDuration->setText(textOf("GameDuration"));
    TeamRatio->setText(textOf("TeamRatio"));
    for (int set = 0; set < MissionRecord::kObjectiveSets; ++set) {
        const auto k = static_cast<std::size_t>(set);
        PrimaryObjectiveDescription[k]->setText(
            ScenariosRS.value(MissionRecord::objectiveDescriptionField(Objective::Primary, set)).toString());
        SecondaryObjectiveDescription[k]->setText(
            ScenariosRS.value(MissionRecord::objectiveDescriptionField(Objective::Secondary, set)).toString());
        PrimaryPoints[k]->setText(numberOf(MissionRecord::objectivePointsField(Objective::Primary, set)));
        SecondaryPoints[k]->setText(numberOf(MissionRecord::objectivePointsField(Objective::Secondary, set)));
    }
    // A text longer than its box shows its beginning, not its end.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setCursorPosition(0);
    showMissionButtons(true);
}

void Scenarios::ClearMissionFields()
{
    MissionName->clear();
    Description->clear();
    descriptionEdits_ = {};
    GameDuration->clear();
    TeamRatio->clear();
    RespawnPenalty->setText(QStringLiteral("0"));
    HealPenalty->setText(QStringLiteral("0"));
    for (std::size_t k = 0; k < 3; ++k) {
        PrimaryObjectiveDescription[k]->clear();
        SecondaryObjectiveDescription[k]->clear();
        PrimaryPoints[k]->setText(QStringLiteral("0"));
        SecondaryPoints[k]->setText(QStringLiteral("0"));
    }
    showMissionButtons(false);
}

void Scenarios::showMissionButtons(bool missionShown)
{
    missionShown_ = missionShown;
    Edit->setEnabled(missionShown);
    // An entry without a row (its New failed to store it) keeps Save, which says so.
    Save->setEnabled(missionShown || MissionSelection1->currentItem() != nullptr);
    Delete->setEnabled(missionShown);
}

void Scenarios::SetFieldsLocked(bool locked)
{
    Edit->setText(locked ? QStringLiteral("Edit") : QStringLiteral("Editing"));
    Edit->setChecked(!locked);
    FieldsLocked = locked;
    Description->setReadOnly(locked);
    for (QLineEdit* box : {RespawnPenalty, HealPenalty, GameDuration, TeamRatio})
        box->setReadOnly(locked);
    for (const auto* boxes : {&PrimaryObjectiveDescription, &SecondaryObjectiveDescription, &PrimaryPoints, &SecondaryPoints}) {
        for (QLineEdit* box : *boxes)
            box->setReadOnly(locked);
    }
}

void Scenarios::Edit_Click()
{
    SetFieldsLocked(false);
}

void Scenarios::ObjectivesTab_Click()
{
    const int set = ObjectivesTab->currentIndex();
    for (QStackedWidget* layer : objectiveLayers_)
        layer->setCurrentIndex(set);
}

void Scenarios::NewButton_Click()
{
    QString name;
    {
        MissionNameEntry prompt(this);
        prompt.exec();
        name = prompt.NewMissionName;
    }
    if (name.isEmpty())
        return;
    auto* entry = new QListWidgetItem(name, MissionSelection1);
    selectEntry(MissionSelection1->row(entry));
    ClearMissionFields();
    MissionName->setText(name);
    Description->setPlainText(QStringLiteral("Enter Mission Details"));
    NewRecord = true;
    QuietSave = true;
    Save_Click();
    NewRecord = false;
    SetFieldsLocked(false);
}

QString Scenarios::descriptionText() const
{
    // The raw text keeps the no-break spaces that toPlainText() turns into blanks.
    QString boxText = Description->document()->toRawText();
    boxText.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    return descriptionEdits_.toStore(boxText);
}

void Scenarios::Save_Click()
{
    // Without a shown row an edit would land on whatever row the record set stands on.
    if (!NewRecord && !missionShown_) {
        if (const QListWidgetItem* entry = MissionSelection1->currentItem()) {
            saveError(QStringLiteral("The mission \"%1\" is not stored. Choose New and enter its name again to store it.")
                          .arg(entry->text()));
        }
        return;
    }
    const QString description = descriptionText();
    if (description.size() > MissionRecord::kMaxDescriptionLength) {
        entryError(175);
        return;
    }
    if (description.isEmpty()) {
        entryError(177);
        return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (PrimaryObjectiveDescription[k]->text().size() > MissionRecord::kMaxObjectiveLength
            || SecondaryObjectiveDescription[k]->text().size() > MissionRecord::kMaxObjectiveLength) {
            entryError(178);
            return;
        }
    }
    if (!storeMission(description)) {
        ScenariosRS.CancelUpdate();
        saveError(QStringLiteral("Error occured when saving Mission. Please check the entered data."));
        return;
    }
    LoadMissionList();
    selectEntry(MissionSelection1->count() - 1);
    if (!QuietSave)
        MsgBox::show(LoadResString(179), MsgBox::Buttons::Ok, MsgBox::Icon::Information, LoadResString(180));
    QuietSave = false;
    SetFieldsLocked(true);
}

bool Scenarios::storeMission(const QString& description)
{
    bool opened = false;
    if (NewRecord) {
        NewRecord = false;
        opened = ScenariosRS.AddNew();
    } else {
        opened = ScenariosRS.Edit();
    }
    if (!opened)
        return false;
    const auto write = [](const QString& field, const QVariant& value) { return ScenariosRS.setValue(field, value); };

    if (!write(QStringLiteral("MissionName"), MissionName->text()))
        return false;
    const auto pieces = MissionRecord::splitDescription(description);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!write(QLatin1String(MissionRecord::kDescriptionFields[i]), pieces[i]))
            return false;
    }
    if (!write(QStringLiteral("RespawnPenalty"), NumberText::leadingNumber(RespawnPenalty->text()))
        || !write(QStringLiteral("HealPenalty"), NumberText::leadingNumber(HealPenalty->text()))
        || !write(QStringLiteral("GameDuration"), GameDuration->text()))
        return false;
    for (const auto* boxes : {&PrimaryPoints, &SecondaryPoints}) {
        for (QLineEdit* box : *boxes) {
            if (box->text().isEmpty())
                box->setText(QStringLiteral("0"));
        }
    }
    for (int set = 0; set < MissionRecord::kObjectiveSets; ++set) {
        const auto k = static_cast<std::size_t>(set);
        if (!write(MissionRecord::objectiveDescriptionField(Objective::Primary, set), PrimaryObjectiveDescription[k]->text())
            || !write(MissionRecord::objectiveDescriptionField(Objective::Secondary, set),
                      SecondaryObjectiveDescription[k]->text())
            || !write(MissionRecord::objectivePointsField(Objective::Primary, set), PrimaryPoints[k]->text())
            || !write(MissionRecord::objectivePointsField(Objective::Secondary, set), SecondaryPoints[k]->text()))
            return false;
    }
    return write(QStringLiteral("TeamRatio"), TeamRatio->text()) && ScenariosRS.Update();
}

void Scenarios::Delete_Click()
{
    if (!missionShown_)
        return;
    if (MsgBox::show(LoadResString(173), MsgBox::Buttons::OkCancel, MsgBox::Icon::Question, LoadResString(173))
        != MsgBox::Answer::Ok)
        return;
    if (!ScenariosRS.Delete()) {
        MsgBox::show(QStringLiteral("The mission could not be deleted: %1").arg(ScenariosRS.lastError()),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, LoadResString(180));
        return;
    }
    ScenariosRS.MoveFirst();
    {
        const QSignalBlocker quiet(MissionSelection1);
        delete MissionSelection1->takeItem(MissionSelection1->currentRow());
    }
    selectEntry(0);
    ShowMission();
}

void Scenarios::SelectExit_Click()
{
    if (NewRecord || !FieldsLocked) {
        if (MsgBox::show(LoadResString(181), MsgBox::Buttons::YesNo, MsgBox::Icon::Exclamation, LoadResString(182))
            == MsgBox::Answer::Yes)
            Save_Click();
    }
    ScenariosRS.MoveFirst();
    hide();
}

void Scenarios::Form_Unload()
{
    ScenariosRS.MoveFirst();
}

void Scenarios::reject()
{
    close();
}

void Scenarios::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    done(QDialog::Rejected);
    event->accept();
}
