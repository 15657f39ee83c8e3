#include "missions_members/Members.h"

#include "core/Databases.h"
#include "core/Globals.h"
#include "core/StringTable.h"
#include "missions_members/DataControl.h"
#include "missions_members/MemberButton.h"
#include "core/LoadedDialog.h"
#include "core/WindowRoom.h"
#include "missions_members/MemberPhotos.h"
#include "missions_members/MemberQueries.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kPhotoField = QStringLiteral("Photograph");
// An empty date of birth opens the calendar this many years back, not on the picker's own marker
// for "no date" (1752).
constexpr int kTypicalMemberAge = 30;
const QString kPhotoLengthField = QStringLiteral("PhotographLength");
const QSize kPhotoSize(180, 220);

QString accuracyText(const QVariant& fraction)
{
    const double value = fraction.toDouble();
    if (value == 0)
        return QStringLiteral("N/A");
    return QLocale().toString(value * 100, 'f', 2) + QLatin1Char('%');
}

}  // namespace

Members& Members::loadFor(QWidget* owner)
{
    return loadedDialog<Members>(owner);
}

Members::Members(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Members"));
    setWindowTitle(QStringLiteral("Members"));
    buildControls();

    // Form_Load
    Data1->setDatabaseName(DataPath + QStringLiteral("/members.mdb"));
    MemberIndex.clear();
}

