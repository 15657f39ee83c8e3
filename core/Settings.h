#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

// The communications-port dialog: shows the stored port, the ports present, and stores the port
// number the operator types. Loaded at its first opening, then only hidden, so it keeps what it
// showed; its close box unloads it.
class Settings : public QDialog {
    Q_OBJECT

public:
    // Shows the dialog of `owner` modally, loading it first when it is not loaded.
    static void showFor(QWidget* owner);

    explicit Settings(QWidget* parent = nullptr);

    QLineEdit* portBox() const { return CommPortNumber; }
    QListWidget* portList() const { return AvailablePorts; }

    // The port box's check: true when the text may leave the box; else the message was shown.
    bool checkPortNumber();
    void SaveExit_Click();
    void Cancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* CommPortNumber = nullptr;
    QListWidget* AvailablePorts = nullptr;
};
