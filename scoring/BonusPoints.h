#pragma once

#include <QDialog>

#include <cstdint>

class QLineEdit;

// Asks for a player's bonus soldiering points. The caller sets Value, shows the window modally,
// reads Value back and deletes the window; OK stores the typed number, Cancel keeps Value.
class BonusPoints : public QDialog {
    Q_OBJECT

public:
    explicit BonusPoints(QWidget* parent = nullptr);

    std::int32_t Value = 0;

    QLineEdit* entry() const { return BonusPointsEntry; }

    void OK_Click();
    void Cancel_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    QLineEdit* BonusPointsEntry = nullptr;
    bool loaded_ = false;
};
