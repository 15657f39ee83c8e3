#include "field_tools/RemoteManage.h"

#include "core/EscapeKey.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "core/StringTable.h"
#include "core/ToolHost.h"
#include "platform/CommControl.h"
#include "platform/MsgBox.h"
#include "scoring/PlayerTable.h"
#include "core/TransferGuard.h"
#include "core/WindowRoom.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kListWidth = 560;
constexpr int kListHeight = 300;
const QString kLineSettings = QStringLiteral("57600,N,8,1");
// The texts of the status line.
const QString kIdle = QStringLiteral("Idle");
const QString kSearching = QStringLiteral("Searching...");
const QString kGettingScores = QStringLiteral("Getting Scores...");
const QString kDone = QStringLiteral("Done");

}  // namespace

// What the window does while a search or download runs.
class RemoteManage::OperationView : public GunRadioView {
public:
    explicit OperationView(RemoteManage& window) : window_(window) {}

    bool stopRequested() const override { return window_.closing_; }
    void playerCountChanged(int count) override { window_.PlayerCountLabel->setText(NumberText::format(count)); }
    void gunListChanged() override { window_.RefreshGunList(); }
    void decodeRecord() override { window_.host_.decodeScoreRecord(); }

private:
    RemoteManage& window_;
};

RemoteManage::RemoteManage(ToolHost& host, QWidget* parent)
    : QDialog(parent), host_(host), MSComm1(std::make_unique<CommControl>())
{
    setObjectName(QStringLiteral("RemoteManage"));
    ignoreEscapeKey(*this);
    setWindowTitle(QStringLiteral("Remote Management"));

    auto* maxPlayerId = new QGroupBox(QStringLiteral("Max PlayerID"), this);
    Guns128 = new QRadioButton(QStringLiteral("128"), maxPlayerId);
    Guns128->setObjectName(QStringLiteral("Guns128"));
    Guns224 = new QRadioButton(QStringLiteral("224"), maxPlayerId);
    Guns224->setObjectName(QStringLiteral("Guns224"));
    auto* maxLayout = new QVBoxLayout(maxPlayerId);
    maxLayout->addWidget(Guns128);
    maxLayout->addWidget(Guns224);

    auto* info = new QGroupBox(QStringLiteral("Info"), this);
    StatusLabel = new QLabel(info);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    reserveWidthFor(*StatusLabel, {kIdle, kSearching, kGettingScores, kDone});
    PlayerCountLabel = new QLabel(info);
    PlayerCountLabel->setObjectName(QStringLiteral("PlayerCountLabel"));
    reserveWidthFor(*PlayerCountLabel, {NumberText::format(kPlayerSlots)});
    // The status line has a row of its own, so that the list and the panel fit a small screen.
    auto* infoLayout = new QGridLayout(info);
    infoLayout->addWidget(new QLabel(QStringLiteral("Status:"), info), 0, 0);
    infoLayout->addWidget(StatusLabel, 1, 0, 1, 2);
    infoLayout->addWidget(new QLabel(QStringLiteral("Players Found:"), info), 2, 0);
    infoLayout->addWidget(PlayerCountLabel, 2, 1);
    infoLayout->setColumnStretch(1, 1);

    DataList = new QTreeWidget(this);
    DataList->setObjectName(QStringLiteral("DataList"));
    DataList->setRootIsDecorated(false);
    DataList->setUniformRowHeights(true);
    DataList->setFixedSize(kListWidth, kListHeight);

    auto* controls = new QGroupBox(QStringLiteral("Controls"), this);
    SearchGunsButton = new QPushButton(QStringLiteral("Search for Guns"), controls);
    SearchGunsButton->setObjectName(QStringLiteral("SearchGunsButton"));
    GetScoresButton = new QPushButton(QStringLiteral("Get Scores"), controls);
    GetScoresButton->setObjectName(QStringLiteral("GetScoresButton"));
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->addWidget(SearchGunsButton);
    controlsLayout->addWidget(GetScoresButton);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("Close"));
    CloseButton->setAutoDefault(false);

    auto* side = new QVBoxLayout;
    side->addWidget(maxPlayerId);
    side->addWidget(info);
    side->addWidget(controls);
    side->addStretch();
    side->addWidget(CloseButton);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(DataList);
    layout->addLayout(side);

    connect(SearchGunsButton, &QPushButton::clicked, this, &RemoteManage::SearchGunsButton_Click);
    connect(GetScoresButton, &QPushButton::clicked, this, &RemoteManage::GetScoresButton_Click);
    connect(CloseButton, &QPushButton::clicked, this, &RemoteManage::Close_Click);
    Form_Load();
}

