#include "missions_members/SoldieringCalc.h"

#include "core/Banner.h"
#include "core/Globals.h"
#include "core/NumberText.h"
#include "core/StringTable.h"
#include "core/LoadedDialog.h"
#include "core/WindowRoom.h"
#include "missions_members/MissionRecord.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct WeightBox {
    QLineEdit* SoldieringCalc::*box;
    double SoldierWeightRecord::*weight;
    const char* name;
    int captionId;
};

// In the order the boxes are shown and stored.
constexpr WeightBox kWeightBoxes[] = {
    {&SoldieringCalc::TotalDamage, &SoldierWeightRecord::TotalDamage, "TotalDamage", 165},
    {&SoldieringCalc::Respawns, &SoldierWeightRecord::Respawns, "Respawns", 166},
    {&SoldieringCalc::Heals, &SoldierWeightRecord::Heals, "Heals", 167},
    {&SoldieringCalc::AmmoAdds, &SoldierWeightRecord::AmmoAdds, "AmmoAdds", 168},
    {&SoldieringCalc::Accuracy, &SoldierWeightRecord::Accuracy, "Accuracy", 106},
};

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

void SoldieringCalc::showFor(QWidget* owner)
{
    loadedDialog<SoldieringCalc>(owner).exec();
}

SoldieringCalc::SoldieringCalc(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SoldieringCalc"));
    setWindowTitle(LoadResString(163));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto* Frame1 = new QGroupBox(LoadResString(164), this);
    auto* grid = new QGridLayout(Frame1);
    int row = 0;
    for (const WeightBox& weight : kWeightBoxes) {
        auto* box = new QLineEdit(Frame1);
        box->setObjectName(QLatin1String(weight.name));
        box->setText(MissionRecord::boxNumber(SoldierWeights.*weight.weight));
        this->*weight.box = box;
        grid->addWidget(new QLabel(LoadResString(weight.captionId), Frame1), row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }
    columns->addWidget(Frame1);

    auto* explanation = new QVBoxLayout;
    for (int id : {169, 170, 171})
        explanation->addWidget(wrappedLabel(LoadResString(id), this));
    explanation->addStretch();
    columns->addLayout(explanation, 1);

    auto* buttons = new QHBoxLayout;
    auto* SaveExit = new QPushButton(LoadResString(162), this);
    SaveExit->setObjectName(QStringLiteral("SaveExit"));
    SaveExit->setDefault(true);
    auto* Cancel = new QPushButton(LoadResString(141), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(SaveExit, &QPushButton::clicked, this, &SoldieringCalc::SaveExit_Click);
    connect(Cancel, &QPushButton::clicked, this, &SoldieringCalc::Cancel_Click);
    buttons->addStretch();
    buttons->addWidget(SaveExit);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    resizeWithinScreen(*this, QSize(620, 320));
}

void SoldieringCalc::SaveExit_Click()
{
    for (const WeightBox& weight : kWeightBoxes) {
        // A number beyond the double range counts as no number: as an infinite weight it would
        // give every player the largest score.
        const double typed = NumberText::leadingNumber((this->*weight.box)->text());
        SoldierWeights.*weight.weight = std::isfinite(typed) ? typed : 0;
    }
    hide();
}

void SoldieringCalc::Cancel_Click()
{
    hide();
}

void SoldieringCalc::reject()
{
    close();
}

void SoldieringCalc::closeEvent(QCloseEvent* event)
{
    // The close box unloads the dialog; the next opening fills the boxes afresh.
    unloadDialog(*this);
    event->accept();
}
