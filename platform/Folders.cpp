#include "platform/Folders.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace Folders {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString localAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString dataFolderUnder(const QString& localAppData)
{
    return localAppData + QStringLiteral("/Korvane/Brisquale");
}

QString dataFolder()
{
    return dataFolderUnder(localAppDataFolder());
}

}  // namespace Folders
