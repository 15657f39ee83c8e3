#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class MissionChoice;

// Records per objective set which team played it and whether its objectives were achieved, in
// MissionResults. Stays loaded between showings and refills itself at each one; OK stores and
// hides, the close box unloads it without storing.
class MissionResultEntry : public QDialog {
    Q_OBJECT

public:
    // Shows the dialog of `owner` modally, loading it first when it is not loaded.
    static void showFor(QWidget* owner, MissionChoice& missions);

    MissionResultEntry(MissionChoice& missions, QWidget* owner);

    std::array<QComboBox*, 3> teamBoxes() const { return {TeamA, TeamB, TeamC}; }
    const std::array<QCheckBox*, 3>& primaryCompleted() const { return PrimaryCompleted; }
    const std::array<QCheckBox*, 3>& secondaryCompleted() const { return SecondaryCompleted; }

    void Form_Activate();
    void OK_Click();

    // Escape acts as the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MissionChoice& missions_;
    QComboBox* TeamA = nullptr;
    QComboBox* TeamB = nullptr;
    QComboBox* TeamC = nullptr;
    std::array<QCheckBox*, 3> PrimaryCompleted{};
    std::array<QCheckBox*, 3> SecondaryCompleted{};
};
