#include "platform/Database.h"

#include "platform/DatabaseQuery.h"
#include "platform/DatabaseSql.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

const char* const NoCurrentRecord = "No current record.";
const char* const NotEditing = "Update or CancelUpdate without AddNew or Edit.";
const char* const RecordDeleted = "Record is deleted.";
const char* const DatabaseClosed = "The database is not open.";

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// How a column's declared type is read and written.
enum class ColumnKind { Integer, Real, Text, Date, DateTime, Blob, Untyped };

struct Column {
    QString name;
    ColumnKind kind = ColumnKind::Untyped;
    QVariant defaultValue;  // as stored; an expression default is not evaluated here
    bool isRowKey = false;  // the auto-number key: SQLite's rowid under its own name
};

struct TableSchema {
    QString name;
    std::vector<Column> columns;

    int indexOf(const QString& field) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
};

QString quoted(const QString& name)
{
    QString text = name;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString describe(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

ColumnKind kindOfDeclaredType(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("DATETIME")) || type.contains(QLatin1String("TIMESTAMP")))
        return ColumnKind::DateTime;
    if (type.contains(QLatin1String("DATE")))
        return ColumnKind::Date;
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT"))
        || type.contains(QLatin1String("CLOB")) || type.contains(QLatin1String("MEMO")))
        return ColumnKind::Text;
    if (type.contains(QLatin1String("BLOB")) || type.contains(QLatin1String("BINARY")))
        return ColumnKind::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUMERIC"))
        || type.contains(QLatin1String("DECIMAL")))
        return ColumnKind::Real;
    return ColumnKind::Untyped;
}

// A column default as the schema writes it: a number, a quoted text or NULL.
QVariant parseDefault(const QVariant& declared)
{
    if (declared.isNull())
        return {};
    QString text = declared.toString().trimmed();
    while (text.size() >= 2 && text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2).trimmed();
    if (text.size() >= 2 && text.startsWith(u'\'') && text.endsWith(u'\''))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double number = text.toDouble(&ok);
    if (ok)
        return number;
    return {};
}

QDateTime parseDateTime(const QString& text)
{
    for (const QString& format : {DateTimeFormat, QStringLiteral("yyyy-MM-ddTHH:mm:ss")}) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed;
    }
    const QDate date = QDate::fromString(text, DateFormat);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

// Converts a value given by the program into the form stored in the column.
bool toStorage(const Column& column, const QVariant& value, QVariant& stored, QString& error)
{
    if (value.isNull()) {
        stored = QVariant();
        return true;
    }
    const auto conversionError = [&] {
        error = QStringLiteral("Data type conversion error in field '%1'.").arg(column.name);
        return false;
    };
    switch (column.kind) {
    case ColumnKind::Integer:
    case ColumnKind::Real: {
        bool ok = DatabaseQuery::isNumber(value);
        double number = ok ? value.toDouble() : 0.0;
        if (!ok && (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray))
            number = value.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return conversionError();
        if (column.kind == ColumnKind::Real) {
            stored = number;
            return true;
        }
        // Whole-number fields are 32-bit; a fraction rounds to the nearest, ties to even.
        const double whole = std::nearbyint(number);
        if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max()) {
            error = QStringLiteral("Numeric field overflow in field '%1'.").arg(column.name);
            return false;
        }
        stored = static_cast<qlonglong>(whole);
        return true;
    }
    case ColumnKind::Text:
        if (value.typeId() == QMetaType::QDate)
            stored = value.toDate().toString(DateFormat);
        else if (value.typeId() == QMetaType::QDateTime)
            stored = value.toDateTime().toLocalTime().toString(DateTimeFormat);
        else if (value.canConvert<QString>())
            stored = value.toString();
        else
            return conversionError();
        return true;
    case ColumnKind::Date:
    case ColumnKind::DateTime: {
        QDateTime moment;
        if (value.typeId() == QMetaType::QDate)
            moment = value.toDate().startOfDay();
        else if (value.typeId() == QMetaType::QDateTime)
            moment = value.toDateTime().toLocalTime();
        else if (value.typeId() == QMetaType::QString)
            moment = parseDateTime(value.toString().trimmed());
        if (!moment.isValid())
            return conversionError();
        stored = column.kind == ColumnKind::Date ? moment.date().toString(DateFormat)
                                                 : moment.toString(DateTimeFormat);
        return true;
    }
    case ColumnKind::Blob:
        if (value.typeId() == QMetaType::QByteArray || value.typeId() == QMetaType::QString)
            stored = value.toByteArray();
        else
            return conversionError();
        return true;
    case ColumnKind::Untyped:
        stored = value;
        return true;
    }
    return conversionError();
}

