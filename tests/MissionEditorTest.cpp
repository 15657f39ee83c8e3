#include "core/Databases.h"
#include "core/StringTable.h"
#include "missions_members/MissionNameEntry.h"
#include "missions_members/MissionRecord.h"
#include "missions_members/Scenarios.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// A text whose every position holds a known character, so a piece out of place shows.
QString patterned(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

TEST(MissionDescriptionTest, SplitsIntoFourPiecesAndJoinsBackExactly)
{
    struct Case {
        int length;
        std::array<int, 4> pieces;  // -1: no value
    };
    const Case cases[] = {
        {1, {1, -1, -1, -1}},       {254, {254, -1, -1, -1}},   {255, {254, 1, -1, -1}},
        {509, {254, 255, -1, -1}},  {600, {254, 255, 91, -1}},  {765, {254, 255, 255, 1}},
        {1000, {254, 255, 255, 236}},
    };
    for (const Case& c : cases) {
        const QString description = patterned(c.length);
        const auto pieces = MissionRecord::splitDescription(description);
        for (std::size_t i = 0; i < 4; ++i) {
            if (c.pieces[i] < 0)
                EXPECT_TRUE(pieces[i].isNull()) << c.length << " piece " << i;
            else
                EXPECT_EQ(pieces[i].toString().size(), c.pieces[i]) << c.length << " piece " << i;
        }
        EXPECT_EQ(MissionRecord::joinDescription(pieces), description) << c.length;
    }
}

TEST(MissionDescriptionTest, TextTheOperatorDidNotEditIsStoredAsItWasRead)
{
    struct Edit {
        qsizetype position;
        qsizetype removed;
        QString typed;
    };
    const struct {
        QString read;
        std::vector<Edit> edits;  // on the box's text, in this order
        QString stored;
    } cases[] = {
        {u"Take\u00A0the hill\nat dawn\rand hold\r\nit\u2028now\u2029\n"_s, {},
         u"Take\u00A0the hill\nat dawn\rand hold\r\nit\u2028now\u2029\n"_s},
        {u"a\rb\nc"_s, {{0, 0, u"X\n"_s}, {6, 1, {}}}, u"X\r\na\rb\n"_s},
        {u"one\rtwo\rthree"_s, {{4, 3, u"2"_s}}, u"one\r2\rthree"_s},
        {u"a\rb"_s, {{1, 1, {}}, {1, 0, u"\n"_s}}, u"a\r\nb"_s},
        {u"a\r\nb"_s, {{3, 0, u"\u00A0c\nd"_s}}, u"a\r\nb\u00A0c\r\nd"_s},
        {QString(), {{0, 0, u"Enter\nDetails"_s}}, u"Enter\r\nDetails"_s},
        {u"Hold\nthe hill"_s, {{0, 13, {}}}, QString()},
    };
    for (const auto& c : cases) {
        MissionRecord::DescriptionEdits edits(c.read);
        QString box = edits.boxText();
        EXPECT_FALSE(box.contains(u'\r') || box.contains(QChar::LineSeparator) || box.contains(QChar::ParagraphSeparator));
        for (const Edit& edit : c.edits) {
            box.replace(edit.position, edit.removed, edit.typed);
            edits.change(edit.position, edit.removed, edit.typed.size());
        }
        EXPECT_EQ(edits.toStore(box), c.stored) << c.read.toStdString();
    }
    // A box whose edits were not all reported: all of it counts as typed.
    EXPECT_EQ(MissionRecord::DescriptionEdits(u"a\rb"_s).toStore(u"a\nb\nc"_s), u"a\r\nb\r\nc"_s);
}

class ScenariosTest : public testing::Test {
protected:
    void SetUp() override { openDefaultDatabase(ScenariosDB, ScenariosRS, "scenarios", "Table1"); }
    void TearDown() override
    {
        ScenariosRS = RecordSet();
        ScenariosDB.close();
    }

    static int addMission(const QString& name, const QString& description = QStringLiteral("Take the flag"))
    {
        EXPECT_TRUE(ScenariosRS.AddNew());
        ScenariosRS.setValue("MissionName", name);
        ScenariosRS.setValue("MissionDescription", description);
        ScenariosRS.setValue("PrimaryObjectivePointsA", 5);
        EXPECT_TRUE(ScenariosRS.Update()) << ScenariosRS.lastError().toStdString();
        ScenariosRS.MoveLast();
        return ScenariosRS.value("ID").toInt();
    }

    // The stored row, read through a record set of its own.
    static QVariant stored(int id, const QString& field)
    {
        RecordSet rows = ScenariosDB.openRecordSet("Table1");
        if (!rows.FindFirst("ID= " + QString::number(id)))
            return QStringLiteral("<no row>");
        return rows.value(field);
    }

    static int storedRows() { return ScenariosDB.openRecordSet("Table1").RecordCount(); }

    // The mission table refuses every new row from now on.
    static void refuseNewRows()
    {
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "refuse-new-rows");
            raw.setDatabaseName(DataPath + "/scenarios.mdb");
            ASSERT_TRUE(raw.open());
            ASSERT_TRUE(QSqlQuery(raw).exec("CREATE TRIGGER refuse_new_rows BEFORE INSERT ON Table1 "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("refuse-new-rows");
    }

    // Adds a mission of this name with New, whose quiet save the database refuses.
    void failedNew(Scenarios& editor, const QString& name)
    {
        refuseNewRows();
        whenModalShows<MissionNameEntry>([name](MissionNameEntry& prompt) {
            prompt.missionEntry()->setText(name);
            prompt.OK_Click();
        });
        editor.NewButton_Click();
        ASSERT_EQ(messages_.texts(),
                  std::vector<QString>{"Error occured when saving Mission. Please check the entered data."});
        messages_.clear();
    }

    static QPlainTextEdit* description(Scenarios& editor) { return editor.findChild<QPlainTextEdit*>("Description"); }
    static QLineEdit* box(Scenarios& editor, const char* name) { return editor.findChild<QLineEdit*>(name); }
    static QListWidget* list(Scenarios& editor) { return editor.findChild<QListWidget*>("MissionSelection1"); }

    MessageRecorder messages_;
};

TEST_F(ScenariosTest, DescriptionIsStoredInPiecesAndShownAgainAsTyped)
{
    for (int length : {254, 255, 600, 1000}) {
        const int id = addMission(QStringLiteral("Mission %1").arg(length));
        const QString typed = patterned(length);
        {
            Scenarios editor;
            ASSERT_EQ(list(editor)->currentRow(), 0);
            editor.Edit_Click();
            list(editor)->setCurrentRow(list(editor)->count() - 1);
            description(editor)->setPlainText(typed);
            messages_.clear();
            editor.Save_Click();
            ASSERT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"}) << length;
            EXPECT_EQ(messages_.shown()[0].title, "Mission Setup");
            EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Information);
            EXPECT_TRUE(editor.fieldsLocked());
        }
        const auto expected = MissionRecord::splitDescription(typed);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(stored(id, MissionRecord::kDescriptionFields[i]), expected[i]) << length << " piece " << i;
        Scenarios reopened;
        list(reopened)->setCurrentRow(list(reopened)->count() - 1);
        EXPECT_EQ(description(reopened)->toPlainText(), typed) << length;
    }
}

TEST_F(ScenariosTest, LineBreaksAreStoredAsCarriageReturnLineFeed)
{
    const int id = addMission("Hill");
    Scenarios editor;
    editor.Edit_Click();
    description(editor)->setPlainText("Hold the hill\nuntil relieved");
    editor.Save_Click();
    EXPECT_EQ(stored(id, "MissionDescription").toString(), "Hold the hill\r\nuntil relieved");
    EXPECT_EQ(description(editor)->toPlainText(), "Hold the hill\nuntil relieved");
}

TEST_F(ScenariosTest, SavingWithoutTouchingTheDescriptionStoresItAsItWasRead)
{
    // Written by another program: no-break spaces, lone LFs and CRs, 1000 characters in all, so
    // that CR LF in place of every lone break would pass the limit.
    QString written = u"Hold\u00A0the hill\nuntil relieved\rthen fall back\r\n"_s;
    for (int at = static_cast<int>(written.size()); at < MissionRecord::kMaxDescriptionLength; ++at)
        written += at % 40 == 0 ? QChar(u'\n') : QChar(u'a' + at % 26);
    const int id = addMission("Written elsewhere");
    ASSERT_TRUE(ScenariosRS.Edit());
    const auto pieces = MissionRecord::splitDescription(written);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        ScenariosRS.setValue(MissionRecord::kDescriptionFields[i], pieces[i]);
    ASSERT_TRUE(ScenariosRS.Update());

    Scenarios editor;
    editor.Edit_Click();
    editor.Save_Click();
    editor.Edit_Click();
    box(editor, "TeamRatio")->setText("2 to 1");
    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Mission Saved", "Mission Saved"}));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(stored(id, MissionRecord::kDescriptionFields[i]), pieces[i]) << "piece " << i;
    EXPECT_EQ(stored(id, "TeamRatio").toString(), "2 to 1");

    // A change stores the new text, and keeps what around it was not touched.
    editor.Edit_Click();
    QTextCursor cursor = description(editor)->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 10);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText("Dawn:\n");
    messages_.clear();
    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"});
    const QString changed = MissionRecord::joinDescription(
        {stored(id, "MissionDescription"), stored(id, "MissionDescription2"), stored(id, "MissionDescription3"),
         stored(id, "MissionDescription4")});
    EXPECT_EQ(changed, u"Dawn:\r\n"_s + written.chopped(10));
}

