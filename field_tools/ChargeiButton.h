#pragma once

#include "field_tools/ChargingStation.h"

#include <QDialog>

#include <memory>

class QLabel;
class QTimer;

// The iButton charging window: while it is shown it polls the 1-Wire adapter every 200 ms and
// shows the result of each charge on its status line. Close only hides it; its launcher unloads it.
class ChargeiButton : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 200;

    explicit ChargeiButton(QWidget* parent = nullptr);

    void Form_Activate();
    void Timer1_Timer();
    void Close_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<ChargingStation> station_;
    QLabel* StatusLabel = nullptr;
    QTimer* Timer1 = nullptr;
    // A poll is under way: a tick that falls due meanwhile (while it waits on the adapter or on
    // the operator's answer) is skipped, so one button is never handled by two polls at once.
    bool polling_ = false;
};
