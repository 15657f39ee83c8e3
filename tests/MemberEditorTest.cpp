#include "core/Databases.h"
#include "core/StringTable.h"
#include "shell/frmRx.h"
#include "missions_members/DataControl.h"
#include "missions_members/Members.h"
#include "platform/FileDialog.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QCoreApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

struct NewMember {
    const char* first;
    const char* last;
    const char* nick = nullptr;
};

class MemberEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        openDefaultDatabase(MembersDB, MembersRS, "members", "Members");
    }
    void TearDown() override
    {
        FileDialog::setChooser(nullptr);
        StringTable::setLanguage(StringTable::Language::English);
        QLocale::setDefault(QLocale::c());
        MembersRS = RecordSet();
        MembersDB.close();
    }

    // Adds members through MembersRS; returns their ContactIDs in order.
    std::vector<int> add(std::initializer_list<NewMember> members, const std::map<QString, QVariant>& extra = {})
    {
        std::vector<int> ids;
        for (const NewMember& member : members) {
            EXPECT_TRUE(MembersRS.AddNew());
            MembersRS.setValue("FirstName", QString::fromUtf8(member.first));
            MembersRS.setValue("LastName", QString::fromUtf8(member.last));
            if (member.nick)
                MembersRS.setValue("NickName", QString::fromUtf8(member.nick));
            for (const auto& [field, value] : extra)
                MembersRS.setValue(field, value);
            EXPECT_TRUE(MembersRS.Update()) << MembersRS.lastError().toStdString();
            MembersRS.MoveLast();
            ids.push_back(MembersRS.value("ContactID").toInt());
        }
        return ids;
    }

    static QVariant stored(int id, const QString& field)
    {
        RecordSet rows = MembersDB.openRecordSet("Members");
        return rows.FindFirst("ContactID= " + QString::number(id)) ? rows.value(field) : QVariant("<no row>");
    }

    static QLineEdit* box(Members& editor, const char* name) { return editor.findChild<QLineEdit*>(name); }
    static QString label(Members& editor, const char* name) { return editor.findChild<QLabel*>(name)->text(); }

    // The first names of the rows the editor's query found, in order.
    static QStringList found(Members& editor)
    {
        RecordSet& rows = editor.dataControl()->Recordset();
        QStringList names;
        for (rows.MoveFirst(); !rows.atEOF(); rows.MoveNext())
            names << rows.value("FirstName").toString();
        rows.MoveFirst();
        return names;
    }

    QString pictureFile(const char* format)
    {
        const QString path = folder_.filePath(QStringLiteral("photo.%1").arg(QString::fromLatin1(format).toLower()));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    MessageRecorder messages_;
    QTemporaryDir folder_;
};

TEST_F(MemberEditorTest, SearchFindsPrefixesOfAnyNameTakingTypedTextLiterally)
{
    add({{"Ann", "Lee"},
         {"Tom", "Brown"},
         {"Sue", "Bryce"},
         {"Kim", "Park", "bravo"},
         {"Abram", "Stone"},
         {"Pat", "O'Brien"},
         {"Max", "Hill", "50%off"},
         {"Ron", "Wall", "50cent"}});
    Members editor;
    editor.show();
    const std::pair<const char*, QStringList> cases[] = {
        {"br", {"Tom", "Sue", "Kim"}},
        {"BR", {"Tom", "Sue", "Kim"}},
        {"O'Brien", {"Pat"}},
        {"o'b", {"Pat"}},
        {"50%", {"Max"}},
        {"B?y", {"Sue"}},
        {"*", {"Ann", "Tom", "Sue", "Kim", "Abram", "Pat", "Max", "Ron"}},
        {"' OR '1'='1", {}},
        {"", {"Ann", "Tom", "Sue", "Kim", "Abram", "Pat", "Max", "Ron"}},
    };
    for (const auto& [typed, expected] : cases) {
        box(editor, "SearchText")->setText(QString::fromUtf8(typed));
        editor.Search_Click();
        EXPECT_EQ(found(editor), expected) << typed;
    }
    EXPECT_TRUE(messages_.shown().empty());

    editor.ClearSearch_Click();
    EXPECT_EQ(found(editor).size(), 8);
    EXPECT_TRUE(box(editor, "SearchText")->text().isEmpty());
}

TEST_F(MemberEditorTest, LeavingTheSearchBoxSearchesOnlyWhenTextWasTyped)
{
    add({{"Tom", "Brown"}, {"Ann", "Lee"}, {"Sue", "Lewis"}});
    Members editor;
    editor.show();
    QLineEdit* search = box(editor, "SearchText");
    const auto leave = [search] {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(search, &out);
    };
    search->setText("le");
    search->setModified(true);
    leave();
    EXPECT_EQ(found(editor), (QStringList{"Ann", "Sue"}));

    editor.dataControl()->MoveNext();
    leave();
    EXPECT_EQ(box(editor, "FirstNameEntry")->text(), "Sue");
}

