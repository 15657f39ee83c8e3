#include "platform/Database.h"
#include "platform/DatabaseQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

QString programFile(const QString& name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

std::vector<QString> firstNames(RecordSet& rs)
{
    std::vector<QString> names;
    for (rs.MoveFirst(); !rs.atEOF(); rs.MoveNext())
        names.push_back(rs.value("FirstName").toString());
    return names;
}

// A fresh copy of one of the program's default databases, open.
class DefaultCopy : public testing::Test {
protected:
    void openCopy(const QString& defaultName)
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("copy.mdb");
        ASSERT_TRUE(QFile::copy(programFile(defaultName), path_)) << "missing " << defaultName.toStdString();
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(db_.open(path_)) << db_.lastError().toStdString();
    }

    QTemporaryDir dir_;
    QString path_;
    Database db_;
};

class RecordSetTest : public DefaultCopy {
protected:
    void SetUp() override { openCopy("members_default.mdb"); }

    void addMember(const QString& first, const QString& last, const QVariant& nick = {},
                   const QVariant& dallasId = {})
    {
        RecordSet rs = db_.openRecordSet("Members");
        ASSERT_TRUE(rs.AddNew());
        ASSERT_TRUE(rs.setValue("FirstName", first));
        ASSERT_TRUE(rs.setValue("LastName", last));
        ASSERT_TRUE(rs.setValue("NickName", nick));
        ASSERT_TRUE(rs.setValue("DallasID", dallasId));
        ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();
    }

    void addMembers(const QStringList& names)
    {
        for (const QString& name : names)
            addMember(name, "Last");
    }
};

// --- opening ---

TEST(DatabaseOpenTest, RefusesFilesItCannotUseAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.mdb");
    const QString text = dir.filePath("notes.mdb");
    const QByteArray textContent = QByteArray("This is a text file, not a database.\n").repeated(40);
    ASSERT_TRUE(writeWholeFile(text, textContent));
    const QString oldFormat = dir.filePath("old.mdb");
    ASSERT_TRUE(writeWholeFile(oldFormat, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2048, '\x7f')));

    for (const QString& path : {missing, text, oldFormat, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        Database db;
        EXPECT_FALSE(db.open(path));
        EXPECT_FALSE(db.isOpen());
        EXPECT_FALSE(db.lastError().isEmpty());
        EXPECT_FALSE(db.openRecordSet("Members").isValid());
    }
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(readWholeFile(text), textContent);
}

TEST(DatabaseOpenTest, EachDatabaseHasItsOwnConnectionUntilClosed)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("a.mdb");
    const QString second = dir.filePath("b.mdb");
    ASSERT_TRUE(QFile::copy(programFile("members_default.mdb"), first));
    ASSERT_TRUE(QFile::copy(programFile("scenarios_default.mdb"), second));
    const QStringList before = QSqlDatabase::connectionNames();

    Database members;
    Database scenarios;
    ASSERT_TRUE(members.open(first));
    ASSERT_TRUE(scenarios.open(second));
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 2);
    RecordSet rs = members.openRecordSet("Members");
    ASSERT_TRUE(rs.isValid());
    EXPECT_FALSE(scenarios.openRecordSet("Members").isValid());  // each sees its own file

    members.close();
    EXPECT_FALSE(members.isOpen());
    EXPECT_FALSE(rs.isValid());
    EXPECT_FALSE(rs.AddNew());
    EXPECT_FALSE(rs.value("FirstName").isValid());
    EXPECT_FALSE(rs.lastError().isEmpty());
    scenarios.close();
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}

// --- moving ---

TEST_F(RecordSetTest, EmptyTableHasNoCurrentRow)
{
    RecordSet rs = db_.openRecordSet("Members");
    ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
    EXPECT_TRUE(rs.atEOF());
    EXPECT_TRUE(rs.atBOF());
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_FALSE(rs.MoveFirst());
    EXPECT_TRUE(rs.lastError().isEmpty());  // moving in an empty set is no error
    EXPECT_FALSE(rs.MoveLast());
    EXPECT_FALSE(rs.hasCurrent());
    EXPECT_FALSE(rs.value("FirstName").isValid());
    EXPECT_FALSE(rs.lastError().isEmpty());
    EXPECT_FALSE(rs.Edit());
    EXPECT_FALSE(rs.Delete());
    EXPECT_TRUE(rs.GetChunk("Photograph", 0, 10000).isEmpty());
}

