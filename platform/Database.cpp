#include "platform/Database.h"

#include "platform/DatabaseQuery.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>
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

    QSqlDatabase handle() const { return QSqlDatabase::database(name, false); }

    const TableSchema* table(const QString& tableName) const
    {
        for (const TableSchema& table : tables) {
            if (table.name.compare(tableName, Qt::CaseInsensitive) == 0)
                return &table;
        }
        return nullptr;
    }
};

struct RecordSetState {
    std::shared_ptr<DatabaseConnection> connection;  // null when the record set failed to open
    TableSchema table;
    std::vector<qint64> keys;      // rowids in table order
    qsizetype position = 0;        // -1: before the first row; keys.size(): after the last
    bool currentDeleted = false;   // the row at `position` follows the deleted current row
    bool noMatch = false;
    int editMode = RecordSet::EditNone;
    std::map<int, QVariant> edits; // column index -> value as it will be stored
    QString error;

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

    // Reads one value ("expression" over the row with this key); `bindings` fill the
    // expression's own placeholders.
    bool readValue(const QString& expression, const QVariantList& bindings, qint64 key, QVariant& value)
    {
        QSqlQuery query(connection->handle());
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(expression, quoted(table.name)))) {
            error = describe(query.lastError());
            return false;
        }
        for (const QVariant& binding : bindings)
            query.addBindValue(binding);
        query.addBindValue(key);
        if (!query.exec()) {
            error = describe(query.lastError());
            return false;
        }
        if (!query.next()) {
            error = RecordDeleted;
            return false;
        }
        value = query.isNull(0) ? QVariant() : query.value(0);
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
};

namespace {

// The rowids, in table order, of the rows that satisfy `where` (all rows without one). The
// conditions are evaluated here, so no text from a query ever becomes part of SQL.
bool selectKeys(const DatabaseConnection& connection, const TableSchema& table,
                const DatabaseQuery::Expression* where, std::vector<qint64>& keys, QString& error)
{
    const QStringList fields = where ? DatabaseQuery::fieldsOf(*where) : QStringList();
    QString sql = QStringLiteral("SELECT rowid");
    QHash<QString, int> slotOf;
    for (int i = 0; i < fields.size(); ++i) {
        sql += QStringLiteral(", ") + quoted(table.columns[static_cast<std::size_t>(table.indexOf(fields[i]))].name);
        slotOf.insert(fields[i].toLower(), i + 1);
    }
    sql += QStringLiteral(" FROM %1 ORDER BY rowid").arg(quoted(table.name));

    QSqlQuery query(connection.handle());
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        error = describe(query.lastError());
        return false;
    }
    const auto valueOf = [&](const QString& field) {
        const int slot = slotOf.value(field.toLower());
        return query.isNull(slot) ? QVariant() : query.value(slot);
    };
    keys.clear();
    while (query.next()) {
        if (!where || DatabaseQuery::evaluate(*where, valueOf))
            keys.push_back(query.value(0).toLongLong());
    }
    if (query.lastError().type() != QSqlError::NoError) {
        error = describe(query.lastError());
        return false;
    }
    return true;
}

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
    std::vector<qint64> matching;
    if (!DatabaseQuery::parseCriteria(criteria, expression, s->error) || !validateFields(s->table, expression, s->error)
        || !selectKeys(*s->connection, s->table, &expression, matching, s->error))
        return false;
    const std::unordered_set<qint64> matches(matching.begin(), matching.end());
    for (std::size_t i = 0; i < s->keys.size(); ++i) {
        if (matches.count(s->keys[i])) {
            s->position = static_cast<qsizetype>(i);
            s->currentDeleted = false;
            s->noMatch = false;
            return true;
        }
    }
    return false;
}

bool RecordSet::NoMatch() const
{
    return !state_ || state_->noMatch;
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
    QVariant stored;
    if (!s->requireCurrent() || !s->readValue(quoted(column.name), {}, s->currentKey(), stored))
        return {};
    return fromStorage(column, stored);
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
    QVariant exists;
    if (!s->requireCurrent() || !s->readValue(QStringLiteral("1"), {}, s->currentKey(), exists))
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
    for (const auto& [index, stored] : s->edits)
        names.append(quoted(s->table.columns[static_cast<std::size_t>(index)].name));
    const QString table = quoted(s->table.name);

    QSqlQuery query(s->connection->handle());
    if (s->editMode == EditAdd) {
        if (names.isEmpty()) {
            query.prepare(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        } else {
            const QStringList placeholders(names.size(), QStringLiteral("?"));
            query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
        }
    } else {
        if (!s->requireCurrent())
            return false;
        if (names.isEmpty()) {
            s->dropEdit();
            return true;
        }
        query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(table, names.join(QStringLiteral(" = ?, "))));
    }
    for (const auto& [index, stored] : s->edits)
        query.addBindValue(stored);
    if (s->editMode == EditInProgress)
        query.addBindValue(s->currentKey());
    if (!query.exec()) {
        s->error = describe(query.lastError());
        return false;  // the edit stays under way, nothing was stored
    }
    if (s->editMode == EditInProgress) {
        if (query.numRowsAffected() == 0) {
            s->error = RecordDeleted;
            return false;
        }
    } else {
        // A position after the last row stays after it; every other position is kept.
        if (!s->currentDeleted && s->position >= static_cast<qsizetype>(s->keys.size()))
            ++s->position;
        s->keys.push_back(query.lastInsertId().toLongLong());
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
    if (!s->requireCurrent())
        return false;
    QSqlQuery query(s->connection->handle());
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(s->table.name)));
    query.addBindValue(s->currentKey());
    if (!query.exec()) {
        s->error = describe(query.lastError());
        return false;
    }
    if (query.numRowsAffected() == 0) {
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
    if (!s->requireCurrent()
        || !s->readValue(QStringLiteral("substr(CAST(%1 AS BLOB), ?, ?)")
                             .arg(quoted(s->table.columns[static_cast<std::size_t>(index)].name)),
                         {offset + 1, count}, s->currentKey(), piece))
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
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw: never create the file, even if it vanished since the check above.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + QStringLiteral("?mode=rw"));
        if (!db.open())
            lastError_ = describe(db.lastError());
        else if (!loadSchema(db, tables, lastError_))
            db.close();
        else
            opened = true;
    }
    if (!opened) {
        lastError_ = QStringLiteral("Cannot open database '%1': %2").arg(path, lastError_);
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    connection_ = std::make_shared<DatabaseConnection>();
    connection_->name = name;
    connection_->tables = std::move(tables);
    return true;
}

void Database::close()
{
    if (!connection_)
        return;
    const QString name = connection_->name;
    connection_->open = false;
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
    state->table = *table;
    state->keys = std::move(keys);
    lastError_.clear();
    return RecordSet(state);
}
