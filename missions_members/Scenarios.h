#pragma once

#include "missions_members/MissionRecord.h"

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

// The mission editor: lists the missions of the shared record set ScenariosRS, shows one, and
// adds, edits and deletes missions. Shown modally and thrown away when it closes.
class Scenarios : public QDialog {
    Q_OBJECT

public:
    explicit Scenarios(QWidget* parent = nullptr);

    // View mode: the mission boxes are read-only.
    bool fieldsLocked() const { return FieldsLocked; }

    void MissionSelection1_Click();
    void ObjectivesTab_Click();
    void NewButton_Click();
    void Edit_Click();
    void Save_Click();
    void Delete_Click();
    void SelectExit_Click();

    // Escape acts as the close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setCaptions();
    void LoadMissionList();
    // Makes `row` the selected list entry and runs the selection's handler, as a click would.
    void selectEntry(int row);
    bool FindSelectedMission();
    void ShowMission();
    void ClearMissionFields();
    void SetFieldsLocked(bool locked);
    void showMissionButtons(bool missionShown);
    // Writes the boxes into a new or the current row and stores it; false when the engine refused.
    bool storeMission(const QString& description);
    QString descriptionText() const;
    void Form_Unload();

    bool NewRecord = false;
    bool FieldsLocked = true;
    bool QuietSave = false;
    // A row of ScenariosRS is current and shown: only then may Edit, Save and Delete touch it.
    bool missionShown_ = false;
    // The description box's text traced back to the shown row's stored description.
    MissionRecord::DescriptionEdits descriptionEdits_;

    QListWidget* MissionSelection1 = nullptr;
    QLabel* MissionName = nullptr;
    QPlainTextEdit* Description = nullptr;
    QLineEdit* RespawnPenalty = nullptr;
    QLineEdit* HealPenalty = nullptr;
    QLineEdit* GameDuration = nullptr;
    QLineEdit* TeamRatio = nullptr;
    QTabBar* ObjectivesTab = nullptr;
    std::array<QLineEdit*, 3> PrimaryObjectiveDescription{};
    std::array<QLineEdit*, 3> SecondaryObjectiveDescription{};
    std::array<QLineEdit*, 3> PrimaryPoints{};
    std::array<QLineEdit*, 3> SecondaryPoints{};
    // The four layers of objective boxes; each shows the boxes of the chosen set.
    std::array<QStackedWidget*, 4> objectiveLayers_{};
    QPushButton* NewButton = nullptr;
    QPushButton* Edit = nullptr;
    QPushButton* Save = nullptr;
    QPushButton* Delete = nullptr;
    QPushButton* SelectExit = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame5 = nullptr;
    QGroupBox* General = nullptr;
    std::array<QLabel*, 9> Label{};  // Label1 to Label8 at their numbers
};