TEST_F(MemberEditorTest, SearchWithoutResultLeavesNoMemberAndEmptyBoxes)
{
    add({{"Ann", "Lee"}});
    Members editor;
    editor.show();
    box(editor, "SearchText")->setText("zz");
    editor.Search_Click();
    EXPECT_TRUE(box(editor, "FirstNameEntry")->text().isEmpty());
    editor.Delete_Click();
    ASSERT_EQ(messages_.texts(), std::vector<QString>{"No member is selected."});
    EXPECT_EQ(stored(1, "FirstName").toString(), "Ann");
}

TEST_F(MemberEditorTest, OkHandsBackTheChosenMembersIdAndEveryShowingForgetsIt)
{
    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}});
    Members editor;
    editor.show();
    box(editor, "SearchText")->setText("Lee");
    editor.Search_Click();
    editor.OK_Click();
    EXPECT_EQ(editor.MemberIndex, QString::number(ids[1]));
    EXPECT_FALSE(editor.isVisible());

    editor.show();
    EXPECT_TRUE(editor.MemberIndex.isEmpty());
    EXPECT_EQ(box(editor, "FirstNameEntry")->text(), "Tom");
}

TEST_F(MemberEditorTest, TypedEditsAreStoredWhenAnotherRowBecomesCurrent)
{
    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}});
    Members editor;
    editor.show();
    box(editor, "NickNameEntry")->setText("Tommy");
    box(editor, "CityEntry")->setText("Leeds");
    EXPECT_TRUE(stored(ids[0], "NickName").isNull());
    editor.dataControl()->MoveNext();
    EXPECT_EQ(box(editor, "FirstNameEntry")->text(), "Ann");
    EXPECT_EQ(stored(ids[0], "NickName").toString(), "Tommy");
    EXPECT_EQ(stored(ids[0], "City").toString(), "Leeds");

    // Names typed but not yet stored are stored before OK looks the member up.
    box(editor, "FirstNameEntry")->setText("Anne");
    box(editor, "LastNameEntry")->setText("O'Lee");
    editor.findChild<QDateEdit*>("DOBPicker")->setDate(QDate(1990, 4, 2));
    editor.OK_Click();
    EXPECT_EQ(editor.MemberIndex, QString::number(ids[1]));
    EXPECT_EQ(stored(ids[1], "LastName").toString(), "O'Lee");
    EXPECT_EQ(stored(ids[1], "Birthdate").toDate(), QDate(1990, 4, 2));
    EXPECT_TRUE(stored(ids[0], "Birthdate").isNull());
    EXPECT_TRUE(messages_.shown().empty());
}

// Opens the picker's calendar as a click on its arrow does; the calendar it shows.
QCalendarWidget* openCalendar(QDateEdit* picker)
{
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPoint arrow =
        picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker).center();
    QMouseEvent press(QEvent::MouseButtonPress, arrow, picker->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &press);
    EXPECT_TRUE(picker->calendarWidget()->isVisible());
    return picker->calendarWidget();
}

TEST_F(MemberEditorTest, DateOfBirthCalendarOfAnEmptyDateOpensOnAnAdultsBirthYear)
{
    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}});
    ASSERT_TRUE(MembersRS.Edit());
    ASSERT_TRUE(MembersRS.setValue("Birthdate", QDate(1984, 7, 9)));
    ASSERT_TRUE(MembersRS.Update());
    Members editor;
    editor.show();
    auto* picker = editor.findChild<QDateEdit*>("DOBPicker");

    QCalendarWidget* calendar = openCalendar(picker);
    const int thisYear = QDate::currentDate().year();
    EXPECT_GE(calendar->yearShown(), thisYear - 60);
    EXPECT_LE(calendar->yearShown(), thisYear - 18);
    // A day chosen there is the member's date of birth.
    const QDate chosen(calendar->yearShown(), calendar->monthShown(), 15);
    emit calendar->clicked(chosen);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(picker->date(), chosen);
    editor.dataControl()->MoveNext();
    EXPECT_EQ(stored(ids[0], "Birthdate").toDate(), chosen);

    calendar = openCalendar(picker);
    EXPECT_EQ(calendar->yearShown(), 1984);
    EXPECT_EQ(calendar->monthShown(), 7);
}