TEST_F(ScenariosTest, TextsLongerThanTheirBoxesShowTheirBeginning)
{
    addMission("Long objective");
    ASSERT_TRUE(ScenariosRS.Edit());
    ScenariosRS.setValue("PrimaryObjectiveDescriptionB", patterned(200));
    ScenariosRS.setValue("TeamRatio", patterned(80));
    ASSERT_TRUE(ScenariosRS.Update());
    Scenarios editor;
    for (const char* name : {"PrimaryObjectiveDescription(1)", "TeamRatio"}) {
        ASSERT_FALSE(box(editor, name)->text().isEmpty()) << name;
        EXPECT_EQ(box(editor, name)->cursorPosition(), 0) << name;
    }
}

TEST_F(ScenariosTest, OverlongDescriptionIsRefusedAndTheRowKept)
{
    const int id = addMission("Long");
    Scenarios editor;
    editor.Edit_Click();
    description(editor)->setPlainText(patterned(1001));
    editor.Save_Click();
    ASSERT_EQ(messages_.texts(),
              std::vector<QString>{"Mission Description is too long, maximum is 1000 characters. Save aborted."});
    EXPECT_EQ(messages_.shown()[0].title, "Entry Error");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(stored(id, "MissionDescription").toString(), "Take the flag");
    EXPECT_FALSE(editor.fieldsLocked());
    EXPECT_EQ(description(editor)->toPlainText().size(), 1001);
}

