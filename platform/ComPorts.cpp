#include "platform/ComPorts.h"

#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString comPortDevice(int port)
{
    if (port < 1)
        return {};
    const QFileInfo link(Folders::dataFolder() + QStringLiteral("/ports/COM") + QString::number(port));
    // Resolving the link makes every user of one device agree on its name, and so on its lock file.
    if (link.isSymLink())
        return link.exists() ? link.canonicalFilePath() : link.symLinkTarget();
    if (link.exists())
        return link.absoluteFilePath();
    return QStringLiteral("/dev/ttyS") + QString::number(port - 1);
}

int PortExists(int port)
{
    const QByteArray path = QFile::encodeName(comPortDevice(port));
    if (path.isEmpty())
        return 0;
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return 0;
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? 1 : 0;  // a terminal that another program holds exclusively
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal ? 1 : 0;
}
