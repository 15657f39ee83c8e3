#include "field_tools/BoxConfig.h"

#include "core/EscapeKey.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/LoadedDialog.h"
#include "core/NumberText.h"
#include "core/Player.h"
#include "field_tools/BoxMessage.h"
#include "platform/CommControl.h"
#include "platform/MsgBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kLineSettings = QStringLiteral("19200,N,8,1");
const QString kTitle = QStringLiteral("Korvane Box Config");

void commsError(const QString& text)
{
    MsgBox::show(text, MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, QStringLiteral("Comms error"));
}

}  // namespace

BoxConfig& BoxConfig::loadFor(QWidget* owner)
{
    return loadedDialog<BoxConfig>(owner);
}

BoxConfig::BoxConfig(QWidget* parent) : QDialog(parent), MSComm1(std::make_unique<CommControl>())
{
    setObjectName(QStringLiteral("BoxConfig"));
    ignoreEscapeKey(*this);
    setWindowTitle(QStringLiteral("Util Box Configuration"));
    buildControls();

    // Form_Load
    MSComm1->setSettings(kLineSettings);
    MSComm1->setRThreshold(1);
    connect(MSComm1.get(), &CommControl::onComm, this, &BoxConfig::MSComm1_OnComm);
}

BoxConfig::~BoxConfig()
{
    closePort();
}

void BoxConfig::buildControls()
{
    auto* frame = new QGroupBox(QStringLiteral("Box Config"), this);
    auto* form = new QFormLayout(frame);

    BoxType = new QComboBox(frame);
    BoxType->setObjectName(QStringLiteral("BoxType"));
    BoxType->setEditable(true);
    BoxType->addItems({QStringLiteral("Medic"), QStringLiteral("Ammo"), QStringLiteral("Respawn Any"),
                       QStringLiteral("Repair"), QStringLiteral("Multi"), QStringLiteral("Respawn Dead"),
                       QStringLiteral("Multi-Player"), QStringLiteral("Dom. (IR)"), QStringLiteral("Dom. (iBtn)")});
    BoxType->setCurrentIndex(0);
    BoxType->setToolTip(QStringLiteral(
        "Sets the type of box; Medic (for healing players), Ammo (for giving ammo clips), Respawn (for restoring "
        "player health and ammo back to full, Repair (for repairing base devices.), Multi (for all at once), or "
        "Multi-Player (for all at once except Respawn)))"));
    TeamList = new QComboBox(frame);
    TeamList->setObjectName(QStringLiteral("TeamList"));
    TeamList->setEditable(true);
    TeamList->addItem(QStringLiteral("All"));
    for (int team = 1; team <= 3; ++team)
        TeamList->addItem(Player::GetTeamName(team));
    TeamList->setCurrentIndex(0);

    const auto numberBox = [frame](const char* name, const char* text, const char* tip) {
        auto* box = new QLineEdit(QLatin1String(text), frame);
        box->setObjectName(QLatin1String(name));
        box->setToolTip(QLatin1String(tip));
        return box;
    };
    PointsPerAct = numberBox("PointsPerAct", "10",
                             "Sets the number of Points removed when the device is activated. Set to 0 for a device "
                             "that never runs out.");
    RechargePoints = numberBox("RechargePoints", "5",
                               "Sets the number of points that are added to the boxes points every 10 seconds. Set to "
                               "0 for a box that doesn't recharge itself.");
    ActivationAmount = numberBox("ActivationAmount", "10",
                                 "Sets the amount of health or ammo clips given to the player when the box is "
                                 "activated.");
    AutoModeTime = numberBox("AutoModeTime", "0",
                             "Sets the time for which the device will automatically activate itself. Set to 0 for a "
                             "manually controlled box. Units are 10 seconds ie value of 2 here sets 20 seconds.");
    Destroyable = new QCheckBox(QStringLiteral("Destroyable"), frame);
    Destroyable->setObjectName(QStringLiteral("Destroyable"));
    Destroyable->setChecked(true);

    auto* teamLabel = new QLabel(QStringLiteral("Use with Team"), frame);
    teamLabel->setToolTip(QStringLiteral("Controls what Team(s) can use this Box."));
    form->addRow(QStringLiteral("Box Type"), BoxType);
    form->addRow(teamLabel, TeamList);
    form->addRow(QStringLiteral("Points used per activation"), PointsPerAct);
    form->addRow(QStringLiteral("Points to recharge"), RechargePoints);
    form->addRow(QStringLiteral("Amount to give per activation"), ActivationAmount);
    form->addRow(QStringLiteral("Automatic mode time x10"), AutoModeTime);
    form->addRow(QString(), Destroyable);

    ProgramButton = new QPushButton(QStringLiteral("Send To Box"), this);
    ProgramButton->setObjectName(QStringLiteral("ProgramButton"));
    ProgramButton->setAutoDefault(false);
    auto* Close = new QPushButton(QStringLiteral("Close"), this);
    Close->setObjectName(QStringLiteral("Close"));
    Close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ProgramButton);
    buttons->addWidget(Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    AckTimer = new QTimer(this);
    AckTimer->setSingleShot(true);
    // A coarse timer may end up to 5 % early, and a box answering late in the two seconds counts.
    AckTimer->setTimerType(Qt::PreciseTimer);
    AckTimer->setInterval(kReplyTimeoutMs);
    connect(AckTimer, &QTimer::timeout, this, &BoxConfig::AckTimer_Timer);
    connect(ProgramButton, &QPushButton::clicked, this, &BoxConfig::ProgramButton_Click);
    connect(Close, &QPushButton::clicked, this, &BoxConfig::Close_Click);
    for (QWidget* checked : {static_cast<QWidget*>(BoxType), static_cast<QWidget*>(PointsPerAct),
                             static_cast<QWidget*>(RechargePoints), static_cast<QWidget*>(ActivationAmount),
                             static_cast<QWidget*>(AutoModeTime)})
        checked->installEventFilter(this);
}

