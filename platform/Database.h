#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

struct DatabaseConnection;
struct RecordSetState;

// An updatable view of a table's rows (a dynaset). It holds the keys of its rows, in table order,
// from the moment it was opened until Requery. The current row is read, all its fields but long
// binary ones with one statement, each time a row becomes current, and kept until a change is
// stored through the same database: changes made through any of its record sets show at once,
// changes made through another Database object when the row becomes current again. Copies share
// one record set.
//
// Failures never throw: the operation returns false (or an empty value) and lastError() describes
// it. Moving, finding, AddNew, Edit and Delete drop an edit that was not stored with Update.
class RecordSet {
public:
    enum EditModeValue { EditNone = 0, EditInProgress = 1, EditAdd = 2 };

    RecordSet();  // not open

    bool isValid() const;
    QString lastError() const;

    // Each returns whether a row is current afterwards. On an empty record set MoveFirst and
    // MoveLast are no error: both atBOF() and atEOF() are then true.
    bool MoveFirst();
    bool MoveNext();
    bool MoveLast();
    bool MovePrevious();
    bool atEOF() const;
    bool atBOF() const;
    bool hasCurrent() const;
    int RecordCount() const;

    // Criteria such as "ID= 5" or "MissionName = 'Alpha'". The first matching row becomes
    // current and true is returned; otherwise NoMatch() is true and the position is unchanged.
    bool FindFirst(const QString& criteria);
    bool NoMatch() const;

    // For each text of `texts`, `resultField` of the first row, in this record set's order, whose
    // `field` holds exactly that text (case included); texts no row holds are left out. One query,
    // helped by an index on `field` that is created in the file the first time it is asked for.
    // The position does not change.
    bool FindFirstOfEach(const QString& field, const QSet<QString>& texts, const QString& resultField,
                         QHash<QString, QVariant>& found);

    // Reads the rows of its table or query again, so rows added since through other record sets
    // or databases belong to it; the first row becomes current. False when it cannot be read.
    bool Requery();

    // Text as QString, whole numbers as int, other numbers as double, dates as QDate or
    // QDateTime, long binary as QByteArray, Null as a null QVariant. During an edit, the value
    // that Update would store.
    QVariant value(const QString& field) const;
    // Only during AddNew or Edit; converted to the field's type at once (a text that is no number
    // for a number field fails here), stored by Update.
    bool setValue(const QString& field, const QVariant& value);

    // After Update of a new row the row is last in the record set and the current row stays the
    // one that was current before AddNew: callers reach the new row with MoveLast.
    bool AddNew();
    bool Edit();
    bool Update();
    void CancelUpdate();
    int EditMode() const;

    // Removes the current row; no row is current until the next move, and MoveNext goes on with
    // the row that followed it.
    bool Delete();

    // Bytes [offset, offset + count) of a long binary field; fewer at its end.
    QByteArray GetChunk(const QString& field, qint64 offset, qint64 count) const;
    // During AddNew or Edit. The first piece of an edit replaces the field's stored content
    // (unless setValue gave the field a value in this edit); later pieces are appended.
    bool AppendChunk(const QString& field, const QByteArray& bytes);

private:
    friend class Database;
    friend class ReadBatch;
    friend class WriteBatch;
    explicit RecordSet(std::shared_ptr<RecordSetState> state);

    std::shared_ptr<RecordSetState> state_;
};

// One open database file (SQLite), opened read-write and never created by opening.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool open(const QString& path);
    // Record sets opened from this database fail from now on.
    void close();
    bool isOpen() const;
    QString lastError() const;

    // A table name ("Table1"), or "SELECT * FROM <table> [WHERE ...]" (see DatabaseQuery.h).
    // Table and field names must exist in the file. On failure the record set is not valid and
    // both it and this database report the reason.
    RecordSet openRecordSet(const QString& tableOrSelect);

private:
    std::shared_ptr<DatabaseConnection> connection_;
    QString lastError_;
};

// A run of reads through the record sets of one database that sees the file as it is when the
// first read begins, and takes the file's lock once for all of them instead of once per read.
// Other programs and connections cannot store changes to the file while it lasts: keep it for one
// operation only. Begun while another batch is under way, it joins that one.
class ReadBatch {
public:
    explicit ReadBatch(const RecordSet& records);
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

private:
    std::shared_ptr<DatabaseConnection> connection_;  // null when joined or not open
};

// Groups the changes stored through the record sets of one database into one change of the file,
// much quicker for many rows than one change each. commit() stores them; a batch that ends
// without a commit, or whose commit fails, takes them all back. A batch begun while another is
// under way, or on a record set that is not open, joins what is there (commit() then stores
// nothing itself and is true).
class WriteBatch {
public:
    explicit WriteBatch(const RecordSet& records);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    bool commit();
    QString lastError() const { return error_; }

private:
    std::shared_ptr<DatabaseConnection> connection_;  // null when the batch stores nothing itself
    QString error_;
};
