#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class CommControl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TracedLink;

// The utility-box configuration window: sends one box's type, team and numbers over the serial
// port and judges the box's one-byte answer within 2000 ms. It only hides itself, so the values
// entered last until the program ends; hiding it closes the port whatever the state.
class BoxConfig : public QDialog {
    Q_OBJECT

public:
    static constexpr int kReplyTimeoutMs = 2000;

    // The loaded window of `owner`, loading it first when it is not loaded.
    static BoxConfig& loadFor(QWidget* owner);

    explicit BoxConfig(QWidget* parent = nullptr);
    ~BoxConfig() override;

    void ProgramButton_Click();
    void MSComm1_OnComm(int commEvent);
    void AckTimer_Timer();
    void Close_Click();
    // The range check of a number box: false after the message, with the focus kept in the box.
    bool NumberBox_Validate(QLineEdit* box);
    void BoxType_Validate();

    CommControl& comm() { return *MSComm1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void closePort();
    // The index of the entry chosen in the list; nothing when text that is no entry was typed.
    static std::optional<int> chosenEntry(const QComboBox* list);

    std::unique_ptr<CommControl> MSComm1;
    std::unique_ptr<TracedLink> link_;
    QComboBox* BoxType = nullptr;
    QComboBox* TeamList = nullptr;
    QLineEdit* PointsPerAct = nullptr;
    QLineEdit* RechargePoints = nullptr;
    QLineEdit* ActivationAmount = nullptr;
    QLineEdit* AutoModeTime = nullptr;
    QCheckBox* Destroyable = nullptr;
    QPushButton* ProgramButton = nullptr;
    QTimer* AckTimer = nullptr;
};