TEST_F(RecordSetTest, MovesVisitRowsInTableOrder)
{
    addMembers({"Ann", "Bob", "Cid"});
    RecordSet rs = db_.openRecordSet("Members");
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_TRUE(rs.hasCurrent());  // a newly opened set stands on its first row
    EXPECT_EQ(firstNames(rs), (std::vector<QString>{"Ann", "Bob", "Cid"}));
    EXPECT_TRUE(rs.atEOF());
    EXPECT_FALSE(rs.atBOF());
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_FALSE(rs.lastError().isEmpty());

    EXPECT_TRUE(rs.MoveLast());
    EXPECT_EQ(rs.value("FirstName").toString(), "Cid");
    EXPECT_TRUE(rs.MovePrevious());
    EXPECT_EQ(rs.value("FirstName").toString(), "Bob");
    rs.MovePrevious();
    EXPECT_FALSE(rs.MovePrevious());
    EXPECT_TRUE(rs.atBOF());
    EXPECT_FALSE(rs.atEOF());
    EXPECT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.value("FirstName").toString(), "Ann");
}

// --- adding, editing, deleting ---

TEST_F(RecordSetTest, AddNewStartsFromDefaultsAndKeepsThePosition)
{
    addMembers({"Ann", "Bob"});
    RecordSet rs = db_.openRecordSet("Members");
    const int bobId = (rs.MoveLast(), rs.value("ContactID").toInt());
    rs.MoveFirst();

    ASSERT_TRUE(rs.AddNew());
    EXPECT_EQ(rs.EditMode(), RecordSet::EditAdd);
    EXPECT_EQ(rs.value("TotalGamesPlayed"), QVariant(0));
    EXPECT_FALSE(rs.value("ContactID").isValid());
    ASSERT_TRUE(rs.setValue("FirstName", "Enter Name"));
    ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();
    EXPECT_EQ(rs.EditMode(), RecordSet::EditNone);
    EXPECT_EQ(rs.value("FirstName").toString(), "Ann");
    EXPECT_EQ(rs.RecordCount(), 3);

    ASSERT_TRUE(rs.MoveLast());
    EXPECT_EQ(rs.value("FirstName").toString(), "Enter Name");
    EXPECT_GT(rs.value("ContactID").toInt(), bobId);
    for (const char* field : {"TotalGamesPlayed", "TotalDamage", "AverageDamage", "TotalSoldiering", "AverageSoldiering",
                              "PriZeroAccuracyCount", "TotalPrimaryAccuracy", "AveragePrimAccuracy",
                              "AverageSecAccuracy", "PhotographLength"}) {
        SCOPED_TRACE(field);
        const QVariant value = rs.value(field);
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(value.toDouble(), 0.0);
    }
    for (const char* field : {"DallasID", "LastName", "Birthdate", "LastPlayedDate", "Photograph"})
        EXPECT_FALSE(rs.value(field).isValid()) << field;

    // Added while after the last row: still after it, so a scan loop ends.
    rs.MoveNext();
    ASSERT_TRUE(rs.atEOF());
    rs.AddNew();
    ASSERT_TRUE(rs.Update());
    EXPECT_TRUE(rs.atEOF());
    EXPECT_EQ(rs.RecordCount(), 4);
}

TEST_F(RecordSetTest, EditsAreStoredByUpdateAndSeenByOtherRecordSets)
{
    addMembers({"Ann"});
    RecordSet editor = db_.openRecordSet("Members");
    RecordSet other = db_.openRecordSet("Members");

    EXPECT_FALSE(editor.setValue("FirstName", "X"));  // no edit under way
    EXPECT_FALSE(editor.Update());
    ASSERT_TRUE(editor.Edit());
    EXPECT_EQ(editor.EditMode(), RecordSet::EditInProgress);
    ASSERT_TRUE(editor.setValue("FirstName", "Anne"));
    EXPECT_EQ(editor.value("FirstName").toString(), "Anne");
    EXPECT_EQ(other.value("FirstName").toString(), "Ann");
    editor.CancelUpdate();
    EXPECT_EQ(editor.EditMode(), RecordSet::EditNone);
    EXPECT_EQ(editor.value("FirstName").toString(), "Ann");

    ASSERT_TRUE(editor.Edit());
    ASSERT_TRUE(editor.setValue("FirstName", "Anne"));
    ASSERT_TRUE(editor.setValue("TotalGamesPlayed", 3));
    editor.MoveFirst();  // moving drops an edit that was not stored
    EXPECT_EQ(other.value("FirstName").toString(), "Ann");

    ASSERT_TRUE(editor.Edit());
    ASSERT_TRUE(editor.setValue("FirstName", "Anne"));
    ASSERT_TRUE(editor.setValue("TotalGamesPlayed", 3));
    ASSERT_TRUE(editor.Update()) << editor.lastError().toStdString();
    EXPECT_EQ(other.value("FirstName").toString(), "Anne");
    EXPECT_EQ(other.value("TotalGamesPlayed").toInt(), 3);

    // Rows added through one record set are not in another opened before.
    editor.AddNew();
    ASSERT_TRUE(editor.Update());
    EXPECT_EQ(other.RecordCount(), 1);
    EXPECT_EQ(db_.openRecordSet("Members").RecordCount(), 2);
}