TEST_F(MemberEditorTest, AddNewStoresAnEnterNameRowWithTheCurrentTimeAndShowsIt)
{
    add({{"Tom", "Brown"}});
    Members editor;
    editor.show();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    editor.NewMember_Click();
    EXPECT_EQ(box(editor, "FirstNameEntry")->text(), "Enter Name");
    EXPECT_EQ(box(editor, "LastNameEntry")->text(), "Enter Name");
    RecordSet rows = MembersDB.openRecordSet("Members");
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.MoveLast();
    EXPECT_EQ(rows.value("FirstName").toString(), "Enter Name");
    const QDateTime joined = rows.value("DateJoined").toDateTime();
    EXPECT_GE(joined, before);
    EXPECT_LE(joined, QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(rows.value("TotalGamesPlayed").toInt(), 0);
    EXPECT_EQ(rows.value("PhotographLength").toInt(), 0);
    EXPECT_FALSE(label(editor, "DateJoinedDisplay").isEmpty());
    EXPECT_EQ(label(editor, "PrimaryAccuracyDisplay"), "N/A");
}

TEST_F(MemberEditorTest, DeleteAsksAndDeletingTheLastMemberLeavesAnEmptyEditor)
{
    add({{"Tom", "Brown"}});
    Members editor;
    editor.show();
    messages_.queueAnswer(MsgBox::Answer::Cancel);
    editor.Delete_Click();
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "This will delete the Member. Are you Sure?");
    EXPECT_EQ(messages_.shown()[0].title, "Confirm Clear");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Question);
    EXPECT_EQ(MembersDB.openRecordSet("Members").RecordCount(), 1);

    // The title comes from the string table; the question itself is English in every language.
    StringTable::setLanguage(StringTable::Language::SimplifiedChinese);
    messages_.queueAnswer(MsgBox::Answer::Cancel);
    editor.Delete_Click();
    StringTable::setLanguage(StringTable::Language::English);
    ASSERT_EQ(messages_.shown().size(), 2U);
    EXPECT_EQ(messages_.shown()[1].text, "This will delete the Member. Are you Sure?");
    EXPECT_EQ(messages_.shown()[1].title, QString::fromUtf8("确认清楚"));
    EXPECT_EQ(MembersDB.openRecordSet("Members").RecordCount(), 1);

    editor.Delete_Click();
    EXPECT_EQ(MembersDB.openRecordSet("Members").RecordCount(), 0);
    EXPECT_TRUE(box(editor, "FirstNameEntry")->text().isEmpty());
    editor.ClearSearch_Click();
    EXPECT_TRUE(box(editor, "FirstNameEntry")->text().isEmpty());
}

TEST_F(MemberEditorTest, StartIndexOpensOnThatMemberOrOnNoneWhenItIsGone)
{
    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}, {"Sue", "Bryce"}});
    Members editor;
    editor.StartIndex = ids[1];
    editor.show();
    EXPECT_EQ(box(editor, "FirstNameEntry")->text(), "Ann");
    editor.hide();

    MembersRS.MoveFirst();
    MembersRS.MoveNext();
    ASSERT_TRUE(MembersRS.Delete());
    editor.show();
    EXPECT_TRUE(box(editor, "FirstNameEntry")->text().isEmpty());
    EXPECT_FALSE(editor.dataControl()->Recordset().hasCurrent());
}

TEST_F(MemberEditorTest, HistoryAndAccuracyShowTheStoredFigures)
{
    add({{"Tom", "Brown"}}, {{"AveragePrimAccuracy", 0.4567},
                             {"AverageSecAccuracy", 0},
                             {"TotalGamesPlayed", 4},
                             {"AverageDamage", 12.5},
                             {"DallasID", "0000000123456701"}});
    add({{"Ann", "Lee"}}, {{"AveragePrimAccuracy", 0.5}});
    Members editor;
    editor.show();
    EXPECT_EQ(label(editor, "PrimaryAccuracyDisplay"), "45.67%");
    EXPECT_EQ(label(editor, "SecondaryAccuracyDisplay"), "N/A");
    EXPECT_EQ(label(editor, "TotalGamesPlayedDisplay"), "4");
    EXPECT_EQ(label(editor, "AverageDamageDisplay"), "12.5");
    EXPECT_EQ(label(editor, "MemberIDDisplay"), "0000000123456701");
    // A name longer than its box shows its beginning.
    EXPECT_EQ(box(editor, "LastNameEntry")->cursorPosition(), 0);
    editor.dataControl()->MoveNext();
    EXPECT_EQ(label(editor, "PrimaryAccuracyDisplay"), "50.00%");
    EXPECT_TRUE(label(editor, "MemberIDDisplay").isEmpty());
}

