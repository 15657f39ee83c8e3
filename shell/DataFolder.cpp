#include "shell/DataFolder.h"

#include "platform/Folders.h"
#include "platform/MsgBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DataFolder {
namespace {

struct DefaultFile {
    const char* name;
    const char* defaultName;
    const char* message;  // empty: copied without a message
};

constexpr DefaultFile kDefaultFiles[] = {
    {"scenarios.mdb", "scenarios_default.mdb", "User Scenario database not found, creating new database in "},
    {"members.mdb", "members_default.mdb", "User Member database not found, creating new database in "},
    {"score_card.doc", "score_card_default.doc", "User Score Card template not found, creating new template in "},
    {"brisquale.ini", "brisquale.ini", ""},
};

// Makes the folder with every missing parent: a new account may not even have ~/.local/share yet.
std::optional<QString> makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return std::nullopt;
    return QStringLiteral("The folder %1 could not be created.").arg(QDir::toNativeSeparators(path));
}

}  // namespace

std::optional<QString> setUp(const QString& localAppData, const QString& programFolder)
{
    if (auto failed = makeFolder(localAppData + QStringLiteral("/Korvane")))
        return failed;
    const QString dataPath = Folders::dataFolderUnder(localAppData);
    if (auto failed = makeFolder(dataPath))
        return failed;

    for (const DefaultFile& file : kDefaultFiles) {
        const QString target = dataPath + QLatin1Char('/') + QLatin1String(file.name);
        if (QFileInfo::exists(target))
            continue;
        if (*file.message) {
            MsgBox::show(QLatin1String(file.message) + QDir::toNativeSeparators(dataPath) + QLatin1Char('.'),
                         MsgBox::Buttons::Ok, MsgBox::Icon::Information, QStringLiteral("Database status"));
        }
        const QString source = programFolder + QLatin1Char('/') + QLatin1String(file.defaultName);
        if (!QFileInfo::exists(source))
            return QStringLiteral("The default file %1 is missing.").arg(QDir::toNativeSeparators(source));
        if (!QFile::copy(source, target))
            return QStringLiteral("The default file %1 could not be copied to %2.")
                .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target));
        // Copies of read-only program files must stay writable in the user's folder.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    }
    return std::nullopt;
}

}  // namespace DataFolder