// Converts a stored value into what the program reads; a value that does not fit its column's
// type (written by another program) is handed over as stored.
QVariant fromStorage(const Column& column, const QVariant& stored)
{
    if (stored.isNull())
        return {};
    switch (column.kind) {
    case ColumnKind::Integer:
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int) {
            const qlonglong whole = stored.toLongLong();
            if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                return static_cast<int>(whole);
            return whole;
        }
        return stored;
    case ColumnKind::Real:
        return DatabaseQuery::isNumber(stored) ? QVariant(stored.toDouble()) : stored;
    case ColumnKind::Text:
        return stored.toString();
    case ColumnKind::Date: {
        const QDateTime moment = parseDateTime(stored.toString());
        return moment.isValid() ? QVariant(moment.date()) : stored;
    }
    case ColumnKind::DateTime: {
        const QDateTime moment = parseDateTime(stored.toString());
        return moment.isValid() ? QVariant(moment) : stored;
    }
    case ColumnKind::Blob:
        return stored.toByteArray();
    case ColumnKind::Untyped:
        return stored;
    }
    return stored;
}

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("brisquale-database-%1").arg(++counter);
}

bool loadSchema(const QSqlDatabase& db, std::vector<TableSchema>& tables, QString& error)
{
    QSqlQuery names(db);
    names.setForwardOnly(true);
    if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        error = describe(names.lastError());
        return false;
    }
    QStringList tableNames;
    while (names.next()) {
        const QString name = names.value(0).toString();
        if (!name.startsWith(QLatin1String("sqlite_")))
            tableNames.append(name);
    }
    for (const QString& tableName : tableNames) {
        QSqlQuery info(db);
        info.setForwardOnly(true);
        info.prepare(QStringLiteral("SELECT name, type, dflt_value, pk FROM pragma_table_info(?)"));
        info.addBindValue(tableName);
        if (!info.exec()) {
            error = describe(info.lastError());
            return false;
        }
        TableSchema table{tableName, {}};
        int keyColumns = 0;
        int integerKey = -1;
        while (info.next()) {
            Column column;
            column.name = info.value(0).toString();
            column.kind = kindOfDeclaredType(info.value(1).toString());
            column.defaultValue = parseDefault(info.isNull(2) ? QVariant() : info.value(2));
            if (info.value(3).toInt() > 0) {
                ++keyColumns;
                if (info.value(1).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                    integerKey = static_cast<int>(table.columns.size());
            }
            table.columns.push_back(column);
        }
        if (keyColumns == 1 && integerKey >= 0)
            table.columns[static_cast<std::size_t>(integerKey)].isRowKey = true;
        tables.push_back(std::move(table));
    }
    return true;
}

bool validateFields(const TableSchema& table, const DatabaseQuery::Expression& expression, QString& error)
{
    for (const QString& field : DatabaseQuery::fieldsOf(expression)) {
        if (table.indexOf(field) < 0) {
            error = QStringLiteral("Field '%1' not found in table '%2'.").arg(field, table.name);
            return false;
        }
    }
    return true;
}

}  // namespace

struct DatabaseConnection {
    QString name;
    bool open = true;
    std::vector<TableSchema> tables;
    sqlite3* sqlite = nullptr;
    std::unique_ptr<DatabaseSql::StatementCache> statements;
    // Counts the changes stored through this connection: a row read before the last one may be stale.
    quint64 changes = 0;
    // Fields ("table.field") whose index has been asked for once; it is not asked for again.
    QSet<QString> indexedFields;

    const TableSchema* table(const QString& tableName) const
    {
        for (const TableSchema& table : tables) {
            if (table.name.compare(tableName, Qt::CaseInsensitive) == 0)
                return &table;
        }
        return nullptr;
    }

    // A statement of fixed text, prepared once and reused for the life of the connection.
    sqlite3_stmt* statement(const QString& sql, QString& error) { return statements->get(sql, error); }
};

