#include "platform/TempFiles.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace TempFiles {

QString createEmpty(const QString& prefix)
{
    const QString suffix = QStringLiteral(".tmp");
    QByteArray name = QFile::encodeName(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX") + suffix));
    const int descriptor = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (descriptor < 0)
        return {};
    ::close(descriptor);
    return QFile::decodeName(name);
}

}  // namespace TempFiles
