#pragma once

#include "platform/Tmex.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QTimer;

// The membership-button code of a ROM code: ROM byte 7 (the CRC) first and the family byte last,
// two upper-case hexadecimal digits each.
QString DallasIdOf(const TMRomArray& rom);

// The membership-button reader: polls the 1-Wire adapter every 100 ms until a button other than
// the adapter's own chip is presented, Cancel is pressed or the driver cannot be loaded, then hides
// itself. The caller reads ReadCode and unloads the window.
class ButtonSwipe : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 100;
    static inline const QString kNoCode = QStringLiteral("0000000000000000");

    explicit ButtonSwipe(QWidget* parent = nullptr);

    // The code read, or all zeros.
    QString ReadCode = kNoCode;

    void Form_Activate();
    void Cancel_Click();
    void Timer1_Timer();

    // The close box and Escape act as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* Timer1 = nullptr;
    bool Done = false;
    bool ticking_ = false;  // a tick waits on the adapter or a message: later ticks are skipped

    // The adapter's port, the setup and the search position last for the whole program run.
    static inline std::int16_t PortNum = 0;
    static inline std::int16_t PortType = 0;
    static inline std::int32_t SessionHandle = 0;
    static inline bool SetupDone = false;
    static TMStateBuffer& StateBuffer();
};
