#include "core/UploadProgress.h"

#include "core/Banner.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "platform/AviPlayer.h"
#include "platform/Folders.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

UploadProgress::UploadProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UploadProgress"));
    setWindowTitle(LoadResString(172));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));

    auto* grid = new QGridLayout;
    Animation1 = new AviPlayer(this);
    Animation1->setObjectName(QStringLiteral("Animation1"));
    grid->addWidget(Animation1, 0, 0, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Upload Progress:"), this), 0, 1);
    StatusText = new QLabel(QStringLiteral("Status"), this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setMinimumWidth(220);
    grid->addWidget(StatusText, 1, 1);
    UploadIndex = new QLabel(this);
    UploadIndex->setObjectName(QStringLiteral("UploadIndex"));
    grid->addWidget(UploadIndex, 2, 1);
    layout->addLayout(grid);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, kPlayerSlots);
    Progress->setValue(0);
    layout->addWidget(Progress);

    // A missing or unreadable clip leaves the animation empty; the download goes on without it.
    Animation1->open(Folders::programFolder() + QStringLiteral("/filecopy.avi"));
}

void UploadProgress::StartTransferAnim()
{
    Animation1->play();
}

void UploadProgress::StopTransferAnim()
{
    Animation1->stop();
}