TEST_F(ScenariosTest, ShorterDescriptionClearsThePiecesItNoLongerReaches)
{
    const int id = addMission("Shrinking");
    Scenarios editor;
    editor.Edit_Click();
    description(editor)->setPlainText(patterned(600));
    editor.Save_Click();
    editor.Edit_Click();
    description(editor)->setPlainText(patterned(100));
    editor.Save_Click();
    EXPECT_EQ(stored(id, "MissionDescription").toString(), patterned(100));
    EXPECT_TRUE(stored(id, "MissionDescription2").isNull());
    EXPECT_TRUE(stored(id, "MissionDescription3").isNull());
    EXPECT_EQ(description(editor)->toPlainText(), patterned(100));
}

TEST_F(ScenariosTest, ObjectiveOverTheLimitInSetCIsRefusedAfterAAndBPassed)
{
    const int id = addMission("Objectives");
    Scenarios editor;
    editor.Edit_Click();
    box(editor, "PrimaryObjectiveDescription(0)")->setText(patterned(255));
    box(editor, "SecondaryObjectiveDescription(1)")->setText(patterned(255));
    box(editor, "SecondaryObjectiveDescription(2)")->setText(patterned(256));
    editor.Save_Click();
    ASSERT_EQ(messages_.texts(),
              std::vector<QString>{"A Mission Objective is too long, maximum is 255 characters. Save aborted."});
    EXPECT_EQ(messages_.shown()[0].title, "Entry Error");
    EXPECT_TRUE(stored(id, "PrimaryObjectiveDescriptionA").isNull());

    messages_.clear();
    box(editor, "SecondaryObjectiveDescription(2)")->setText(patterned(255));
    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"});
    EXPECT_EQ(stored(id, "PrimaryObjectiveDescriptionA").toString(), patterned(255));
    EXPECT_EQ(stored(id, "SecondaryObjectiveDescriptionC").toString(), patterned(255));
}