struct Conversion {
    const char* field;
    QVariant written;
    bool accepted;
    QVariant read;  // when accepted
};

TEST_F(RecordSetTest, ValuesAreConvertedToTheFieldType)
{
    const QDateTime joined(QDate(2024, 5, 6), QTime(7, 8, 9));
    const std::vector<Conversion> cases = {
        {"TotalDamage", QString("45"), true, 45},
        {"TotalDamage", QString(" 12 "), true, 12},
        {"TotalDamage", QString("abc"), false, {}},
        {"TotalDamage", QString(""), false, {}},
        {"TotalDamage", 2.5, true, 2},   // ties to even
        {"TotalDamage", 3.5, true, 4},
        {"TotalGamesPlayed", 3e9, false, {}},
        {"AverageDamage", QString("48.33"), true, 48.33},
        {"AverageDamage", 0.12, true, 0.12},
        {"AverageDamage", QString("1,5"), false, {}},
        {"DallasID", QString("5C0000012345AB01"), true, QString("5C0000012345AB01")},
        {"NickName", QString(""), true, QString("")},
        {"NickName", QVariant(), true, QVariant()},
        {"DateJoined", joined, true, joined},
        {"Birthdate", QDate(1990, 2, 28), true, QDate(1990, 2, 28)},
        {"Birthdate", QString("soon"), false, {}},
        {"Photograph", 5, false, {}},
        {"ContactID", 7, false, {}},
    };
    addMembers({"Ann"});
    RecordSet rs = db_.openRecordSet("Members");
    for (const Conversion& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.written.toString().toStdString());
        const QVariant before = rs.value(c.field);
        ASSERT_TRUE(rs.Edit());
        EXPECT_EQ(rs.setValue(c.field, c.written), c.accepted);
        if (!c.accepted) {
            EXPECT_FALSE(rs.lastError().isEmpty());
        }
        ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();
        EXPECT_EQ(rs.value(c.field), c.accepted ? c.read : before);
    }
}

TEST_F(RecordSetTest, DeleteRemovesTheCurrentRow)
{
    addMembers({"Ann", "Bob", "Cid"});
    RecordSet rs = db_.openRecordSet("Members");
    rs.MoveNext();
    ASSERT_TRUE(rs.Delete()) << rs.lastError().toStdString();
    EXPECT_FALSE(rs.hasCurrent());
    EXPECT_FALSE(rs.value("FirstName").isValid());
    EXPECT_EQ(rs.RecordCount(), 2);
    EXPECT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.value("FirstName").toString(), "Cid");

    ASSERT_TRUE(rs.Delete());  // the last row
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_TRUE(rs.atEOF());
    RecordSet fresh = db_.openRecordSet("Members");
    EXPECT_EQ(firstNames(fresh), (std::vector<QString>{"Ann"}));
}

TEST_F(RecordSetTest, RowDeletedThroughAnotherRecordSetFailsCleanly)
{
    addMembers({"Ann"});
    RecordSet stale = db_.openRecordSet("Members");
    RecordSet deleter = db_.openRecordSet("Members");
    ASSERT_TRUE(deleter.Delete());

    EXPECT_TRUE(stale.hasCurrent());
    EXPECT_FALSE(stale.value("FirstName").isValid());
    EXPECT_FALSE(stale.lastError().isEmpty());
    EXPECT_FALSE(stale.Edit());
    EXPECT_FALSE(stale.Delete());
}

// --- long binary pieces ---

TEST_F(RecordSetTest, ChunksStoreAndReadBackExactly)
{
    addMembers({"Ann"});
    RecordSet rs = db_.openRecordSet("Members");
    EXPECT_FALSE(rs.AppendChunk("Photograph", "x"));  // only during an edit

    const QByteArray photo = randomBytes(25000);
    ASSERT_TRUE(rs.Edit());
    EXPECT_FALSE(rs.AppendChunk("FirstName", "x"));
    ASSERT_TRUE(rs.setValue("PhotographLength", photo.size()));
    for (int offset = 0; offset < photo.size(); offset += 10000)
        ASSERT_TRUE(rs.AppendChunk("Photograph", photo.mid(offset, 10000)));
    ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();

    RecordSet reader = db_.openRecordSet("Members");
    QByteArray back;
    std::vector<qsizetype> pieceSizes;
    for (int offset = 0; offset < reader.value("PhotographLength").toInt(); offset += 10000) {
        const QByteArray piece = reader.GetChunk("Photograph", offset, 10000);
        pieceSizes.push_back(piece.size());
        back += piece;
    }
    EXPECT_EQ(pieceSizes, (std::vector<qsizetype>{10000, 10000, 5000}));
    EXPECT_EQ(back, photo);
    EXPECT_TRUE(reader.GetChunk("Photograph", 30000, 10000).isEmpty());

    // A new edit's first piece replaces the stored photo, whether or not the field was cleared.
    const QByteArray smaller = randomBytes(5000);
    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.AppendChunk("Photograph", smaller));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(reader.GetChunk("Photograph", 0, 10000), smaller);

    const QByteArray third = randomBytes(12000);
    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.setValue("Photograph", QByteArray()));
    ASSERT_TRUE(rs.AppendChunk("Photograph", third.left(10000)));
    ASSERT_TRUE(rs.AppendChunk("Photograph", third.mid(10000)));
    EXPECT_EQ(rs.GetChunk("Photograph", 9000, 2000), third.mid(9000, 2000));  // the edit's value
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(reader.value("Photograph").toByteArray(), third);
}