namespace {

// A WHERE clause with its placeholders' values; query text only ever becomes a bound value.
struct Condition {
    QString sql;
    QVariantList bindings;
};

void appendCondition(const TableSchema& table, const DatabaseQuery::Expression& expression, Condition& condition)
{
    using DatabaseQuery::Expression;
    if (expression.kind != Expression::Kind::Compare) {
        const QString joiner = expression.kind == Expression::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        condition.sql += u'(';
        for (std::size_t i = 0; i < expression.operands.size(); ++i) {
            if (i > 0)
                condition.sql += joiner;
            appendCondition(table, expression.operands[i], condition);
        }
        condition.sql += u')';
        return;
    }
    const Column& column = table.columns[static_cast<std::size_t>(table.indexOf(expression.field))];
    if (column.isRowKey && expression.op == Expression::Operator::Equal) {
        // The key is always a whole number: a number literal finds its row through the key.
        bool ok = false;
        const double number = QStringView(expression.literal).trimmed().toDouble(&ok);
        if (ok) {
            if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.0e18) {
                condition.sql += quoted(column.name) + QStringLiteral(" = ?");
                condition.bindings.append(static_cast<qlonglong>(number));
            } else {
                condition.sql += QStringLiteral("0");
            }
            return;
        }
    }
    const char* function =
        expression.op == Expression::Operator::Like ? DatabaseSql::LikeFunction : DatabaseSql::EqualFunction;
    condition.sql += QStringLiteral("%1(%2, ?)").arg(QLatin1String(function), quoted(column.name));
    condition.bindings.append(expression.literal);
}

QString whereClause(const TableSchema& table, const DatabaseQuery::Expression* where, QVariantList& bindings)
{
    if (!where)
        return {};
    Condition condition;
    appendCondition(table, *where, condition);
    bindings = condition.bindings;
    return QStringLiteral(" WHERE ") + condition.sql;
}

// The rowids, in table order, of the rows that satisfy `where` (all rows without one).
bool selectKeys(DatabaseConnection& connection, const TableSchema& table, const DatabaseQuery::Expression* where,
                std::vector<qint64>& keys, QString& error)
{
    QVariantList bindings;
    const QString sql = QStringLiteral("SELECT rowid FROM %1%2 ORDER BY rowid")
                            .arg(quoted(table.name), whereClause(table, where, bindings));
    sqlite3_stmt* statement = connection.statement(sql, error);
    if (!statement)
        return false;
    DatabaseSql::Run run(connection.sqlite, statement, bindings);
    keys.clear();
    while (run.next())
        keys.push_back(run.integer(0));
    error = run.error();
    return error.isEmpty();
}

}  // namespace

struct RecordSetState {
    std::shared_ptr<DatabaseConnection> connection;  // null when the record set failed to open
    TableSchema table;
    std::optional<DatabaseQuery::Expression> where;  // the query's conditions, kept for Requery
    std::vector<qint64> keys;      // rowids in table order
    bool keysAscending = true;     // so a key's position is found by halving
    qsizetype position = 0;        // -1: before the first row; keys.size(): after the last
    bool currentDeleted = false;   // the row at `position` follows the deleted current row
    bool noMatch = false;
    int editMode = RecordSet::EditNone;
    std::map<int, QVariant> edits; // column index -> value as it will be stored
    QString error;

    // The fields read with the row: every column but long binary ones, whose bytes are read when
    // asked for. rowSlot[column index] is the column's place in `rowValues`, -1 when not read.
    QString rowColumns;
    std::vector<int> rowSlot;
    // The current row as stored, while `rowLoaded` and nothing was stored since it was read.
    bool rowLoaded = false;
    qint64 rowKey = 0;
    quint64 rowChanges = 0;
    std::vector<QVariant> rowValues;