std::optional<int> BoxConfig::chosenEntry(const QComboBox* list)
{
    const int index = list->currentIndex();
    if (index < 0 || list->currentText() != list->itemText(index))
        return std::nullopt;
    return index;
}

void BoxConfig::ProgramButton_Click()
{
    // One message at a time: the button stays disabled until the answer, the time-out or the
    // closing of the window.
    if (AckTimer->isActive())
        return;
    for (QLineEdit* box : {PointsPerAct, RechargePoints, ActivationAmount, AutoModeTime}) {
        if (!NumberBox_Validate(box))
            return;
    }
    const std::optional<int> team = chosenEntry(TeamList);
    const std::optional<int> type = chosenEntry(BoxType);
    if (!team || !type) {
        commsError(QStringLiteral("Comm port error."));
        return;
    }
    BoxMessage::Values values;
    values.team = *team;
    values.boxType = *type;
    values.pointsPerActivation = *BoxMessage::numberValue(PointsPerAct->text(), BoxMessage::kPercentMaximum);
    values.rechargePoints = *BoxMessage::numberValue(RechargePoints->text(), BoxMessage::kPercentMaximum);
    values.activationAmount = *BoxMessage::numberValue(ActivationAmount->text(), BoxMessage::kPercentMaximum);
    values.autoModeTime = *BoxMessage::numberValue(AutoModeTime->text(), BoxMessage::kAutoModeTimeMaximum);
    values.destroyable = Destroyable->isChecked();

    const int port =
        NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral("1")))
            .value_or(0);
    MSComm1->setCommPort(port);
    if (!MSComm1->portOpen()) {
        if (const CommError error = MSComm1->setPortOpen(true)) {
            commsError(error.number == CommControl::comPortAlreadyOpen ? QStringLiteral("Could not access Comms port")
                                                                         : QStringLiteral("Comm port error."));
            return;
        }
        MSComm1->clearInBuffer();
    }
    link_ = std::make_unique<TracedLink>(*MSComm1, QStringLiteral("utility box"),
                                         QStringLiteral("COM%1 %2").arg(port).arg(kLineSettings));
    for (const char byte : BoxMessage::build(values)) {
        if (!link_->stream().writeByte(static_cast<quint8>(byte))) {
            commsError(QStringLiteral("Comm port error."));
            return;
        }
        QThread::msleep(1);
    }
    ProgramButton->setEnabled(false);
    AckTimer->start();
}

void BoxConfig::MSComm1_OnComm(int commEvent)
{
    if (commEvent != CommControl::comEvReceive)
        return;
    // Only the first byte of an answer to a message is judged.
    if (!AckTimer->isActive() || !link_) {
        MSComm1->clearInBuffer();
        return;
    }
    const std::optional<quint8> answer = link_->stream().readByte();
    AckTimer->stop();
    if (answer == BoxMessage::kAccepted) {
        MsgBox::show(QStringLiteral("Programming Successful"), MsgBox::Buttons::Ok, MsgBox::Icon::Information, kTitle);
    } else {
        MsgBox::show(QStringLiteral("Programming rejected by Box, please check values and try again"),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, kTitle);
    }
    closePort();
}

void BoxConfig::AckTimer_Timer()
{
    AckTimer->stop();
    MsgBox::show(QStringLiteral("No response from Box, please check serial connection and try again."),
                 MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, QStringLiteral("Communications Error"));
    closePort();
}

void BoxConfig::Close_Click()
{
    hide();
}

void BoxConfig::hideEvent(QHideEvent* event)
{
    AckTimer->stop();
    closePort();
    QDialog::hideEvent(event);
}

void BoxConfig::closePort()
{
    link_.reset();
    if (MSComm1->portOpen()) {
        MSComm1->clearInBuffer();
        MSComm1->setPortOpen(false);
    }
    ProgramButton->setEnabled(true);
}

bool BoxConfig::NumberBox_Validate(QLineEdit* box)
{
    const int maximum = box == AutoModeTime ? BoxMessage::kAutoModeTimeMaximum : BoxMessage::kPercentMaximum;
    if (BoxMessage::numberValue(box->text(), maximum))
        return true;
    MsgBox::show(QStringLiteral("Invalid value, must be between 0 and %1").arg(maximum), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Exclamation, QStringLiteral("Entry Error"));
    box->setFocus();
    return false;
}

void BoxConfig::BoxType_Validate()
{
    if (chosenEntry(BoxType))
        return;
    BoxType->setCurrentIndex(0);
    BoxType->setEditText(BoxType->itemText(0));
    BoxType->setFocus();
}

bool BoxConfig::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A message box or another window taking the focus is no leaving of the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == BoxType)
                QTimer::singleShot(0, this, &BoxConfig::BoxType_Validate);
            else if (auto* box = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, this, [this, box] { NumberBox_Validate(box); });
        }
    }
    return QDialog::eventFilter(watched, event);
}