// --- finding and queries ---

struct FindCase {
    QString criteria;
    QString found;  // empty: no match
};

TEST_F(RecordSetTest, FindFirstPositionsOnTheFirstMatch)
{
    addMember("Ann", "Lee");
    addMember("Bob", "O'Brien");
    addMember("Bob", "Other");
    RecordSet rs = db_.openRecordSet("Members");
    const int bobId = (rs.MoveNext(), rs.value("ContactID").toInt());

    const std::vector<FindCase> cases = {
        {QString("ContactID= %1").arg(bobId), "O'Brien"},
        {QString("ContactID=%1").arg(bobId), "O'Brien"},
        {"FirstName = 'bob'", "O'Brien"},
        {"[LastName] = 'o''brien'", "O'Brien"},
        {"LastName = 'Other'", "Other"},
        {"ContactID= 999", ""},
        {"LastName = 'Nobody'", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.criteria.toStdString());
        rs.MoveFirst();
        EXPECT_EQ(rs.FindFirst(c.criteria), !c.found.isEmpty());
        EXPECT_EQ(rs.NoMatch(), c.found.isEmpty());
        EXPECT_EQ(rs.value("LastName").toString(), c.found.isEmpty() ? QString("Lee") : c.found);
    }
    for (const char* bad : {"ContactID=", "ContactID 5", "Nope = 1", "LastName = 'open"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(rs.FindFirst(bad));
        EXPECT_TRUE(rs.NoMatch());
        EXPECT_FALSE(rs.lastError().isEmpty());
    }
}

struct QueryCase {
    QString select;
    std::vector<QString> firstNames;
};

TEST_F(RecordSetTest, SelectTextsFilterRowsAsWritten)
{
    addMember("Bryce", "Smith");
    addMember("Ann", "Brown", QString(""));
    addMember("Carl", "Jones", QString("BRAVO"));
    addMember("Sean", "O'Brien", QString("Obi"));
    addMember("Émile", "Zola");
    addMember("50% Club", "X");
    addMember("500", "X");
    addMember("a_c", "Y");
    addMember("abc", "Y", {}, QString("5C0000012345AB01"));

    const std::vector<QueryCase> cases = {
        {"SELECT * FROM Members",
         {"Bryce", "Ann", "Carl", "Sean", "Émile", "50% Club", "500", "a_c", "abc"}},
        {"SELECT * FROM Members WHERE ([FirstName] LIKE 'br*' OR [LastName] LIKE 'br*' OR [NickName] LIKE 'br*')",
         {"Bryce", "Ann", "Carl"}},
        {"select * from members where [LastName] = 'o''brien'", {"Sean"}},
        {"SELECT * FROM Members WHERE ([FirstName] LIKE 'O''Brien*' OR [LastName] LIKE 'O''Brien*')", {"Sean"}},
        {"SELECT * FROM Members WHERE ([FirstName] = 'ANN' AND [LastName] = 'brown')", {"Ann"}},
        {"SELECT * FROM Members WHERE ([FirstName] = 'Ann' AND [LastName] = 'Smith')", {}},
        {"SELECT * FROM Members WHERE [FirstName] LIKE '50%*'", {"50% Club"}},
        {"SELECT * FROM Members WHERE [FirstName] LIKE 'a_c'", {"a_c"}},
        {"SELECT * FROM Members WHERE [FirstName] LIKE 'a?c'", {"a_c", "abc"}},
        {"SELECT * FROM Members WHERE [FirstName] LIKE '*e*'", {"Bryce", "Sean", "Émile"}},
        {"SELECT * FROM Members WHERE [FirstName] LIKE 'ÉMILE'", {"Émile"}},
        {"SELECT * FROM Members WHERE [LastName] = 'x'' OR ''1''=''1'", {}},
        {"SELECT * FROM Members WHERE DallasID = '5C0000012345AB01'", {"abc"}},
        {"SELECT * FROM Members WHERE FirstName = 'Ann' OR FirstName = 'Carl' AND LastName = 'None'", {"Ann"}},
        {"SELECT * FROM Members WHERE (FirstName = 'Ann' OR FirstName = 'Carl') AND LastName = 'Jones'", {"Carl"}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.select.toStdString());
        RecordSet rs = db_.openRecordSet(c.select);
        ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
        EXPECT_EQ(rs.RecordCount() > 0, !c.firstNames.empty());
        EXPECT_EQ(firstNames(rs), c.firstNames);
    }
}

TEST_F(RecordSetTest, MalformedOrUnknownQueriesAreRefused)
{
    addMembers({"Ann", "Bob"});
    const char* const bad[] = {
        "SELECT * FROM Members; DROP TABLE Members",
        "SELECT * FROM Members WHERE [LastName] = 'unclosed",
        "SELECT * FROM Members WHERE",
        "SELECT * FROM Members WHERE (LastName = 'x'",
        "SELECT * FROM Members WHERE LastName = 'x' OR",
        "SELECT * FROM Members WHERE LastName <> 'x'",
        "SELECT FirstName FROM Members",
        "SELECT * FROM Members ORDER BY LastName",
        "SELECT * FROM Members WHERE [Nope] = 'x'",
        "SELECT * FROM Nope",
        "Nope",
        "",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        RecordSet rs = db_.openRecordSet(text);
        EXPECT_FALSE(rs.isValid());
        EXPECT_FALSE(rs.lastError().isEmpty());
        EXPECT_EQ(db_.lastError(), rs.lastError());
        EXPECT_FALSE(rs.MoveFirst());
        EXPECT_TRUE(rs.atEOF());
    }
    // Names are checked against the file before anything runs.
    EXPECT_TRUE(db_.openRecordSet("SELECT * FROM Members WHERE [Nope] = 'x'").lastError().contains("Nope"));
    EXPECT_EQ(db_.openRecordSet("Members").RecordCount(), 2);
}

struct CriteriaCase {
    QString criteria;
    QString found;  // the first name of the row found; empty: no match
};

TEST_F(RecordSetTest, FindFirstComparesNumbersByValueAndTextWithoutCase)
{
    addMember("Ann", "Lee");
    addMember("Bob", "Ray", QString(""));
    addMember(QString::fromUtf8("\xc3\x89mile"), "Zola");
    addMember(QString::fromUtf8("zo\xf0\x9f\x98\x80" "e"), "Smiles");
    RecordSet rs = db_.openRecordSet("Members");
    const int annId = rs.value("ContactID").toInt();
    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.setValue("TotalDamage", 45));
    ASSERT_TRUE(rs.setValue("AverageDamage", 48.5));
    ASSERT_TRUE(rs.Update());

    const std::vector<CriteriaCase> cases = {
        {"TotalDamage = 45", "Ann"},
        {"TotalDamage = '45'", "Ann"},
        {"TotalDamage = 45.0", "Ann"},
        {"TotalDamage = 0", "Bob"},
        {"AverageDamage = '48.50'", "Ann"},
        {"TotalDamage LIKE '4*'", "Ann"},
        {QString("ContactID = ' %1 '").arg(annId), "Ann"},
        {QString("ContactID = %1.5").arg(annId), ""},
        {"ContactID = 'x'", ""},
        {"NickName = ''", "Bob"},  // empty text, where Null matches nothing
        {"NickName LIKE '*'", "Bob"},
        {QString::fromUtf8("FirstName = '\xc3\xa9MILE'"), QString::fromUtf8("\xc3\x89mile")},
        {"FirstName LIKE 'ZO?E'", QString::fromUtf8("zo\xf0\x9f\x98\x80" "e")},
        {"FirstName LIKE 'zo??e'", ""},
        {"LastName = 'Zola' AND (FirstName = 'Ann' OR NickName = '')", ""},
        {"LastName = 'Ray' AND (FirstName = 'Ann' OR NickName = '')", "Bob"},
    };
    for (const CriteriaCase& c : cases) {
        SCOPED_TRACE(c.criteria.toStdString());
        rs.MoveLast();
        EXPECT_EQ(rs.FindFirst(c.criteria), !c.found.isEmpty());
        EXPECT_TRUE(rs.lastError().isEmpty()) << rs.lastError().toStdString();
        if (!c.found.isEmpty()) {
            EXPECT_EQ(rs.value("FirstName").toString(), c.found);
        }
    }
}