TEST_F(MemberEditorTest, ChangePictureStoresAndShowsBmpJpegAndGif)
{
    // A 1 x 1 GIF: Qt reads GIF but does not write it.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c000000000100"
                                               "0100000202440100" "3b");
    const QString gifPath = folder_.filePath("photo.gif");
    QFile gifFile(gifPath);
    ASSERT_TRUE(gifFile.open(QIODevice::WriteOnly));
    gifFile.write(gif);
    gifFile.close();

    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}});
    Members editor;
    editor.show();
    auto* photo = editor.findChild<QLabel*>("MemberPhoto");
    for (const QString& file : {pictureFile("BMP"), pictureFile("JPG"), gifPath}) {
        FileDialog::setChooser([&](const FileDialog::Request& request) {
            EXPECT_EQ(request.filter, "Photo Files(*.bmp,*.jpg,*.gif)|*.bmp;*.jpg;*.gif");
            return file;
        });
        editor.ChangePicture_Click();
        EXPECT_EQ(stored(ids[0], "PhotographLength").toLongLong(), QFileInfo(file).size()) << file.toStdString();
        EXPECT_FALSE(photo->pixmap().isNull()) << file.toStdString();
    }
    editor.dataControl()->MoveNext();
    EXPECT_TRUE(photo->pixmap().isNull());
    editor.dataControl()->MoveFirst();
    EXPECT_FALSE(photo->pixmap().isNull());
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MemberEditorTest, FileThatIsNoPictureOrCannotBeReadLeavesThePhotoAlone)
{
    const auto ids = add({{"Tom", "Brown"}});
    Members editor;
    editor.show();
    const QString picture = pictureFile("BMP");
    FileDialog::setChooser([&](const FileDialog::Request&) { return picture; });
    editor.ChangePicture_Click();
    const qint64 length = QFileInfo(picture).size();

    const QString text = folder_.filePath("notes.jpg");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("these are notes, not a picture");
    notes.close();
    for (const QString& file : {text, folder_.filePath("missing.jpg")}) {
        messages_.clear();
        FileDialog::setChooser([&](const FileDialog::Request&) { return file; });
        editor.ChangePicture_Click();
        ASSERT_EQ(messages_.shown().size(), 1U) << file.toStdString();
        EXPECT_TRUE(messages_.shown()[0].text.contains(QFileInfo(file).fileName())) << file.toStdString();
        EXPECT_EQ(stored(ids[0], "PhotographLength").toLongLong(), length);
        EXPECT_EQ(stored(ids[0], "Photograph").toByteArray().size(), length);
    }
}

// The main window's member lookups over MembersRS.
class MemberLookupTest : public MemberEditorTest {
protected:
    frmRx window_;
};

TEST_F(MemberLookupTest, LoadMemberStopsOnTheMemberOrReportsItMissing)
{
    const auto ids = add({{"Tom", "Brown"}, {"Ann", "Lee"}});
    EXPECT_TRUE(window_.LoadMember(ids[1]));
    EXPECT_EQ(MembersRS.value("FirstName").toString(), "Ann");
    EXPECT_TRUE(messages_.shown().empty());
    for (int absent : {0, ids[1] + 100}) {
        messages_.clear();
        EXPECT_FALSE(window_.LoadMember(absent));
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text, "Could not locate specified Member in database!");
        EXPECT_EQ(messages_.shown()[0].title, "Member Error");
        EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    }
}

TEST_F(MemberLookupTest, LoadMemberInAnEmptyTableReportsItMissing)
{
    EXPECT_FALSE(window_.LoadMember(1));
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Could not locate specified Member in database!"});
}

TEST_F(MemberLookupTest, PlayerNamePrefersANicknameWhenAsked)
{
    const auto ids = add({{"Ann", "Lee", "Ace"}, {"Ann", "Lee"}});
    add({{"Ann", ""}});
    MembersRS.MoveLast();
    MembersRS.Edit();
    MembersRS.setValue("LastName", QVariant());
    MembersRS.Update();
    const int noLastName = MembersRS.value("ContactID").toInt();

    ASSERT_TRUE(window_.LoadMember(ids[0]));
    EXPECT_EQ(window_.GetPlayerName(true), "Ace");
    EXPECT_EQ(window_.GetPlayerName(false), "Ann Lee");
    ASSERT_TRUE(window_.LoadMember(ids[1]));
    EXPECT_EQ(window_.GetPlayerName(true), "Ann Lee");
    ASSERT_TRUE(window_.LoadMember(noLastName));
    EXPECT_EQ(window_.GetPlayerName(true), "Ann ");
}

}  // namespace