void Members::buildControls()
{
    Data1 = new DataControl(this);
    const auto boundBox = [this](QWidget* parent, const char* name, const char* field) {
        auto* box = new QLineEdit(parent);
        box->setObjectName(QLatin1String(name));
        Data1->bind(box, QLatin1String(field));
        return box;
    };
    const auto boundLabel = [this](QWidget* parent, const char* name, const char* field) {
        auto* label = new QLabel(parent);
        label->setObjectName(QLatin1String(name));
        if (field)
            Data1->bind(label, QLatin1String(field));
        return label;
    };
    const auto button = [this](const char* caption, const char* name) {
        auto* pushButton = new QPushButton(QLatin1String(caption), this);
        pushButton->setObjectName(QLatin1String(name));
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    const auto frame = [this](const char* title, const char* name) {
        auto* group = new QGroupBox(QLatin1String(title), this);
        group->setObjectName(QLatin1String(name));
        return group;
    };

    auto* PersonalDetails = frame("Personal Details", "PersonalDetails");
    auto* personal = new QFormLayout(PersonalDetails);
    FirstNameEntry = boundBox(PersonalDetails, "FirstNameEntry", "FirstName");
    LastNameEntry = boundBox(PersonalDetails, "LastNameEntry", "LastName");
    NickNameEntry = boundBox(PersonalDetails, "NickNameEntry", "NickName");
    ClanEntry = boundBox(PersonalDetails, "ClanEntry", "Clan");
    DOBPicker = new QDateEdit(PersonalDetails);
    DOBPicker->setObjectName(QStringLiteral("DOBPicker"));
    DOBPicker->setCalendarPopup(true);
    Data1->bind(DOBPicker, QStringLiteral("Birthdate"));
    DOBPicker->calendarWidget()->installEventFilter(this);
    personal->addRow(QStringLiteral("First Name:"), FirstNameEntry);
    personal->addRow(QStringLiteral("Last Name:"), LastNameEntry);
    personal->addRow(QStringLiteral("Nickname:"), NickNameEntry);
    personal->addRow(QStringLiteral("Clan:"), ClanEntry);
    personal->addRow(QStringLiteral("Date of Birth:"), DOBPicker);

    auto* ContactDetails = frame("Contact Details", "ContactDetails");
    auto* contact = new QFormLayout(ContactDetails);
    AddressEntry = boundBox(ContactDetails, "AddressEntry", "Address");
    CityEntry = boundBox(ContactDetails, "CityEntry", "City");
    PostCodeEntry = boundBox(ContactDetails, "PostCodeEntry", "PostalCode");
    PhoneNumberEntry = boundBox(ContactDetails, "PhoneNumberEntry", "PhoneNumber");
    EmailEntry = boundBox(ContactDetails, "EmailEntry", "EmailName");
    contact->addRow(QStringLiteral("Address:"), AddressEntry);
    contact->addRow(QStringLiteral("City:"), CityEntry);
    contact->addRow(QStringLiteral("Post/Zip Code:"), PostCodeEntry);
    contact->addRow(QStringLiteral("Phone:"), PhoneNumberEntry);
    contact->addRow(QStringLiteral("Email:"), EmailEntry);

    auto* HistoryFrame = frame("Playing History", "HistoryFrame");
    auto* history = new QFormLayout(HistoryFrame);
    DateJoinedDisplay = boundLabel(HistoryFrame, "DateJoinedDisplay", "DateJoined");
    LastPlayedDisplay = boundLabel(HistoryFrame, "LastPlayedDisplay", "LastPlayedDate");
    TotalGamesPlayedDisplay = boundLabel(HistoryFrame, "TotalGamesPlayedDisplay", "TotalGamesPlayed");
    history->addRow(QStringLiteral("Date Joined:"), DateJoinedDisplay);
    history->addRow(QStringLiteral("Last Played:"), LastPlayedDisplay);
    history->addRow(QStringLiteral("Total Games Played:"), TotalGamesPlayedDisplay);

    auto* DamageFrame = frame("Damage Inflicted", "DamageFrame");
    auto* damage = new QFormLayout(DamageFrame);
    AverageDamageDisplay = boundLabel(DamageFrame, "AverageDamageDisplay", "AverageDamage");
    TotalDamageDisplay = boundLabel(DamageFrame, "TotalDamageDisplay", "TotalDamage");
    damage->addRow(QStringLiteral("Average:"), AverageDamageDisplay);
    damage->addRow(QStringLiteral("Total:"), TotalDamageDisplay);

    auto* Soldiering = frame("Soldiering", "Soldiering");
    auto* soldiering = new QFormLayout(Soldiering);
    AverageSoldieringDisplay = boundLabel(Soldiering, "AverageSoldieringDisplay", "AverageSoldiering");
    TotalSoldieringDisplay = boundLabel(Soldiering, "TotalSoldieringDisplay", "TotalSoldiering");
    soldiering->addRow(QStringLiteral("Average:"), AverageSoldieringDisplay);
    soldiering->addRow(QStringLiteral("Total:"), TotalSoldieringDisplay);

    auto* AccuracyFrame = frame("Average Accuracy", "AccuracyFrame");
    auto* accuracy = new QFormLayout(AccuracyFrame);
    PrimaryAccuracyDisplay = boundLabel(AccuracyFrame, "PrimaryAccuracyDisplay", nullptr);
    SecondaryAccuracyDisplay = boundLabel(AccuracyFrame, "SecondaryAccuracyDisplay", nullptr);
    accuracy->addRow(QStringLiteral("Primary:"), PrimaryAccuracyDisplay);
    accuracy->addRow(QStringLiteral("Secondary:"), SecondaryAccuracyDisplay);

    auto* MemberIDFrame = frame("Member ID", "MemberIDFrame");
    auto* memberId = new QFormLayout(MemberIDFrame);
    MemberIDDisplay = boundLabel(MemberIDFrame, "MemberIDDisplay", "DallasID");
    ChangeID = button("Change", "ChangeID");
    memberId->addRow(QStringLiteral("Member ID Code:"), MemberIDDisplay);
    memberId->addRow(QString(), ChangeID);

    MemberPhoto = new QLabel(this);
    MemberPhoto->setObjectName(QStringLiteral("MemberPhoto"));
    MemberPhoto->setFixedSize(kPhotoSize);
    MemberPhoto->setAlignment(Qt::AlignCenter);
    MemberPhoto->setFrameShape(QFrame::Box);
    TempPic = new QLabel(this);
    TempPic->setObjectName(QStringLiteral("TempPic"));
    TempPic->hide();
    auto* ChangePicture = button("Change Picture", "ChangePicture");
    Dummy = boundLabel(this, "Dummy", "ContactID");
    Dummy->hide();

    SearchText = new QLineEdit(this);
    SearchText->setObjectName(QStringLiteral("SearchText"));
    SearchText->installEventFilter(this);
    auto* Search = button("Search", "Search");
    auto* ClearSearch = button("Clear Search", "ClearSearch");
    auto* NewMember = button("Add New", "NewMember");
    auto* Delete = button("Delete", "Delete");
    auto* OK = button("OK", "OK");

    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(SearchText, 1);
    searchRow->addWidget(Search);
    searchRow->addWidget(ClearSearch);
    layout->addLayout(searchRow);
    auto* grid = new QGridLayout;
    grid->addWidget(PersonalDetails, 0, 0);
    grid->addWidget(ContactDetails, 1, 0);
    grid->addWidget(HistoryFrame, 0, 1);
    auto* numbers = new QVBoxLayout;
    numbers->addWidget(DamageFrame);
    numbers->addWidget(Soldiering);
    numbers->addWidget(AccuracyFrame);
    grid->addLayout(numbers, 1, 1);
    auto* photoColumn = new QVBoxLayout;
    photoColumn->addWidget(MemberPhoto, 0, Qt::AlignHCenter);
    photoColumn->addWidget(ChangePicture);
    photoColumn->addWidget(MemberIDFrame);
    photoColumn->addStretch();
    grid->addLayout(photoColumn, 0, 2, 2, 1);
    // The text boxes take the room the history figures and the photo leave.
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Data1);
    buttons->addStretch();
    buttons->addWidget(NewMember);
    buttons->addWidget(Delete);
    buttons->addWidget(OK);
    layout->addLayout(buttons);

    resizeWithinScreen(*this, QSize(900, 540));

    connect(Data1, &DataControl::rowShown, this, &Members::ShowMemberExtras);
    connect(Search, &QPushButton::clicked, this, &Members::Search_Click);
    connect(ClearSearch, &QPushButton::clicked, this, &Members::ClearSearch_Click);
    connect(NewMember, &QPushButton::clicked, this, &Members::NewMember_Click);
    connect(Delete, &QPushButton::clicked, this, &Members::Delete_Click);
    connect(OK, &QPushButton::clicked, this, &Members::OK_Click);
    connect(ChangePicture, &QPushButton::clicked, this, &Members::ChangePicture_Click);
    connect(ChangeID, &QPushButton::clicked, this, [this] {
        if (requireMember())
            ChangeMemberID(this, *Data1);
    });
}