TEST_F(RecordSetTest, DeeplyNestedOrVeryLongConditionsAreRefusedCleanly)
{
    addMembers({"Ann"});
    const auto nested = [](int depth) {
        return QString(depth, u'(') + QStringLiteral("FirstName = 'Ann'") + QString(depth, u')');
    };
    const auto chained = [](int conditions) {
        return QStringList(conditions, QStringLiteral("FirstName = 'Ann'")).join(QStringLiteral(" OR "));
    };
    for (const QString& criteria : {nested(DatabaseQuery::kMaxNesting), chained(DatabaseQuery::kMaxConditions)}) {
        EXPECT_EQ(db_.openRecordSet("SELECT * FROM Members WHERE " + criteria).RecordCount(), 1);
        RecordSet rs = db_.openRecordSet("Members");
        EXPECT_TRUE(rs.FindFirst(criteria)) << rs.lastError().toStdString();
    }
    for (const QString& criteria : {nested(DatabaseQuery::kMaxNesting + 1), nested(100000),
                                    chained(DatabaseQuery::kMaxConditions + 1), chained(20000)}) {
        SCOPED_TRACE(criteria.size());
        RecordSet query = db_.openRecordSet("SELECT * FROM Members WHERE " + criteria);
        EXPECT_FALSE(query.isValid());
        EXPECT_FALSE(query.lastError().isEmpty());
        RecordSet rs = db_.openRecordSet("Members");
        EXPECT_FALSE(rs.FindFirst(criteria));
        EXPECT_TRUE(rs.NoMatch());
        EXPECT_FALSE(rs.lastError().isEmpty());
        EXPECT_EQ(rs.value("FirstName").toString(), "Ann");
    }
}

