#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

// Asks which score sheets to make, where they go and whether ranks are shown. Loaded once, then
// OK and Cancel only hide it, so it keeps its choices for the next opening; its results stay in
// the public variables below.
class PrintOptions : public QDialog {
    Q_OBJECT

public:
    explicit PrintOptions(QWidget* parent = nullptr);

    // 0: nothing to print; 1: one player; 500: one team; 1000: every slot; 1001: the active slots.
    std::int16_t Action = 0;
    bool HideRankings = false;
    std::int16_t Output = 0;  // 1: printer, 2: files
    std::int16_t Team = 0;
    std::int16_t Player = 0;

    void OK_Click();
    void Cancel_Click();
    void PrintActive_Click();
    void PrintAll_Click();
    void PrintOne_Click();
    void PrintTeam_Click();

    // The close box cancels, as Cancel does.
    void reject() override;

private:
    void Form_Load();
    void enableLists(bool oneListsEnabled, bool teamListEnabled);

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QRadioButton* PrintActive = nullptr;
    QRadioButton* PrintAll = nullptr;
    QRadioButton* PrintTeam = nullptr;
    QRadioButton* PrintOne = nullptr;
    QComboBox* TeamID2 = nullptr;
    QComboBox* TeamID = nullptr;
    QComboBox* PlayerID = nullptr;
    QRadioButton* PrintPrinter = nullptr;
    QRadioButton* PrintFile = nullptr;
    QCheckBox* HideRank = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
};