TEST_F(ScenariosTest, NewStoresTheMissionAtOnceQuietlyAndOpensItForEditing)
{
    addMission("First");
    Scenarios editor;
    whenModalShows<MissionNameEntry>([](MissionNameEntry& prompt) {
        EXPECT_EQ(prompt.windowTitle(), "New Mission");
        EXPECT_EQ(prompt.missionEntry()->text(), "New Mission");
        prompt.missionEntry()->setText("Alpha");
        prompt.OK_Click();
    });
    editor.NewButton_Click();
    EXPECT_TRUE(messages_.shown().empty());
    ASSERT_EQ(storedRows(), 2);
    RecordSet rows = ScenariosDB.openRecordSet("Table1");
    rows.MoveLast();
    EXPECT_EQ(rows.value("MissionName").toString(), "Alpha");
    EXPECT_EQ(rows.value("MissionDescription").toString(), "Enter Mission Details");
    EXPECT_TRUE(rows.value("MissionDescription2").isNull());
    for (const char* field : {"RespawnPenalty", "HealPenalty", "PrimaryObjectivePointsA", "SecondaryObjectivePointsC"})
        EXPECT_EQ(rows.value(field).toDouble(), 0) << field;
    EXPECT_EQ(list(editor)->currentItem()->text(), "Alpha");
    EXPECT_EQ(list(editor)->currentRow(), 1);
    EXPECT_FALSE(editor.fieldsLocked());
    EXPECT_EQ(editor.findChild<QPushButton*>("Edit")->text(), "Editing");

    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"});
    EXPECT_EQ(storedRows(), 2);
}

TEST_F(ScenariosTest, AMissionWhoseNewRowWasNotStoredSaysSoOnSaveAndOnOk)
{
    addMission("First");
    const std::vector<QString> notStored = {
        "The mission \"Alpha\" is not stored. Choose New and enter its name again to store it."};

    Scenarios editor;
    editor.show();
    failedNew(editor, "Alpha");
    ASSERT_EQ(list(editor)->currentItem()->text(), "Alpha");
    EXPECT_FALSE(editor.fieldsLocked());

    description(editor)->setPlainText("Hold the bridge");
    QPushButton* save = editor.findChild<QPushButton*>("Save");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    EXPECT_EQ(messages_.texts(), notStored);
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(description(editor)->toPlainText(), "Hold the bridge");

    messages_.clear();
    list(editor)->setCurrentRow(0);
    list(editor)->setCurrentRow(1);
    EXPECT_TRUE(save->isEnabled());
    messages_.queueAnswer(MsgBox::Answer::Yes);
    editor.SelectExit_Click();
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Data is not saved! Save it now?", notStored[0]}));
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(storedRows(), 1);
}

// New's save is quiet, and stays so until a save completes: after New failed to store its row,
// the next completed save shows no confirmation, the one after it does.
TEST_F(ScenariosTest, AfterAFailedNewTheNextCompletedSaveIsQuiet)
{
    const int id = addMission("First");
    Scenarios editor;
    editor.show();
    failedNew(editor, "Alpha");

    list(editor)->setCurrentRow(0);
    editor.Edit_Click();
    description(editor)->setPlainText("Hold the bridge");
    editor.Save_Click();
    EXPECT_EQ(stored(id, "MissionDescription").toString(), "Hold the bridge");
    EXPECT_TRUE(messages_.shown().empty());

    editor.Edit_Click();
    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"});
}

