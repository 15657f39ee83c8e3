// Build tool: runs an SQL script into a new SQLite file.
// Usage: make_database <script.sql> <out.mdb>   (an existing output is replaced)
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>

namespace {

// Statements end at ";" outside quotes; "--" comments run to the end of the line.
QStringList splitStatements(const QString& script)
{
    QStringList statements;
    QString current;
    QChar quote;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
            current += u'\n';
        } else if (c == u';') {
            statements.append(current.trimmed());
            current.clear();
        } else {
            if (c == u'\'' || c == u'"')
                quote = c;
            current += c;
        }
    }
    statements.append(current.trimmed());
    statements.removeAll(QString());
    return statements;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "make_database: %s\n", qPrintable(message));
    return 1;
}

bool runScript(const QString& connectionName, const QString& outPath, const QStringList& statements, QString& error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(outPath);
    if (!db.open()) {
        error = db.lastError().text();
        return false;
    }
    bool ok = true;
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            error = query.lastError().text() + QStringLiteral(" in: ") + statement;
            ok = false;
            break;
        }
    }
    db.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: make_database <script.sql> <out.mdb>"));

    QFile scriptFile(args[1]);
    if (!scriptFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read %1").arg(args[1]));
    const QStringList statements = splitStatements(QString::fromUtf8(scriptFile.readAll()));

    // Built beside the output and moved over it only when complete.
    const QString outPath = args[2];
    const QString partPath = outPath + QStringLiteral(".part");
    QFile::remove(partPath);
    QString error;
    const QString connectionName = QStringLiteral("make_database");
    const bool ok = runScript(connectionName, partPath, statements, error);
    QSqlDatabase::removeDatabase(connectionName);
    if (!ok) {
        QFile::remove(partPath);
        return fail(error);
    }
    QFile::remove(outPath);
    if (!QFile::rename(partPath, outPath)) {
        QFile::remove(partPath);
        return fail(QStringLiteral("cannot write %1").arg(outPath));
    }
    return 0;
}