    void setTable(const TableSchema& schema)
    {
        table = schema;
        rowColumns = QStringLiteral("rowid");
        rowSlot.assign(table.columns.size(), -1);
        int slot = 0;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (table.columns[i].kind == ColumnKind::Blob)
                continue;
            rowColumns += QStringLiteral(", ") + quoted(table.columns[i].name);
            rowSlot[i] = slot++;
        }
        rowValues.resize(static_cast<std::size_t>(slot));
    }

    void setKeys(std::vector<qint64> newKeys)
    {
        keys = std::move(newKeys);
        keysAscending = std::is_sorted(keys.begin(), keys.end());
    }

    void appendKey(qint64 key)
    {
        keysAscending = keysAscending && (keys.empty() || key > keys.back());
        keys.push_back(key);
    }

    // The position of the row with this key; -1 when it is not one of this record set's rows.
    qsizetype positionOf(qint64 key) const
    {
        const auto found = keysAscending ? std::lower_bound(keys.begin(), keys.end(), key)
                                         : std::find(keys.begin(), keys.end(), key);
        return found != keys.end() && *found == key ? found - keys.begin() : -1;
    }

    bool hasCurrent() const
    {
        return !currentDeleted && position >= 0 && position < static_cast<qsizetype>(keys.size());
    }
    qint64 currentKey() const { return keys[static_cast<std::size_t>(position)]; }
    void dropEdit()
    {
        editMode = RecordSet::EditNone;
        edits.clear();
    }
    void forgetRow() { rowLoaded = false; }
    int column(const QString& field)
    {
        const int index = table.indexOf(field);
        if (index < 0)
            error = QStringLiteral("Field '%1' not found in table '%2'.").arg(field, table.name);
        return index;
    }
    bool requireCurrent()
    {
        if (!hasCurrent())
            error = NoCurrentRecord;
        return hasCurrent();
    }
    bool requireEdit()
    {
        if (editMode == RecordSet::EditNone)
            error = NotEditing;
        return editMode != RecordSet::EditNone;
    }

    sqlite3_stmt* statement(const QString& sql) { return connection->statement(sql, error); }

    // Keeps the row a statement stands on, read as rowColumns from `first` on.
    void keepRow(const DatabaseSql::Run& run, int first, qint64 key)
    {
        for (std::size_t slot = 0; slot < rowValues.size(); ++slot)
            rowValues[slot] = run.value(first + static_cast<int>(slot));
        rowKey = key;
        rowChanges = connection->changes;
        rowLoaded = true;
    }

    // Reads `columns` (expressions over the current row, whose own placeholders `bindings` fill)
    // and hands the statement standing on the row to `use`; false when the row is gone.
    template <class Use>
    bool readCurrent(const QString& columns, QVariantList bindings, Use use)
    {
        if (!requireCurrent())
            return false;
        sqlite3_stmt* read =
            statement(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columns, quoted(table.name)));
        if (!read)
            return false;
        bindings.append(currentKey());
        DatabaseSql::Run run(connection->sqlite, read, bindings);
        if (!run.next()) {
            error = run.error().isEmpty() ? QString::fromLatin1(RecordDeleted) : run.error();
            return false;
        }
        use(run);
        return true;
    }

    // The current row's stored fields, read unless they are kept from before.
    bool loadRow()
    {
        if (!requireCurrent())
            return false;
        if (rowLoaded && rowKey == currentKey() && rowChanges == connection->changes)
            return true;
        rowLoaded = false;
        return readCurrent(rowColumns, {}, [this](const DatabaseSql::Run& run) { keepRow(run, 1, currentKey()); });
    }

    // One value that is not kept with the row: a long binary field or a piece of one.
    bool readValue(const QString& expression, const QVariantList& bindings, QVariant& value)
    {
        return readCurrent(expression, bindings, [&value](const DatabaseSql::Run& run) { value = run.value(0); });
    }

    // Runs a statement that changes the file; every kept row may be stale afterwards.
    bool store(const QString& sql, const QVariantList& bindings)
    {
        sqlite3_stmt* change = statement(sql);
        if (!change)
            return false;
        DatabaseSql::Run run(connection->sqlite, change, bindings);
        if (!run.exec()) {
            error = run.error();
            return false;
        }
        ++connection->changes;
        return true;
    }

    // The value that an edit under way would store, when the edit decides it.
    const QVariant* editedValue(int index) const
    {
        const auto it = edits.find(index);
        if (it != edits.end())
            return &it->second;
        if (editMode == RecordSet::EditAdd)
            return &table.columns[static_cast<std::size_t>(index)].defaultValue;
        return nullptr;
    }

    // Asks once for an index on the field, so lookups by it need not read the whole table. The
    // lookup works without one, so a failure only costs speed.
    void indexField(const Column& column)
    {
        const QString name = table.name + u'.' + column.name;
        if (column.isRowKey || connection->indexedFields.contains(name))
            return;
        connection->indexedFields.insert(name);
        QString ignored;
        if (const DatabaseSql::OwnedStatement create = DatabaseSql::prepareOnce(
                connection->sqlite,
                QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                    .arg(quoted(table.name + u'_' + column.name), quoted(table.name), quoted(column.name)),
                ignored))
            DatabaseSql::Run(connection->sqlite, create.get(), {}).exec();
    }
};

