#include "BenchProgram.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <cstdlib>

QString benchButtonId(int member)
{
    return QStringLiteral("%1").arg(member, 16, 16, QLatin1Char('0')).toUpper();
}

BenchProgram::BenchProgram(int members)
{
    ::setenv("XDG_DATA_HOME", folder_.path().toLocal8Bit().constData(), 1);
    if (members > 0)
        fillMembers(members);
    window_ = std::make_unique<frmRx>();
    ok_ = window_->Form_Load();
}

BenchProgram::~BenchProgram()
{
    window_.reset();
}

void BenchProgram::fillMembers(int members) const
{
    static const QStringList firstNames = {"Ann",  "Brian", "Carl", "Dana",  "Eve",   "Frank", "Gina",
                                           "Hugo", "Ivy",   "Jack", "Kim",   "Liam",  "Mia",   "Noah",
                                           "Olga", "Paul",  "Rosa", "Sam",   "Tara",  "Victor"};
    static const QStringList lastNames = {"Smith", "Brown", "Jones",  "Bryce",   "Taylor", "Wilson", "Evans",
                                          "Thomas", "Roberts", "Walker", "Wright", "Bradley", "Hall",  "Green",
                                          "Lewis", "Clarke", "Hughes", "Edwards", "Turner", "Baker",  "Moore"};
    static const QStringList nickNames = {"Ace", "bravo", "Ghost", "Viper", "Hawk", "Rook", "Wolf"};

    const QString dataFolder = folder_.path() + QStringLiteral("/Korvane/Brisquale");
    QDir().mkpath(dataFolder);
    const QString path = dataFolder + QStringLiteral("/members.mdb");
    QFile::copy(Folders::programFolder() + QStringLiteral("/members_default.mdb"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        database.setDatabaseName(path);
        database.open();
        database.transaction();
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("INSERT INTO Members (DallasID, FirstName, LastName, NickName, Clan, City, "
                                      "DateJoined, Birthdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int member = 1; member <= members; ++member) {
            insert.addBindValue(benchButtonId(member));
            insert.addBindValue(firstNames[member % firstNames.size()]);
            insert.addBindValue(lastNames[(member / firstNames.size()) % lastNames.size()]);
            insert.addBindValue(member % 2 ? nickNames[member % nickNames.size()] + QString::number(member) : QString());
            insert.addBindValue(QStringLiteral("Clan%1").arg(member % 40));
            insert.addBindValue(QStringLiteral("Town%1").arg(member % 90));
            insert.addBindValue(QStringLiteral("2023-04-05 18:30:00"));
            insert.addBindValue(QStringLiteral("1990-01-%1").arg(member % 28 + 1, 2, 10, QLatin1Char('0')));
            insert.exec();
        }
        database.commit();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}
