#include "field_tools/ChargeiButton.h"

#include "core/EscapeKey.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

ChargeiButton::ChargeiButton(QWidget* parent) : QDialog(parent), station_(std::make_unique<ChargingStation>())
{
    setObjectName(QStringLiteral("ChargeiButton"));
    ignoreEscapeKey(*this);
    setWindowTitle(QStringLiteral("Charge iButton"));

    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
    auto* instructions = new QLabel(QStringLiteral("Swipe iButton Now..."), this);
    instructions->setObjectName(QStringLiteral("Label1"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setMinimumWidth(260);
    auto* Close = new QPushButton(QStringLiteral("Close"), this);
    Close->setObjectName(QStringLiteral("Close"));

    auto* text = new QVBoxLayout;
    text->addWidget(instructions);
    text->addWidget(StatusLabel);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Close, 0, Qt::AlignRight);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kPollIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &ChargeiButton::Timer1_Timer);
    connect(Close, &QPushButton::clicked, this, &ChargeiButton::Close_Click);
}

void ChargeiButton::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void ChargeiButton::hideEvent(QHideEvent* event)
{
    Timer1->stop();
    QDialog::hideEvent(event);
}

void ChargeiButton::Form_Activate()
{
    station_->DriverFailed = false;
    Timer1->start();
}

void ChargeiButton::Timer1_Timer()
{
    if (polling_)
        return;
    polling_ = true;
    station_->poll();
    StatusLabel->setText(station_->StatusLabel);
    // Polling waits for the next activation once the driver could not be loaded.
    if (station_->DriverFailed)
        Timer1->stop();
    polling_ = false;
}

void ChargeiButton::Close_Click()
{
    hide();
}