namespace {

// The record set's state when it can be used; clears the previous error. A record set that
// failed to open keeps the reason why.
RecordSetState* usable(const std::shared_ptr<RecordSetState>& state)
{
    if (!state || !state->connection)
        return nullptr;
    if (!state->connection->open) {
        state->error = DatabaseClosed;
        return nullptr;
    }
    state->error.clear();
    return state.get();
}

}  // namespace

// --- RecordSet ---

RecordSet::RecordSet() = default;

RecordSet::RecordSet(std::shared_ptr<RecordSetState> state) : state_(std::move(state)) {}

bool RecordSet::isValid() const
{
    return state_ && state_->connection && state_->connection->open;
}

QString RecordSet::lastError() const
{
    return state_ ? state_->error : QStringLiteral("The record set is not open.");
}

bool RecordSet::MoveFirst()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->forgetRow();
    s->currentDeleted = false;
    s->position = 0;
    return s->hasCurrent();
}

bool RecordSet::MoveLast()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->forgetRow();
    s->currentDeleted = false;
    s->position = s->keys.empty() ? 0 : static_cast<qsizetype>(s->keys.size()) - 1;
    return s->hasCurrent();
}

bool RecordSet::MoveNext()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->forgetRow();
    if (s->currentDeleted) {
        s->currentDeleted = false;  // `position` already names the following row
    } else if (s->position >= static_cast<qsizetype>(s->keys.size())) {
        s->error = NoCurrentRecord;
        return false;
    } else {
        ++s->position;
    }
    return s->hasCurrent();
}

bool RecordSet::MovePrevious()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->forgetRow();
    if (s->currentDeleted) {
        s->currentDeleted = false;
    } else if (s->position < 0) {
        s->error = NoCurrentRecord;
        return false;
    }
    --s->position;
    return s->hasCurrent();
}

bool RecordSet::atEOF() const
{
    if (!isValid() || state_->keys.empty())
        return true;
    return !state_->currentDeleted && state_->position >= static_cast<qsizetype>(state_->keys.size());
}

bool RecordSet::atBOF() const
{
    return !isValid() || state_->keys.empty() || state_->position < 0;
}

bool RecordSet::hasCurrent() const
{
    return isValid() && state_->hasCurrent();
}

int RecordSet::RecordCount() const
{
    return isValid() ? static_cast<int>(state_->keys.size()) : 0;
}

bool RecordSet::FindFirst(const QString& criteria)
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->noMatch = true;
    DatabaseQuery::Expression expression;
    if (!DatabaseQuery::parseCriteria(criteria, expression, s->error) || !validateFields(s->table, expression, s->error))
        return false;
    // One query reads the matching rows in key order, the first of them whole.
    QVariantList bindings;
    sqlite3_stmt* find = s->statement(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY rowid")
                                          .arg(s->rowColumns, quoted(s->table.name),
                                               whereClause(s->table, &expression, bindings)));
    if (!find)
        return false;
    DatabaseSql::Run run(s->connection->sqlite, find, bindings);
    qsizetype first = -1;
    while (run.next()) {
        const qint64 key = run.integer(0);
        const qsizetype position = s->positionOf(key);
        if (position < 0 || (first >= 0 && position > first))
            continue;
        first = position;
        s->keepRow(run, 1, key);
        if (s->keysAscending)
            break;  // key order is this record set's order
    }
    if (!run.error().isEmpty()) {
        s->error = run.error();
        return false;
    }
    if (first < 0)
        return false;
    s->position = first;
    s->currentDeleted = false;
    s->noMatch = false;
    return true;
}

bool RecordSet::NoMatch() const
{
    return !state_ || state_->noMatch;
}