void Members::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        MemberIndex.clear();
        Form_Activate();
    }
}

void Members::Form_Activate()
{
    ClearSearch_Click();
    if (StartIndex == 0)
        return;
    RecordSet& rows = Data1->Recordset();
    rows.MoveFirst();
    while (!rows.atEOF() && rows.value(QStringLiteral("ContactID")).toInt() != StartIndex)
        rows.MoveNext();
    Data1->UpdateControls();
}

void Members::ClearSearch_Click()
{
    Data1->setRecordSource(MemberQueries::allMembers());
    Data1->Refresh();
    SearchText->clear();
}

void Members::Search_Click()
{
    SearchText->setModified(false);
    Data1->setRecordSource(MemberQueries::search(SearchText->text()));
    MemberPhoto->clear();
    Data1->Refresh();
}

bool Members::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DOBPicker->calendarWidget() && event->type() == QEvent::Show
        && DOBPicker->date() == DataControl::noDate()) {
        const QDate today = QDate::currentDate();
        DOBPicker->calendarWidget()->setCurrentPage(today.year() - kTypicalMemberAge, today.month());
    }
    if (watched == SearchText && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the box after typing searches at once, before the control that takes the focus
        // acts, so a button pressed next works on the rows it shows. A message box or another
        // window taking the focus is no leaving.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && SearchText->isModified())
            Search_Click();
    }
    return QDialog::eventFilter(watched, event);
}

void Members::OK_Click()
{
    Data1->setRecordSource(MemberQueries::byName(FirstNameEntry->text(), LastNameEntry->text()));
    Data1->Refresh();
    RecordSet& rows = Data1->Recordset();
    MemberIndex = rows.hasCurrent() ? QString::number(rows.value(QStringLiteral("ContactID")).toInt()) : QString();
    hide();
}

