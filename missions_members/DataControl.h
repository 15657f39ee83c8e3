#pragma once

#include "platform/Database.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;

// A data control: runs a query (its record source) over one database file of its own and keeps
// the boxes bound to the fields of the query's current row. Edits typed into the boxes are
// written to the row when another row becomes current, before the query runs again, and when
// the owner asks. It shows the four buttons that move through the rows.
class DataControl : public QWidget {
    Q_OBJECT

public:
    explicit DataControl(QWidget* parent = nullptr);

    void setDatabaseName(const QString& path);
    void setRecordSource(const QString& query);

    // Writes the pending edits, opens the database when needed and runs the record source; the
    // first row becomes current. False after a message saying why.
    bool Refresh();
    RecordSet& Recordset() { return records_; }

    void bind(QLineEdit* box, const QString& field);
    void bind(QDateEdit* picker, const QString& field);
    // Labels only show their field.
    void bind(QLabel* label, const QString& field);

    // Moves as code makes them: the pending edits are written first, the new row is shown.
    void MoveFirst();
    void MoveNext();
    void MoveLast();

    // Writes what was typed into the bound boxes to the current row. True when there was
    // nothing to write or it was stored; false after a message (the boxes keep the text).
    bool UpdateRecord();
    // Shows the current row in the bound boxes; empty boxes when no row is current.
    void UpdateControls();

    // The date a date picker shows for a row without a date.
    static QDate noDate();

signals:
    // After the bound boxes were filled from the current row (or emptied).
    void rowShown();

private:
    struct Binding {
        QString field;
        QLineEdit* box = nullptr;
        QDateEdit* picker = nullptr;
        QLabel* label = nullptr;
        QString shownText;
        QDate shownDate;
    };
    // The navigator's buttons stay on the first and the last row.
    void moveByButton(bool (RecordSet::*move)());

    QString databaseName_;
    QString recordSource_;
    Database database_;
    RecordSet records_;
    std::vector<Binding> bindings_;
};