bool RecordSet::FindFirstOfEach(const QString& field, const QSet<QString>& texts, const QString& resultField,
                                QHash<QString, QVariant>& found)
{
    found.clear();
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    const int fieldIndex = s->column(field);
    const int resultIndex = fieldIndex < 0 ? -1 : s->column(resultField);
    if (resultIndex < 0)
        return false;
    const Column& column = s->table.columns[static_cast<std::size_t>(fieldIndex)];
    const Column& result = s->table.columns[static_cast<std::size_t>(resultIndex)];
    if (texts.isEmpty())
        return true;
    s->indexField(column);

    const QStringList all(texts.begin(), texts.end());
    const qsizetype perQuery = sqlite3_limit(s->connection->sqlite, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    QHash<QString, qsizetype> firstPosition;
    for (qsizetype start = 0; start < all.size(); start += perQuery) {
        const QStringList part = all.mid(start, perQuery);
        const QStringList placeholders(part.size(), QStringLiteral("?"));
        const DatabaseSql::OwnedStatement lookup = DatabaseSql::prepareOnce(
            s->connection->sqlite,
            QStringLiteral("SELECT rowid, %1, %2 FROM %3 WHERE %1 IN (%4) ORDER BY rowid")
                .arg(quoted(column.name), quoted(result.name), quoted(s->table.name),
                     placeholders.join(QStringLiteral(", "))),
            s->error);
        if (!lookup)
            return false;
        DatabaseSql::Run run(s->connection->sqlite, lookup.get(), QVariantList(part.begin(), part.end()));
        while (run.next()) {
            const qsizetype position = s->positionOf(run.integer(0));
            const QString text = run.value(1).toString();
            if (position < 0 || firstPosition.value(text, position + 1) < position)
                continue;
            firstPosition.insert(text, position);
            found.insert(text, fromStorage(result, run.value(2)));
        }
        if (!run.error().isEmpty()) {
            s->error = run.error();
            found.clear();
            return false;
        }
    }
    return true;
}

bool RecordSet::Requery()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->forgetRow();
    std::vector<qint64> keys;
    if (!selectKeys(*s->connection, s->table, s->where ? &*s->where : nullptr, keys, s->error))
        return false;
    s->setKeys(std::move(keys));
    s->position = 0;
    s->currentDeleted = false;
    return s->hasCurrent();
}

QVariant RecordSet::value(const QString& field) const
{
    RecordSetState* s = usable(state_);
    if (!s)
        return {};
    const int index = s->column(field);
    if (index < 0)
        return {};
    const Column& column = s->table.columns[static_cast<std::size_t>(index)];
    if (const QVariant* edited = s->editedValue(index))
        return fromStorage(column, *edited);
    const int slot = s->rowSlot[static_cast<std::size_t>(index)];
    if (slot < 0) {
        QVariant stored;
        return s->readValue(quoted(column.name), {}, stored) ? fromStorage(column, stored) : QVariant();
    }
    if (!s->loadRow())
        return {};
    return fromStorage(column, s->rowValues[static_cast<std::size_t>(slot)]);
}

bool RecordSet::setValue(const QString& field, const QVariant& value)
{
    RecordSetState* s = usable(state_);
    if (!s || !s->requireEdit())
        return false;
    const int index = s->column(field);
    if (index < 0)
        return false;
    const Column& column = s->table.columns[static_cast<std::size_t>(index)];
    if (column.isRowKey) {
        s->error = QStringLiteral("Field '%1' cannot be updated.").arg(column.name);
        return false;
    }
    QVariant stored;
    if (!toStorage(column, value, stored, s->error))
        return false;
    s->edits[index] = stored;
    return true;
}

bool RecordSet::AddNew()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    s->editMode = EditAdd;
    return true;
}

bool RecordSet::Edit()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    // Read afresh: the edit starts from the row as it is stored now, and fails if it is gone.
    s->forgetRow();
    if (!s->loadRow())
        return false;
    s->editMode = EditInProgress;
    return true;
}

bool RecordSet::Update()
{
    RecordSetState* s = usable(state_);
    if (!s || !s->requireEdit())
        return false;
    QStringList names;
    QVariantList values;
    for (const auto& [index, stored] : s->edits) {
        names.append(quoted(s->table.columns[static_cast<std::size_t>(index)].name));
        values.append(stored);
    }
    const QString table = quoted(s->table.name);

    if (s->editMode == EditAdd) {
        const QStringList placeholders(names.size(), QStringLiteral("?"));
        const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                  .arg(table, names.join(QStringLiteral(", ")),
                                                       placeholders.join(QStringLiteral(", ")));
        if (!s->store(sql, values))
            return false;  // the edit stays under way, nothing was stored
        // A position after the last row stays after it; every other position is kept.
        if (!s->currentDeleted && s->position >= static_cast<qsizetype>(s->keys.size()))
            ++s->position;
        s->appendKey(sqlite3_last_insert_rowid(s->connection->sqlite));
        s->dropEdit();
        return true;
    }

    if (!s->requireCurrent())
        return false;
    if (names.isEmpty()) {
        s->dropEdit();
        return true;
    }
    values.append(s->currentKey());
    if (!s->store(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(table, names.join(QStringLiteral(" = ?, "))),
                  values))
        return false;
    if (sqlite3_changes(s->connection->sqlite) == 0) {
        s->error = RecordDeleted;
        return false;
    }
    s->dropEdit();
    return true;
}