// --- rows kept, rows read again ---

TEST_F(RecordSetTest, ChangesThroughAnotherDatabaseShowWhenTheRowBecomesCurrentAgain)
{
    addMembers({"Ann", "Bob"});
    RecordSet rs = db_.openRecordSet("Members");
    EXPECT_EQ(rs.value("FirstName").toString(), "Ann");
    Database other;
    ASSERT_TRUE(other.open(path_));
    RecordSet elsewhere = other.openRecordSet("Members");
    const auto rename = [&elsewhere](const char* name) {
        ASSERT_TRUE(elsewhere.Edit());
        ASSERT_TRUE(elsewhere.setValue("FirstName", name));
        ASSERT_TRUE(elsewhere.Update()) << elsewhere.lastError().toStdString();
    };

    rename("Anne");
    rs.MoveNext();
    rs.MovePrevious();
    EXPECT_EQ(rs.value("FirstName").toString(), "Anne");
    rename("Annie");
    ASSERT_TRUE(rs.FindFirst("LastName = 'Last'"));
    EXPECT_EQ(rs.value("FirstName").toString(), "Annie");

    // An edit starts from the row as stored: it keeps what the other database stored meanwhile.
    rename("Anna");
    ASSERT_TRUE(rs.Edit());
    EXPECT_EQ(rs.value("FirstName").toString(), "Anna");
    ASSERT_TRUE(rs.setValue("NickName", "A"));
    ASSERT_TRUE(rs.Update());
    elsewhere.MoveFirst();
    EXPECT_EQ(elsewhere.value("FirstName").toString(), "Anna");
    EXPECT_EQ(elsewhere.value("NickName").toString(), "A");
}

TEST_F(RecordSetTest, RequeryTakesInRowsAddedSinceAndKeepsTheQuery)
{
    addMembers({"Ann"});
    RecordSet all = db_.openRecordSet("Members");
    RecordSet query = db_.openRecordSet("SELECT * FROM Members WHERE LastName = 'Last'");
    addMembers({"Bob"});
    Database other;
    ASSERT_TRUE(other.open(path_));
    RecordSet elsewhere = other.openRecordSet("Members");
    ASSERT_TRUE(elsewhere.AddNew());
    ASSERT_TRUE(elsewhere.setValue("FirstName", "Cid"));
    ASSERT_TRUE(elsewhere.setValue("LastName", "Other"));
    ASSERT_TRUE(elsewhere.Update());

    EXPECT_EQ(all.RecordCount(), 1);
    EXPECT_FALSE(all.FindFirst("FirstName = 'Cid'"));
    all.MoveLast();
    ASSERT_TRUE(all.Requery()) << all.lastError().toStdString();
    EXPECT_EQ(all.value("FirstName").toString(), "Ann");
    EXPECT_EQ(firstNames(all), (std::vector<QString>{"Ann", "Bob", "Cid"}));
    EXPECT_TRUE(all.FindFirst("FirstName = 'cid'"));
    ASSERT_TRUE(query.Requery());
    EXPECT_EQ(firstNames(query), (std::vector<QString>{"Ann", "Bob"}));

    db_.close();
    EXPECT_FALSE(all.Requery());
    EXPECT_FALSE(all.lastError().isEmpty());
}

