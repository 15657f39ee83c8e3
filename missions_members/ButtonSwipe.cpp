#include "missions_members/ButtonSwipe.h"

#include "platform/MsgBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr std::int16_t kAdapterFamily = 0x81;

}  // namespace

QString DallasIdOf(const TMRomArray& rom)
{
    QString code;
    for (auto byte = rom.rbegin(); byte != rom.rend(); ++byte)
        code += QStringLiteral("%1").arg(*byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return code;
}

TMStateBuffer& ButtonSwipe::StateBuffer()
{
    static TMStateBuffer state{};
    return state;
}

ButtonSwipe::ButtonSwipe(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ButtonSwipe"));
    setWindowTitle(QStringLiteral("Button"));

    auto* Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(48, 48));
    auto* Instructions = new QLabel(QStringLiteral("Insert Membership Button into the Reader now..."), this);
    Instructions->setObjectName(QStringLiteral("Instructions"));
    auto* Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(Instructions, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Cancel, 0, Qt::AlignRight);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kPollIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &ButtonSwipe::Timer1_Timer);
    connect(Cancel, &QPushButton::clicked, this, &ButtonSwipe::Cancel_Click);
}

void ButtonSwipe::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void ButtonSwipe::Form_Activate()
{
    Done = false;
    ReadCode = kNoCode;
    Timer1->start();
}

void ButtonSwipe::Cancel_Click()
{
    Done = true;
}

void ButtonSwipe::reject()
{
    Cancel_Click();
}

void ButtonSwipe::Timer1_Timer()
{
    if (ticking_)
        return;
    // Cancelled since the last tick: close without touching the adapter, so a button presented
    // just now cannot turn the Cancel into a read.
    if (Done) {
        Timer1->stop();
        hide();
        return;
    }
    ticking_ = true;
    if (TMReadDefaultPort(PortNum, PortType) < 1) {
        PortNum = 1;
        PortType = Tmex::kSerialDs2480PortType;
    }
    SessionHandle = TMExtendedStartSession(PortNum, PortType, nullptr);
    if (SessionHandle <= 0) {
        MsgBox::show(QStringLiteral("Error loading Membership button driver"), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation, QStringLiteral("Memberbership Error"));
        Done = true;
    } else {
        if (!SetupDone) {
            TMSetup(SessionHandle);
            SetupDone = true;
        }
        if (TMNext(SessionHandle, StateBuffer()) == 1) {
            TMRomArray rom{};
            TMRom(SessionHandle, StateBuffer(), rom);
            // The adapter's own chip is passed over; the next tick moves on.
            if (rom[0] != kAdapterFamily) {
                ReadCode = DallasIdOf(rom);
                Done = true;
                MsgBox::show(QStringLiteral("Membership button read sucessfully, code = ") + ReadCode,
                             MsgBox::Buttons::Ok, MsgBox::Icon::Information,
                             QStringLiteral("Membership Button Status"));
            }
        }
    }
    TMEndSession(SessionHandle);
    if (Done) {
        Timer1->stop();
        hide();
    }
    ticking_ = false;
}
