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

}  // namespace Folders