TEST_F(RecordSetTest, FindFirstOfEachGivesTheFirstOwnRowHoldingEachTextExactly)
{
    const QString a = "AAAA000000000001";
    const QString b = "BBBB000000000002";
    const QString c = "CCCC000000000003";
    addMember("Ann", "Lee", {}, a);
    addMember("Bob", "Lee", {}, b);
    addMember("Cid", "Lee", {}, a);
    addMember("Dan", "Lee", {}, b.toLower());
    RecordSet all = db_.openRecordSet("Members");
    RecordSet some = db_.openRecordSet("SELECT * FROM Members WHERE FirstName = 'Cid' OR FirstName = 'Dan'");
    all.MoveLast();

    QHash<QString, QVariant> found;
    ASSERT_TRUE(all.FindFirstOfEach("DallasID", {a, b.toLower(), c}, "FirstName", found)) << all.lastError().toStdString();
    EXPECT_EQ(found, (QHash<QString, QVariant>{{a, "Ann"}, {b.toLower(), "Dan"}}));
    EXPECT_EQ(all.value("FirstName").toString(), "Dan");  // the position stays
    ASSERT_TRUE(some.FindFirstOfEach("DallasID", {a, b}, "FirstName", found));
    EXPECT_EQ(found, (QHash<QString, QVariant>{{a, "Cid"}}));
    EXPECT_TRUE(all.FindFirstOfEach("DallasID", {}, "FirstName", found));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(all.FindFirstOfEach("Nope", {a}, "FirstName", found));
    EXPECT_FALSE(all.lastError().isEmpty());
    EXPECT_FALSE(all.FindFirstOfEach("DallasID", {a}, "Nope", found));

    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "index-check");
        raw.setDatabaseName(path_);
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Members'"));
        ASSERT_TRUE(query.next());
        EXPECT_TRUE(query.value(0).toString().contains("DallasID"));
        raw.close();
    }
    QSqlDatabase::removeDatabase("index-check");
}

TEST_F(RecordSetTest, ReadsLeaveTheFileFreeForOtherWriters)
{
    addMembers({"Ann", "Bob", "Cid"});
    RecordSet rs = db_.openRecordSet("Members");
    Database other;
    ASSERT_TRUE(other.open(path_));
    RecordSet writer = other.openRecordSet("Members");
    const auto writeElsewhere = [&writer](const char* nick) {
        ASSERT_TRUE(writer.Edit());
        ASSERT_TRUE(writer.setValue("NickName", nick));
        EXPECT_TRUE(writer.Update()) << writer.lastError().toStdString();
    };

    rs.value("FirstName");
    ASSERT_TRUE(rs.FindFirst("LastName = 'Last'"));  // the first of three matches
    rs.GetChunk("Photograph", 0, 10);
    QHash<QString, QVariant> found;
    rs.FindFirstOfEach("FirstName", {"Bob"}, "ContactID", found);
    writeElsewhere("one");
    {
        const ReadBatch reads(rs);
        rs.MoveNext();
        EXPECT_EQ(rs.value("FirstName").toString(), "Bob");
        ASSERT_TRUE(rs.Edit());  // its own changes are no reads: they are stored
        ASSERT_TRUE(rs.setValue("NickName", "two"));
        ASSERT_TRUE(rs.Update());
    }
    writeElsewhere("three");
    RecordSet fresh = other.openRecordSet("SELECT * FROM Members WHERE NickName = 'two'");
    EXPECT_EQ(fresh.value("FirstName").toString(), "Bob");
}

TEST_F(RecordSetTest, WriteBatchStoresItsChangesTogetherOrNotAtAll)
{
    addMembers({"Ann", "Bob"});
    RecordSet rs = db_.openRecordSet("Members");
    const auto rename = [&rs](const char* name) {
        ASSERT_TRUE(rs.Edit());
        ASSERT_TRUE(rs.setValue("FirstName", name));
        ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();
    };
    {
        WriteBatch batch(rs);
        rename("Anne");
        EXPECT_EQ(rs.value("FirstName").toString(), "Anne");
        WriteBatch joined(rs);
        EXPECT_TRUE(joined.commit());  // stores nothing of its own: the outer batch decides
    }
    EXPECT_EQ(rs.value("FirstName").toString(), "Ann");
    {
        WriteBatch batch(rs);
        rename("Anne");
        rs.MoveNext();
        rename("Bobby");
        EXPECT_TRUE(batch.commit()) << batch.lastError().toStdString();
    }
    Database other;
    ASSERT_TRUE(other.open(path_));
    RecordSet elsewhere = other.openRecordSet("Members");
    EXPECT_EQ(firstNames(elsewhere), (std::vector<QString>{"Anne", "Bobby"}));
}

class MissionTableTest : public DefaultCopy {
protected:
    void SetUp() override { openCopy("scenarios_default.mdb"); }
};

TEST_F(MissionTableTest, FindsByIdWithLeadingBlank)
{
    RecordSet rs = db_.openRecordSet("Table1");
    ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
    for (const char* name : {"Alpha", "Beta"}) {
        ASSERT_TRUE(rs.AddNew());
        ASSERT_TRUE(rs.setValue("MissionName", name));
        ASSERT_TRUE(rs.setValue("MissionDescription", "Enter Mission Details"));
        ASSERT_TRUE(rs.Update()) << rs.lastError().toStdString();
    }
    rs.MoveLast();
    const int betaId = rs.value("ID").toInt();
    EXPECT_FALSE(rs.value("MissionDescription2").isValid());
    for (const char* field : {"RespawnPenalty", "HealPenalty", "PrimaryObjectivePointsA", "SecondaryObjectivePointsC"})
        EXPECT_EQ(rs.value(field), QVariant(0.0)) << field;

    rs.MoveFirst();
    ASSERT_TRUE(rs.FindFirst(QString("ID= %1").arg(betaId)));
    EXPECT_EQ(rs.value("MissionName").toString(), "Beta");
}

