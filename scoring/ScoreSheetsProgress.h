#pragma once

#include <QProgressDialog>

// The window a score-sheet run shows while it works: the sheets being made, then their printing.
// It blocks the program's other windows while the run lets the window system's events go on, and
// the operator cannot close it: the run closes it when it ends.
class ScoreSheetsProgress : public QProgressDialog {
public:
    // A run that prints takes seconds from its start, so its window shows at once; a run that only
    // saves files shows it when it takes longer than a moment.
    ScoreSheetsProgress(int sheets, bool printing);

    void sheetsMade(int made);
    void printingSteps(int done, int total);

    void reject() override;  // Escape leaves the window open

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool printing_ = false;
};
