#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// Asks for the name of a new mission. Shown modally and thrown away after each use; the caller
// reads NewMissionName: the confirmed name, empty when the prompt was cancelled.
class MissionNameEntry : public QDialog {
    Q_OBJECT

public:
    explicit MissionNameEntry(QWidget* parent = nullptr);

    QString NewMissionName;

    QLineEdit* missionEntry() const { return MissionEntry; }

    void OK_Click();
    void Cancel_Click();

protected:
    // Escape and the close box both cancel.
    void reject() override;

private:
    QLabel* Label1 = nullptr;
    QLineEdit* MissionEntry = nullptr;
};
