#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

struct DatabaseConnection;
struct RecordSetState;

// An updatable view of a table's rows (a dynaset). It holds the keys of its rows, in table order,
// from the moment it was opened; field values are read from the database each time, so changes
// made through any record set show at once. Copies share one record set.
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
