#include "platform/DatabaseSql.h"

#include "platform/DatabaseQuery.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringView>
#include <QTime>

#include <sqlite3.h>

namespace DatabaseSql {
namespace {

using DatabaseQuery::Expression;

const Expression::Operator EqualOperator = Expression::Operator::Equal;
const Expression::Operator LikeOperator = Expression::Operator::Like;

QStringView textOf(sqlite3_value* value)
{
    // text16 first: it decides what bytes16 counts.
    const auto* units = static_cast<const char16_t*>(sqlite3_value_text16(value));
    return {units, sqlite3_value_bytes16(value) / 2};
}

// Runs inside SQLite for every row a condition looks at, so nothing here allocates for text.
void compareFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const Expression::Operator op = *static_cast<const Expression::Operator*>(sqlite3_user_data(context));
    sqlite3_value* stored = arguments[0];
    bool matches = false;
    switch (sqlite3_value_type(stored)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
        matches = DatabaseQuery::numberMatches(op, QVariant(static_cast<qlonglong>(sqlite3_value_int64(stored))),
                                               textOf(arguments[1]));
        break;
    case SQLITE_FLOAT:
        matches = DatabaseQuery::numberMatches(op, QVariant(sqlite3_value_double(stored)), textOf(arguments[1]));
        break;
    default: {
        const QStringView text = textOf(stored);
        matches = DatabaseQuery::textMatches(op, text, textOf(arguments[1]));
        break;
    }
    }
    sqlite3_result_int(context, matches ? 1 : 0);
}

// As Qt SQL binds them: a null text, byte array or date is Null.
bool isNullValue(const QVariant& value)
{
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDate:
        return value.toDate().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    case QMetaType::QTime:
        return value.toTime().isNull();
    default:
        return false;
    }
}

int bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (isNullValue(value))
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text64(statement, index, reinterpret_cast<const char*>(text.utf16()),
                                   static_cast<sqlite3_uint64>(text.size()) * 2, SQLITE_TRANSIENT, SQLITE_UTF16);
    }
    }
}

}  // namespace

sqlite3* handleOf(const QSqlDatabase& database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool registerFunctions(sqlite3* connection, QString& error)
{
    const auto add = [&](const char* name, const Expression::Operator* op) {
        const int rc = sqlite3_create_function_v2(connection, name, 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC,
                                                  const_cast<Expression::Operator*>(op), compareFunction, nullptr,
                                                  nullptr, nullptr);
        if (rc != SQLITE_OK)
            error = errorText(connection);
        return rc == SQLITE_OK;
    };
    return add(EqualFunction, &EqualOperator) && add(LikeFunction, &LikeOperator);
}

QString errorText(sqlite3* connection)
{
    return QString::fromUtf8(sqlite3_errmsg(connection));
}

void FinalizeStatement::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

OwnedStatement prepareOnce(sqlite3* connection, const QString& sql, QString& error)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        error = errorText(connection);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return OwnedStatement(statement);
}

sqlite3_stmt* StatementCache::get(const QString& sql, QString& error)
{
    const auto found = statements_.find(sql);
    if (found != statements_.end())
        return found->second.get();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(connection_, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        error = errorText(connection_);
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements_.emplace(sql, OwnedStatement(statement));
    return statement;
}

Run::Run(sqlite3* connection, sqlite3_stmt* statement, const QVariantList& bindings)
    : connection_(connection), statement_(statement)
{
    for (int i = 0; i < bindings.size() && error_.isEmpty(); ++i) {
        if (bindValue(statement_, i + 1, bindings[i]) != SQLITE_OK)
            fail();
    }
}

Run::~Run()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Run::fail()
{
    error_ = errorText(connection_);
    if (error_.isEmpty())
        error_ = QStringLiteral("Database error.");
    return false;
}

bool Run::next()
{
    if (!error_.isEmpty())
        return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    return rc == SQLITE_DONE ? false : fail();
}

bool Run::exec()
{
    if (!error_.isEmpty())
        return false;
    const int rc = sqlite3_step(statement_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW || fail();
}

QVariant Run::value(int column) const
{
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return static_cast<qlonglong>(sqlite3_column_int64(statement_, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement_, column);
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement_, column));
    }
    default: {
        const auto* units = static_cast<const QChar*>(sqlite3_column_text16(statement_, column));
        return QString(units, sqlite3_column_bytes16(statement_, column) / 2);
    }
    }
}

qint64 Run::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

}  // namespace DatabaseSql