RemoteManage::~RemoteManage()
{
    XBee_CloseCommPort();
}

void RemoteManage::Form_Load()
{
    DataList->setHeaderLabels({LoadResString(104), QStringLiteral("Firmware Version"), QStringLiteral("Battery Level"),
                               QStringLiteral("Weapon Type"), QStringLiteral("Status")});
    const int width = DataList->width();
    for (int column = 0; column < 4; ++column)
        DataList->setColumnWidth(column, width / 5);
    DataList->setColumnWidth(4, static_cast<int>(width / 5.1));
    Guns128->setChecked(true);
    StatusLabel->setText(kIdle);
}

std::uint16_t RemoteManage::XBee_MessageReceived() const
{
    return radio_.receiver().XBee_MessageReceived();
}

void RemoteManage::OpenXBeePort()
{
    XBeeReceiver& receiver = radio_.receiver();
    receiver.ResetRxState();
    MSComm1->setRThreshold(1);
    MSComm1->setSettings(kLineSettings);
    XBee_CloseCommPort();
    receiver.clearMessageReceived();
    for (;;) {
        // A number beyond the 16-bit range names no port, like 0 does.
        const std::optional<int> port =
            NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral("1")));
        if (port) {
            MSComm1->setCommPort(*port);
            if (MSComm1->portOpen() || !MSComm1->setPortOpen(true))
                return;
        }
        if (MsgBox::show(QStringLiteral("Communications Port could not be opened"), MsgBox::Buttons::OkCancel,
                         MsgBox::Icon::Exclamation, QStringLiteral("Comm Port Error"))
            != MsgBox::Answer::Ok)
            return;
        Settings::showFor(host_.toolParent());
        XBee_CloseCommPort();
    }
}

void RemoteManage::XBee_CloseCommPort()
{
    if (MSComm1->portOpen())
        MSComm1->setPortOpen(false);
}

void RemoteManage::SearchGunsButton_Click()
{
    if (operationRunning_)
        return;
    setOperationRunning(true);
    setCursor(Qt::WaitCursor);
    radio_.prepareSearch(Guns128->isChecked() ? 128 : 224);
    OpenXBeePort();
    if (MSComm1->portOpen()) {
        StatusLabel->setText(kSearching);
        OperationView view(*this);
        TracedLink link(*MSComm1, QStringLiteral("remote manage"),
                        QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(kLineSettings));
        radio_.search(link.stream(), view);
    }
    unsetCursor();
    StatusLabel->setText(kIdle);
    XBee_CloseCommPort();
    setOperationRunning(false);
}

void RemoteManage::GetScoresButton_Click()
{
    if (operationRunning_)
        return;
    // The base-station download fills the same score buffer.
    const TransferGuard transfer;
    if (!transfer.acquired())
        return;
    setOperationRunning(true);
    OpenXBeePort();
    if (MSComm1->portOpen()) {
        StatusLabel->setText(kGettingScores);
        setCursor(Qt::WaitCursor);
        OperationView view(*this);
        TracedLink link(*MSComm1, QStringLiteral("remote manage"),
                        QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(kLineSettings));
        radio_.getScores(link.stream(), ScoreBuffer, view);
        unsetCursor();
        StatusLabel->setText(kDone);
    } else {
        StatusLabel->setText(kIdle);
    }
    XBee_CloseCommPort();
    setOperationRunning(false);
}

void RemoteManage::RefreshGunList()
{
    DataList->clear();
    for (const QStringList& row : radio_.GunListRows())
        new QTreeWidgetItem(DataList, row);
    QCoreApplication::processEvents();
}

void RemoteManage::setOperationRunning(bool running)
{
    operationRunning_ = running;
    SearchGunsButton->setEnabled(!running);
    GetScoresButton->setEnabled(!running);
}

void RemoteManage::Close_Click()
{
    // An operation under way ends at its next wait and closes the port; the window hides at once.
    closing_ = true;
    MSComm1->cancelWait();
    hide();
    done(QDialog::Rejected);
}

void RemoteManage::closeEvent(QCloseEvent* event)
{
    Close_Click();
    event->accept();
}
