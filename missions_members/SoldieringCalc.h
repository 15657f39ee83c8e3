#pragma once

#include <QDialog>

#include <array>

class QLineEdit;

// Edits five of the six soldiering weights. Loaded at its first opening, then only hidden, so the
// boxes keep what was typed (also before a Cancel); its close box unloads it.
class SoldieringCalc : public QDialog {
    Q_OBJECT

public:
    // Shows the dialog of `owner` modally, loading it first when it is not loaded.
    static void showFor(QWidget* owner);

    explicit SoldieringCalc(QWidget* parent = nullptr);

    QLineEdit* TotalDamage = nullptr;
    QLineEdit* Respawns = nullptr;
    QLineEdit* Heals = nullptr;
    QLineEdit* AmmoAdds = nullptr;
    QLineEdit* Accuracy = nullptr;

    void SaveExit_Click();
    void Cancel_Click();

    // Escape acts as the close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};
