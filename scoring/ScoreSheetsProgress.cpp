#include "scoring/ScoreSheetsProgress.h"

#include "core/StringTable.h"
#include "core/WindowRoom.h"

#include <QCloseEvent>

namespace {

constexpr int kSavingShowsAfterMs = 1000;

}  // namespace

ScoreSheetsProgress::ScoreSheetsProgress(int sheets, bool printing)
{
    setWindowTitle(LoadResString(208));
    setMinimumWidth(widthForTitle(*this));
    setWindowModality(Qt::ApplicationModal);
    setCancelButton(nullptr);
    setAutoReset(false);
    setAutoClose(false);
    setLabelText(QStringLiteral("Making score sheets..."));
    setRange(0, sheets);
    setMinimumDuration(printing ? 0 : kSavingShowsAfterMs);
    setValue(0);
}

void ScoreSheetsProgress::sheetsMade(int made)
{
    setValue(made);
}

void ScoreSheetsProgress::printingSteps(int done, int total)
{
    if (!printing_) {
        printing_ = true;
        setLabelText(QStringLiteral("Printing score sheets..."));
        setRange(0, total);
    }
    setValue(done);
}

void ScoreSheetsProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void ScoreSheetsProgress::reject() {}
