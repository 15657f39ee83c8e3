#pragma once

#include <QString>
#include <QVariant>

#include <map>
#include <memory>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// The record-set layer's own use of the SQLite connection under a Qt SQL connection: statements
// prepared once and reused, values bound and read, and the comparison functions through which
// query conditions run inside SQLite with the layer's own meaning (DatabaseQuery).
namespace DatabaseSql {

// The SQLite connection of an open Qt SQL connection; null when there is none.
sqlite3* handleOf(const QSqlDatabase& database);

// SQL functions "query_equal"(value, literal) and "query_like"(value, pattern): 1 when the
// stored value satisfies the comparison, 0 otherwise (Null never does).
inline constexpr const char* EqualFunction = "query_equal";
inline constexpr const char* LikeFunction = "query_like";
bool registerFunctions(sqlite3* connection, QString& error);

QString errorText(sqlite3* connection);

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A statement used once, for texts that differ from call to call.
OwnedStatement prepareOnce(sqlite3* connection, const QString& sql, QString& error);

// The statements of one connection, each prepared the first time its text is asked for and
// finalized when the connection closes.
class StatementCache {
public:
    explicit StatementCache(sqlite3* connection) : connection_(connection) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3_stmt* get(const QString& sql, QString& error);
    // Before the connection closes: SQLite keeps a connection open while statements live.
    void clear() { statements_.clear(); }

private:
    sqlite3* connection_;
    std::map<QString, OwnedStatement> statements_;
};

// One run of a prepared statement: binds the values, steps through the rows and resets the
// statement when it goes, so no read lock outlives it (other connections may want to write).
class Run {
public:
    Run(sqlite3* connection, sqlite3_stmt* statement, const QVariantList& bindings);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // True when a row came; false at the end or on an error (then error() says why).
    bool next();
    // Runs a statement that returns no rows.
    bool exec();
    const QString& error() const { return error_; }

    // Null as a null QVariant, whole numbers as qlonglong, others as double, text as QString,
    // bytes as QByteArray.
    QVariant value(int column) const;
    qint64 integer(int column) const;

private:
    bool fail();

    sqlite3* connection_;
    sqlite3_stmt* statement_;
    QString error_;
};

}  // namespace DatabaseSql