// --- the default files in the program folder ---

struct DefaultTable {
    const char* file;
    const char* table;
    const char* autoNumber;
    std::map<QString, QString> fields;  // name -> declared type
};

TEST(DefaultDatabasesTest, HoldEveryFieldWithAFittingType)
{
    const DefaultTable tables[] = {
        {"scenarios_default.mdb", "Table1", "ID",
         {{"ID", "INTEGER"}, {"MissionName", "TEXT"}, {"MissionDescription", "TEXT"},
          {"MissionDescription2", "TEXT"}, {"MissionDescription3", "TEXT"}, {"MissionDescription4", "TEXT"},
          {"RespawnPenalty", "DOUBLE"}, {"HealPenalty", "DOUBLE"}, {"GameDuration", "TEXT"}, {"TeamRatio", "TEXT"},
          {"PrimaryObjectiveDescriptionA", "TEXT"}, {"PrimaryObjectiveDescriptionB", "TEXT"},
          {"PrimaryObjectiveDescriptionC", "TEXT"}, {"SecondaryObjectiveDescriptionA", "TEXT"},
          {"SecondaryObjectiveDescriptionB", "TEXT"}, {"SecondaryObjectiveDescriptionC", "TEXT"},
          {"PrimaryObjectivePointsA", "DOUBLE"}, {"PrimaryObjectivePointsB", "DOUBLE"},
          {"PrimaryObjectivePointsC", "DOUBLE"}, {"SecondaryObjectivePointsA", "DOUBLE"},
          {"SecondaryObjectivePointsB", "DOUBLE"}, {"SecondaryObjectivePointsC", "DOUBLE"}}},
        {"members_default.mdb", "Members", "ContactID",
         {{"ContactID", "INTEGER"}, {"DallasID", "TEXT"}, {"FirstName", "TEXT"}, {"LastName", "TEXT"},
          {"NickName", "TEXT"}, {"Clan", "TEXT"}, {"Address", "TEXT"}, {"City", "TEXT"}, {"PostalCode", "TEXT"},
          {"PhoneNumber", "TEXT"}, {"EmailName", "TEXT"}, {"Birthdate", "DATE"}, {"DateJoined", "DATETIME"},
          {"LastPlayedDate", "DATETIME"}, {"TotalGamesPlayed", "INTEGER"}, {"TotalDamage", "INTEGER"},
          {"AverageDamage", "DOUBLE"}, {"TotalSoldiering", "INTEGER"}, {"AverageSoldiering", "DOUBLE"},
          {"PriZeroAccuracyCount", "INTEGER"}, {"TotalPrimaryAccuracy", "DOUBLE"},
          {"AveragePrimAccuracy", "DOUBLE"}, {"AverageSecAccuracy", "DOUBLE"}, {"Photograph", "BLOB"},
          {"PhotographLength", "INTEGER"}}},
    };
    for (const DefaultTable& expected : tables) {
        SCOPED_TRACE(expected.file);
        const QString path = programFile(expected.file);
        ASSERT_TRUE(QFile::exists(path));
        std::map<QString, QString> found;
        QString autoNumber;
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "default-database-check");
            raw.setConnectOptions("QSQLITE_OPEN_READONLY");
            raw.setDatabaseName(path);
            ASSERT_TRUE(raw.open());
            QSqlQuery query(raw);
            ASSERT_TRUE(query.exec(QString("SELECT name, type, pk FROM pragma_table_info('%1')").arg(expected.table)));
            while (query.next()) {
                found[query.value(0).toString()] = query.value(1).toString();
                if (query.value(2).toInt() == 1)
                    autoNumber = query.value(0).toString();
            }
            ASSERT_TRUE(query.exec(QString("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(expected.table)));
            ASSERT_TRUE(query.next());
            EXPECT_TRUE(query.value(0).toString().contains("AUTOINCREMENT"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("default-database-check");
        EXPECT_EQ(found, expected.fields);
        EXPECT_EQ(autoNumber, expected.autoNumber);

        Database db;
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy.mdb");
        ASSERT_TRUE(QFile::copy(path, copy));
        ASSERT_TRUE(db.open(copy)) << db.lastError().toStdString();
        RecordSet rs = db.openRecordSet(expected.table);
        ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
        EXPECT_EQ(rs.RecordCount(), 0);
    }
}

}  // namespace
