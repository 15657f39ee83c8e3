#include "platform/SaveOwner.h"

#include "platform/SaveSteps.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

constexpr int kIdLength = 8;

std::optional<ProcessPlace> findThisPlace()
{
    const QByteArray machine = QSysInfo::machineUniqueId() + '\n' + QSysInfo::machineHostName().toUtf8();
    const QByteArray boot = QSysInfo::bootUniqueId();
    struct stat space {};
    if (boot.isEmpty() || ::stat("/proc/self/ns/pid", &space) != 0)
        return std::nullopt;
    return ProcessPlace{shortHash(machine), shortHash(boot), QString::number(space.st_ino)};
}

struct ProcessState {
    char state = 0;
    qulonglong startTime = 0;
};

// What /proc says of the process: nothing when it cannot be read.
std::optional<ProcessState> processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses of its own.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    constexpr int kStateField = 0;       // field 3 of the line
    constexpr int kStartTimeField = 19;  // field 22
    bool read = fields.size() > kStartTimeField && fields[kStateField].size() == 1;
    const qulonglong startTime = read ? fields[kStartTimeField].toULongLong(&read) : 0;
    if (!read)
        return std::nullopt;
    return ProcessState{fields[kStateField].at(0), startTime};
}

// The owner tag of this process; empty when this system does not tell all of it. A child process
// made by fork() gets its own.
QString ownTag()
{
    static pid_t taggedProcess = 0;
    static QString tag;
    const pid_t self = ::getpid();
    if (self == taggedProcess)
        return tag;
    taggedProcess = self;
    const std::optional<qulonglong> startTime = startTimeOf(self);
    tag = thisPlace() && startTime ? ownerTag(*thisPlace(), self, *startTime) : QString();
    return tag;
}

const QRegularExpression& idPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9]{8}(?:\\.([0-9a-f]{16})-([0-9a-f]{16})-([0-9]{1,20})-([0-9]{1,10})-([0-9]{1,20}))?$"));
    return pattern;
}

Owner unknown(const QString& known)
{
    return {Owner::State::Unknown, known};
}

}  // namespace

QString shortHash(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

const std::optional<ProcessPlace>& thisPlace()
{
    static const std::optional<ProcessPlace> place = findThisPlace();
    return place;
}

std::optional<qulonglong> startTimeOf(pid_t pid)
{
    const std::optional<ProcessState> state = processState(pid);
    return state ? std::optional(state->startTime) : std::nullopt;
}

QString ownerTag(const ProcessPlace& place, pid_t pid, qulonglong startTime)
{
    return QStringLiteral("%1-%2-%3-%4-%5").arg(place.machine, place.boot, place.space).arg(pid).arg(startTime);
}

QString newOwnedId()
{
    const QString tag = ownTag();
    return randomTail(kIdLength) + (tag.isEmpty() ? QString() : QLatin1Char('.') + tag);
}

bool isOwnedId(const QString& text)
{
    return idPattern().match(text).hasMatch();
}

QString processOf(const QString& id)
{
    const qsizetype tagAt = id.indexOf(QLatin1Char('.'));
    return tagAt < 0 ? id : id.mid(tagAt + 1);
}

Owner ownerOf(const QString& id)
{
    const QRegularExpressionMatch match = idPattern().match(id);
    if (!match.hasMatch() || match.captured(1).isEmpty())
        return unknown(QStringLiteral("a copy of the program that did not name its process"));
    const QString process = QStringLiteral("process %1").arg(match.captured(4));
    if (!thisPlace())
        return unknown(process + QStringLiteral(", as this system does not tell which processes run"));
    if (match.captured(2) != thisPlace()->boot) {
        // This machine has started again since: every process of that boot has ended.
        if (match.captured(1) == thisPlace()->machine)
            return {Owner::State::Ended, {}};
        return unknown(process + QStringLiteral(" on another machine"));
    }
    if (match.captured(3) != thisPlace()->space)
        return unknown(process + QStringLiteral(" in another process-id namespace (container) of this machine"));
    bool valid = false;
    const qlonglong pid = match.captured(4).toLongLong(&valid);
    if (!valid || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return unknown(process);
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return {Owner::State::Ended, {}};
    const std::optional<ProcessState> state = processState(static_cast<pid_t>(pid));
    if (!state)
        return unknown(process);
    // A process that has ended but is not reaped yet, or a later one under the same id.
    if (state->state == 'Z' || state->state == 'X' || QString::number(state->startTime) != match.captured(5))
        return {Owner::State::Ended, {}};
    return {Owner::State::Running, {}};
}

Owner ownerOf(const QString& id, const QStringList& vouchedFor)
{
    Owner owner = ownerOf(id);
    if (owner.state == Owner::State::Unknown && vouchedFor.contains(processOf(id)))
        owner = {Owner::State::Ended, {}};
    return owner;
}

}  // namespace AtomicFile
