#include "core/About.h"

#include "core/Banner.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

About::About(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("Brisquale by Korvane"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));

    auto* details = new QGridLayout;
    auto* Image1 = new QLabel(QStringLiteral("<span style='font-size:30pt; color:#8b1a1a'>&#9737;</span>"), this);
    details->addWidget(Image1, 0, 0, 3, 1, Qt::AlignTop);
    auto* Label3 = new QLabel(QStringLiteral("Version:"), this);
    details->addWidget(Label3, 0, 1);
    auto* VersionInfo = new QLabel(this);
    VersionInfo->setObjectName(QStringLiteral("VersionInfo"));
    VersionInfo->setText(QStringLiteral("3.54 21-5-2013"));
    details->addWidget(VersionInfo, 0, 2);
    auto* Label2 = new QLabel(QStringLiteral("Scoring and field equipment for infrared combat games."), this);
    details->addWidget(Label2, 1, 1, 1, 2);
    auto* Label1 = new QLabel(QStringLiteral("Korvane"), this);
    details->addWidget(Label1, 2, 1, 1, 2);
    layout->addLayout(details);

    auto* OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(OK, 0, Qt::AlignRight);
}