TEST_F(ScenariosTest, NewThatIsCancelledOrGivenNoNameAddsNothing)
{
    const std::vector<std::function<void(MissionNameEntry&)>> endings = {
        [](MissionNameEntry& prompt) { prompt.Cancel_Click(); },
        [](MissionNameEntry& prompt) {
            prompt.missionEntry()->clear();
            prompt.OK_Click();
        },
        [](MissionNameEntry& prompt) { prompt.close(); },
    };
    addMission("Only");
    Scenarios editor;
    for (const auto& ending : endings) {
        whenModalShows<MissionNameEntry>(ending);
        editor.NewButton_Click();
        EXPECT_EQ(storedRows(), 1);
        EXPECT_EQ(list(editor)->count(), 1);
        EXPECT_TRUE(editor.fieldsLocked());
    }
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(ScenariosTest, PenaltiesStoreTheirLeadingNumberAndEmptyPointsStoreZero)
{
    const int id = addMission("Penalties");
    Scenarios editor;
    editor.Edit_Click();
    box(editor, "RespawnPenalty")->setText("2.5x");
    box(editor, "HealPenalty")->setText("abc");
    box(editor, "PrimaryPoints(0)")->setText("");
    box(editor, "SecondaryPoints(1)")->setText("7.5");
    editor.Save_Click();
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Mission Saved"});
    EXPECT_EQ(stored(id, "RespawnPenalty").toDouble(), 2.5);
    EXPECT_EQ(stored(id, "HealPenalty").toDouble(), 0);
    EXPECT_EQ(stored(id, "PrimaryObjectivePointsA").toDouble(), 0);
    EXPECT_EQ(stored(id, "SecondaryObjectivePointsB").toDouble(), 7.5);
    EXPECT_EQ(box(editor, "RespawnPenalty")->text(), "2.5");
    EXPECT_EQ(box(editor, "HealPenalty")->text(), "0");
    EXPECT_EQ(box(editor, "PrimaryPoints(0)")->text(), "0");
    EXPECT_EQ(box(editor, "SecondaryPoints(1)")->text(), "7.5");
}

TEST_F(ScenariosTest, PointsThatAreNoNumberFailTheSaveAndLeaveTheRowAsItWas)
{
    const int id = addMission("Broken points");
    Scenarios editor;
    editor.Edit_Click();
    description(editor)->setPlainText("Changed");
    box(editor, "PrimaryPoints(0)")->setText("12");
    box(editor, "SecondaryPoints(2)")->setText("abc");
    editor.Save_Click();
    ASSERT_EQ(messages_.texts(),
              std::vector<QString>{"Error occured when saving Mission. Please check the entered data."});
    EXPECT_EQ(messages_.shown()[0].title, "Mission Save Error");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(stored(id, "MissionDescription").toString(), "Take the flag");
    EXPECT_EQ(stored(id, "PrimaryObjectivePointsA").toDouble(), 5);
    EXPECT_EQ(ScenariosRS.EditMode(), RecordSet::EditNone);
    EXPECT_FALSE(editor.fieldsLocked());
    EXPECT_EQ(box(editor, "SecondaryPoints(2)")->text(), "abc");
}

TEST_F(ScenariosTest, DeleteAsksAndDeletingTheLastMissionLeavesAnEmptyEditor)
{
    addMission("Last one");
    Scenarios editor;
    messages_.queueAnswer(MsgBox::Answer::Cancel);
    editor.Delete_Click();
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "This will delete the current Mission. Are you sure?");
    EXPECT_EQ(messages_.shown()[0].title, "This will delete the current Mission. Are you sure?");
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(storedRows(), 1);

    editor.Delete_Click();
    EXPECT_EQ(storedRows(), 0);
    EXPECT_EQ(list(editor)->count(), 0);
    EXPECT_TRUE(description(editor)->toPlainText().isEmpty());
    EXPECT_FALSE(editor.findChild<QPushButton*>("Delete")->isEnabled());
    EXPECT_FALSE(editor.findChild<QPushButton*>("Save")->isEnabled());

    messages_.clear();
    editor.Save_Click();
    editor.Delete_Click();
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(storedRows(), 0);

    whenModalShows<MissionNameEntry>([](MissionNameEntry& prompt) { prompt.OK_Click(); });
    editor.NewButton_Click();
    EXPECT_EQ(storedRows(), 1);
    EXPECT_TRUE(editor.findChild<QPushButton*>("Delete")->isEnabled());
}

TEST_F(ScenariosTest, OkAsksOnlyInEditModeAndClosesWhateverTheAnswer)
{
    const int id = addMission("Closing");
    {
        Scenarios editor;
        editor.show();
        editor.SelectExit_Click();
        EXPECT_TRUE(messages_.shown().empty());
        EXPECT_FALSE(editor.isVisible());
    }
    {
        Scenarios editor;
        editor.show();
        editor.Edit_Click();
        description(editor)->setPlainText("Not kept");
        messages_.queueAnswer(MsgBox::Answer::No);
        editor.SelectExit_Click();
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text, "Data is not saved! Save it now?");
        EXPECT_EQ(messages_.shown()[0].title, "Exit without Save");
        EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::YesNo);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(stored(id, "MissionDescription").toString(), "Take the flag");
    }
    messages_.clear();
    {
        Scenarios editor;
        editor.show();
        editor.Edit_Click();
        description(editor)->clear();
        messages_.queueAnswer(MsgBox::Answer::Yes);
        editor.SelectExit_Click();
        EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Data is not saved! Save it now?",
                                                           "Mission Description cannot be empty. Save aborted."}));
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(stored(id, "MissionDescription").toString(), "Take the flag");
    }
}

}  // namespace