void RecordSet::CancelUpdate()
{
    if (state_)
        state_->dropEdit();
}

int RecordSet::EditMode() const
{
    return state_ ? state_->editMode : EditNone;
}

bool RecordSet::Delete()
{
    RecordSetState* s = usable(state_);
    if (!s)
        return false;
    s->dropEdit();
    if (!s->requireCurrent()
        || !s->store(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(s->table.name)), {s->currentKey()}))
        return false;
    if (sqlite3_changes(s->connection->sqlite) == 0) {
        s->error = RecordDeleted;
        return false;
    }
    s->keys.erase(s->keys.begin() + s->position);
    s->currentDeleted = true;
    return true;
}

QByteArray RecordSet::GetChunk(const QString& field, qint64 offset, qint64 count) const
{
    RecordSetState* s = usable(state_);
    if (!s)
        return {};
    if (offset < 0 || count < 0) {
        s->error = QStringLiteral("Invalid chunk offset or size.");
        return {};
    }
    const int index = s->column(field);
    if (index < 0)
        return {};
    if (const QVariant* edited = s->editedValue(index))
        return edited->toByteArray().mid(offset, count);
    QVariant piece;
    if (!s->readValue(QStringLiteral("substr(CAST(%1 AS BLOB), ?, ?)")
                          .arg(quoted(s->table.columns[static_cast<std::size_t>(index)].name)),
                      {offset + 1, count}, piece))
        return {};
    return piece.toByteArray();
}

bool RecordSet::AppendChunk(const QString& field, const QByteArray& bytes)
{
    RecordSetState* s = usable(state_);
    if (!s || !s->requireEdit())
        return false;
    const int index = s->column(field);
    if (index < 0)
        return false;
    const Column& column = s->table.columns[static_cast<std::size_t>(index)];
    if (column.kind != ColumnKind::Blob && column.kind != ColumnKind::Untyped) {
        s->error = QStringLiteral("Field '%1' is not a long binary field.").arg(column.name);
        return false;
    }
    const auto it = s->edits.find(index);
    if (it == s->edits.end())
        s->edits[index] = bytes;
    else
        it->second = it->second.toByteArray() + bytes;
    return true;
}

// --- ReadBatch, WriteBatch ---

namespace {

// Runs BEGIN, COMMIT or ROLLBACK; the error, empty when it worked.
QString runBatchStatement(DatabaseConnection& connection, const QString& sql)
{
    QString error;
    if (sqlite3_stmt* statement = connection.statement(sql, error)) {
        DatabaseSql::Run run(connection.sqlite, statement, {});
        if (!run.exec())
            error = run.error();
    }
    return error;
}

// The connection of the record set when it is open and no batch is under way on it.
std::shared_ptr<DatabaseConnection> freeConnection(const std::shared_ptr<RecordSetState>& state)
{
    if (!state || !state->connection || !state->connection->open || !sqlite3_get_autocommit(state->connection->sqlite))
        return nullptr;
    return state->connection;
}

}  // namespace

ReadBatch::ReadBatch(const RecordSet& records) : connection_(freeConnection(records.state_))
{
    // A deferred transaction: the file's read lock is taken by the first read and kept.
    if (connection_ && !runBatchStatement(*connection_, QStringLiteral("BEGIN")).isEmpty())
        connection_.reset();
}

ReadBatch::~ReadBatch()
{
    if (connection_ && connection_->open && !sqlite3_get_autocommit(connection_->sqlite))
        runBatchStatement(*connection_, QStringLiteral("COMMIT"));
}