void Members::NewMember_Click()
{
    Data1->UpdateRecord();
    RecordSet& rows = Data1->Recordset();
    const bool stored = rows.AddNew() && rows.setValue(QStringLiteral("DateJoined"), QDateTime::currentDateTime())
                        && rows.setValue(QStringLiteral("FirstName"), QStringLiteral("Enter Name"))
                        && rows.setValue(QStringLiteral("LastName"), QStringLiteral("Enter Name")) && rows.Update();
    if (!stored) {
        const QString error = rows.lastError();
        rows.CancelUpdate();
        MsgBox::show(QStringLiteral("The new member could not be added: %1").arg(error), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation);
        return;
    }
    Data1->MoveLast();
    ShowMemberExtras();
}

bool Members::requireMember()
{
    if (Data1->Recordset().hasCurrent())
        return true;
    MsgBox::show(QStringLiteral("No member is selected."), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
    return false;
}

void Members::Delete_Click()
{
    if (!requireMember())
        return;
    if (MsgBox::show(QStringLiteral("This will delete the Member. Are you Sure?"), MsgBox::Buttons::OkCancel,
                     MsgBox::Icon::Question, LoadResString(124))
        == MsgBox::Answer::Ok) {
        RecordSet& rows = Data1->Recordset();
        if (rows.Delete())
            Data1->MoveFirst();
        else
            MsgBox::show(QStringLiteral("The member could not be deleted: %1").arg(rows.lastError()),
                         MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
    }
    ShowMemberExtras();
}

void Members::ChangePicture_Click()
{
    if (!requireMember())
        return;
    const QString file = FileDialog::choose(
        this, FileDialog::Request(FileDialog::Mode::Open, QStringLiteral("Photo Files(*.bmp,*.jpg,*.gif)|*.bmp;*.jpg;*.gif")));
    if (!file.isEmpty()) {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        const QImage picture = reader.read();
        if (picture.isNull()
            && (reader.error() == QImageReader::UnsupportedFormatError || reader.error() == QImageReader::InvalidDataError)) {
            MsgBox::show(QStringLiteral("%1 is not a picture that can be shown. The photo was not changed.")
                             .arg(QDir::toNativeSeparators(file)),
                         MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
            return;
        }
        if (!picture.isNull())
            showPhoto(QPixmap::fromImage(picture));
        Data1->UpdateRecord();
        RecordSet& rows = Data1->Recordset();
        if (!rows.Edit()) {
            MsgBox::show(QStringLiteral("The photo could not be stored: %1").arg(rows.lastError()), MsgBox::Buttons::Ok,
                         MsgBox::Icon::Exclamation);
        } else if (!StorePhotoInDB(file, rows, kPhotoField, kPhotoLengthField)) {
            rows.CancelUpdate();
        } else if (!rows.Update()) {
            const QString error = rows.lastError();
            rows.CancelUpdate();
            MsgBox::show(QStringLiteral("The photo could not be stored: %1").arg(error), MsgBox::Buttons::Ok,
                         MsgBox::Icon::Exclamation);
        }
    }
    ShowMemberExtras();
}

void Members::showPhoto(const QPixmap& picture)
{
    MemberPhoto->setPixmap(picture.isNull() ? picture
                                            : picture.scaled(MemberPhoto->size(), Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
}

void Members::ShowMemberExtras()
{
    const RecordSet& rows = Data1->Recordset();
    if (!rows.hasCurrent())
        return;
    if (rows.value(kPhotoLengthField).toLongLong() != 0) {
        // A stored photo that cannot be shown must not leave the previous member's picture up.
        TempPic->clear();
        LoadPhotoFromDB(rows, kPhotoField, kPhotoLengthField, TempPic);
        showPhoto(TempPic->pixmap());
    } else {
        MemberPhoto->clear();
    }
    PrimaryAccuracyDisplay->setText(accuracyText(rows.value(QStringLiteral("AveragePrimAccuracy"))));
    SecondaryAccuracyDisplay->setText(accuracyText(rows.value(QStringLiteral("AverageSecAccuracy"))));
}

void Members::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The rest of the program finds members through the shared MembersRS, which holds the rows it
    // had when it was opened: the members added here join it now, not at the next start.
    if (!event->spontaneous())
        MembersRS.Requery();
}

void Members::reject()
{
    close();
}

void Members::closeEvent(QCloseEvent* event)
{
    // Form_Unload
    ClearSearch_Click();
    unloadDialog(*this);
    event->accept();
}
