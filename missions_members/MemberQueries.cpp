#include "missions_members/MemberQueries.h"

namespace MemberQueries {

namespace {

// The text inside a quoted literal: every single quote doubled.
QString literal(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return doubled;
}

}  // namespace

QString allMembers()
{
    return QStringLiteral("SELECT * FROM Members");
}

QString search(const QString& text)
{
    if (text.isEmpty())
        return allMembers();
    const QString pattern = literal(text) + QLatin1Char('*');
    return QStringLiteral("SELECT * FROM Members WHERE ([FirstName] LIKE '%1' OR [LastName] LIKE '%1' OR [NickName] LIKE '%1')")
        .arg(pattern);
}

QString byName(const QString& firstName, const QString& lastName)
{
    return QStringLiteral("SELECT * FROM Members WHERE ([FirstName] = '%1' AND [LastName] = '%2')")
        .arg(literal(firstName), literal(lastName));
}

}  // namespace MemberQueries
