#include "shell/DataFolder.h"

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/MsgBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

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
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (!error)
        return std::nullopt;
    return MsgBox::withCause(QStringLiteral("The folder %1 could not be created.").arg(QDir::toNativeSeparators(path)),
                             QString::fromLocal8Bit(error.message()));
}

// Through the atomic save: a start that ends part way leaves no piece of a copy that a later start
// would take for the whole file. The cause when it failed.
std::optional<QString> copyWhole(const QString& source, const QString& target)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return AtomicFile::write(target, content);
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
        // A new file, not the program file's rights: copies of read-only program files stay writable.
        if (const auto cause = copyWhole(source, target))
            return MsgBox::withCause(QStringLiteral("The default file %1 could not be copied to %2.")
                                         .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)),
                                     *cause);
    }
    return std::nullopt;
}

}  // namespace DataFolder
