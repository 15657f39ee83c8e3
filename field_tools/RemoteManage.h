#pragma once

#include "field_tools/GunRadio.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class CommControl;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class ToolHost;

// Remote Management: finds the guns within radio range through the radio module on the serial
// port and downloads their score records into the player table. Loaded for each use.
class RemoteManage : public QDialog {
    Q_OBJECT

public:
    explicit RemoteManage(ToolHost& host, QWidget* parent = nullptr);
    ~RemoteManage() override;

    // Closes the port when it is open.
    void XBee_CloseCommPort();
    // The API identifier of the last good frame since the last send; 0 when none.
    std::uint16_t XBee_MessageReceived() const;

    CommControl& comm() { return *MSComm1; }

    void SearchGunsButton_Click();
    void GetScoresButton_Click();
    void Close_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class OperationView;

    void Form_Load();
    // Leaves the port open, or closed when the operator chose Cancel in the port error box.
    void OpenXBeePort();
    void RefreshGunList();
    // While an operation runs its two start buttons are disabled; Close stays live.
    void setOperationRunning(bool running);

    ToolHost& host_;
    std::unique_ptr<CommControl> MSComm1;
    GunRadio radio_;
    bool operationRunning_ = false;
    bool closing_ = false;

    QRadioButton* Guns128 = nullptr;
    QRadioButton* Guns224 = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* PlayerCountLabel = nullptr;
    QTreeWidget* DataList = nullptr;
    QPushButton* SearchGunsButton = nullptr;
    QPushButton* GetScoresButton = nullptr;
    QPushButton* CloseButton = nullptr;
};