WriteBatch::WriteBatch(const RecordSet& records) : connection_(freeConnection(records.state_))
{
    // IMMEDIATE takes the right to write at once, so no later change in the batch waits for it.
    // When it cannot be had, the changes are stored one by one.
    if (connection_) {
        error_ = runBatchStatement(*connection_, QStringLiteral("BEGIN IMMEDIATE"));
        if (!error_.isEmpty())
            connection_.reset();
    }
}

namespace {

void takeBack(DatabaseConnection& connection)
{
    if (!sqlite3_get_autocommit(connection.sqlite))
        runBatchStatement(connection, QStringLiteral("ROLLBACK"));
    // Rows read inside the batch may hold what was taken back.
    ++connection.changes;
}

}  // namespace

WriteBatch::~WriteBatch()
{
    if (connection_ && connection_->open)
        takeBack(*connection_);
}

bool WriteBatch::commit()
{
    const std::shared_ptr<DatabaseConnection> connection = std::exchange(connection_, nullptr);
    if (!connection)
        return true;
    if (!connection->open) {
        error_ = DatabaseClosed;  // closing took the batch back
        return false;
    }
    error_ = runBatchStatement(*connection, QStringLiteral("COMMIT"));
    if (!error_.isEmpty())
        takeBack(*connection);
    return error_.isEmpty();
}

// --- Database ---

Database::Database() = default;

Database::~Database()
{
    // A database held in a global outlives the application object, and Qt's connection registry
    // with it; then the process is ending and the file needs no closing from here.
    if (QCoreApplication::instance())
        close();
}

bool Database::open(const QString& path)
{
    close();
    lastError_.clear();
    const QFileInfo file(path);
    if (!file.exists()) {
        lastError_ = QStringLiteral("Could not find file '%1'.").arg(path);
        return false;
    }
    if (!file.isFile()) {
        lastError_ = QStringLiteral("'%1' is not a file.").arg(path);
        return false;
    }
    const QString name = nextConnectionName();
    std::vector<TableSchema> tables;
    sqlite3* sqlite = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw: never create the file, even if it vanished since the check above.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + QStringLiteral("?mode=rw"));
        if (!db.open()) {
            lastError_ = describe(db.lastError());
        } else if (!loadSchema(db, tables, lastError_)) {
            db.close();
        } else if (sqlite = DatabaseSql::handleOf(db); !sqlite) {
            lastError_ = QStringLiteral("The database driver gives no SQLite connection.");
            db.close();
        } else if (!DatabaseSql::registerFunctions(sqlite, lastError_)) {
            sqlite = nullptr;
            db.close();
        }
    }
    if (!sqlite) {
        lastError_ = QStringLiteral("Cannot open database '%1': %2").arg(path, lastError_);
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    connection_ = std::make_shared<DatabaseConnection>();
    connection_->name = name;
    connection_->tables = std::move(tables);
    connection_->sqlite = sqlite;
    connection_->statements = std::make_unique<DatabaseSql::StatementCache>(sqlite);
    return true;
}

void Database::close()
{
    if (!connection_)
        return;
    const QString name = connection_->name;
    connection_->open = false;
    // SQLite closes no connection while statements of it live.
    connection_->statements->clear();
    connection_.reset();
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

bool Database::isOpen() const
{
    return connection_ != nullptr;
}

QString Database::lastError() const
{
    return lastError_;
}

RecordSet Database::openRecordSet(const QString& tableOrSelect)
{
    auto state = std::make_shared<RecordSetState>();
    const auto failed = [&](const QString& error) {
        lastError_ = error;
        state->error = error;
        return RecordSet(state);
    };
    if (!connection_)
        return failed(DatabaseClosed);

    DatabaseQuery::Select select;
    QString error;
    if (DatabaseQuery::looksLikeSelect(tableOrSelect)) {
        if (!DatabaseQuery::parseSelect(tableOrSelect, select, error))
            return failed(error);
    } else {
        select.table = tableOrSelect.trimmed();
    }
    const TableSchema* table = connection_->table(select.table);
    if (!table)
        return failed(QStringLiteral("Table '%1' not found in the database.").arg(select.table));
    if (select.where && !validateFields(*table, *select.where, error))
        return failed(error);
    std::vector<qint64> keys;
    if (!selectKeys(*connection_, *table, select.where ? &*select.where : nullptr, keys, error))
        return failed(error);

    state->connection = connection_;
    state->setTable(*table);
    state->where = std::move(select.where);
    state->setKeys(std::move(keys));
    lastError_.clear();
    return RecordSet(state);
}
