#pragma once

#include <QDialog>

class DataControl;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The member editor: the members of members.mdb through its own data control, with search,
// photo and playing history. Also a picker: a caller may open it on a member (StartIndex) and
// read back the member chosen with OK (MemberIndex). OK only hides it; its close box unloads it.
class Members : public QDialog {
    Q_OBJECT

public:
    // The loaded editor of `owner`, loading it first when it is not loaded.
    static Members& loadFor(QWidget* owner);

    explicit Members(QWidget* parent = nullptr);

    // The ContactID of the member chosen with OK, as decimal text; empty when none was chosen.
    // Emptied at every showing.
    QString MemberIndex;
    // The ContactID of the member to show at the next showing; 0 for none.
    int StartIndex = 0;

    DataControl* dataControl() const { return Data1; }

    // Every showing clears the search and goes to the first row or to the StartIndex member.
    void Form_Activate();
    void Search_Click();
    void ClearSearch_Click();
    void NewMember_Click();
    void Delete_Click();
    void OK_Click();
    void ChangePicture_Click();

    // Escape acts as the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void ShowMemberExtras();
    void showPhoto(const QPixmap& picture);
    // False after telling the operator that no member is current.
    bool requireMember();

    DataControl* Data1 = nullptr;
    QLineEdit* FirstNameEntry = nullptr;
    QLineEdit* LastNameEntry = nullptr;
    QLineEdit* NickNameEntry = nullptr;
    QLineEdit* ClanEntry = nullptr;
    QDateEdit* DOBPicker = nullptr;
    QLineEdit* AddressEntry = nullptr;
    QLineEdit* CityEntry = nullptr;
    QLineEdit* PostCodeEntry = nullptr;
    QLineEdit* PhoneNumberEntry = nullptr;
    QLineEdit* EmailEntry = nullptr;
    QLabel* DateJoinedDisplay = nullptr;
    QLabel* LastPlayedDisplay = nullptr;
    QLabel* TotalGamesPlayedDisplay = nullptr;
    QLabel* AverageDamageDisplay = nullptr;
    QLabel* TotalDamageDisplay = nullptr;
    QLabel* AverageSoldieringDisplay = nullptr;
    QLabel* TotalSoldieringDisplay = nullptr;
    QLabel* PrimaryAccuracyDisplay = nullptr;
    QLabel* SecondaryAccuracyDisplay = nullptr;
    QLabel* MemberIDDisplay = nullptr;
    QLabel* MemberPhoto = nullptr;
    QLabel* TempPic = nullptr;
    QLabel* Dummy = nullptr;
    QLineEdit* SearchText = nullptr;
    QPushButton* ChangeID = nullptr;
};
