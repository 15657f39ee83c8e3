#pragma once

#include "scoring/MemberLocator.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QListWidget;
class RecordSet;

// Everything recorded for one player slot, with whom it hit and who hit it. Refilled from the
// player table at every showing; the caller keeps it (hidden) between uses.
class PlayerDetails : public QDialog {
    Q_OBJECT

public:
    // `members` is the record set that `locateMember` positions; the hit lists name members from it.
    PlayerDetails(RecordSet& members, MemberLocator locateMember, QWidget* parent = nullptr);

    // The slot to show, 1-224; 0 shows nothing.
    std::int16_t Index = 0;

    QListWidget* whoYouHit() const { return WhoYouHit; }
    QListWidget* whoHitYou() const { return WhoHitYou; }

    void Form_Activate();
    void OKButton_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* display(const char* name) const;
    QString hitRow(int slot, std::int32_t amount) const;

    RecordSet& members_;
    MemberLocator locateMember_;
    QListWidget* WhoYouHit = nullptr;
    QListWidget* WhoHitYou = nullptr;
};
