#include "platform/ComPorts.h"

#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A file of the kernel's (/proc, /sys); empty when it is not there.
QString kernelText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// "64" or "64-95".
bool inMinorRange(unsigned minor, const QString& range)
{
    const QStringList ends = range.split(QLatin1Char('-'));
    bool firstOk = false;
    bool lastOk = false;
    const unsigned first = ends.first().toUInt(&firstOk);
    const unsigned last = ends.last().toUInt(&lastOk);
    return ends.size() <= 2 && firstOk && lastOk && first <= minor && minor <= last;
}

}  // namespace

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

bool terminalInKernelLists(unsigned major, unsigned minor, const QString& ttyDrivers, const QString& uartType)
{
    if (uartType.trimmed() == QLatin1String("0"))
        return false;
    for (const QString& line : ttyDrivers.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A driver's name may hold blanks; the fields after it never do.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5)
            continue;
        bool majorOk = false;
        const unsigned driverMajor = fields[fields.size() - 3].toUInt(&majorOk);
        if (majorOk && driverMajor == major && inMinorRange(minor, fields[fields.size() - 2]))
            return true;
    }
    return false;
}

int PortExists(int port)
{
    const QByteArray path = QFile::encodeName(comPortDevice(port));
    if (path.isEmpty())
        return 0;
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return 0;
    const unsigned major = ::major(info.st_rdev);
    const unsigned minor = ::minor(info.st_rdev);
    const QString uartType = kernelText(QStringLiteral("/sys/dev/char/%1:%2/type").arg(major).arg(minor));
    return terminalInKernelLists(major, minor, kernelText(QStringLiteral("/proc/tty/drivers")), uartType) ? 1 : 0;
}
