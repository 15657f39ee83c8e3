#include "platform/SaveSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kMark = QStringLiteral(".brisquale-save-");
constexpr int kMarkTailLength = 6;

}  // namespace

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString causeFor(const QString& path, const QString& cause)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), cause);
}

QString randomTail(int length)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tail;
    for (int i = 0; i < length; ++i)
        tail += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kCharacters) - 1)]);
    return tail;
}

bool isTail(QStringView text, int length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
           });
}

std::optional<QString> fill(int handle, const QByteArray& content, Sync sync)
{
    const char* rest = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(handle, rest, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemError();
        rest += written;
        left -= written;
    }
    // The data and what reads it back (the size); the times may follow later.
    if (sync == Sync::ToDisk && diskCalls().syncData(handle) != 0)
        return systemError();
    return std::nullopt;
}

int openPlain(const QString& path, int flags, QString& failure, mode_t mode, Links links)
{
    const bool followed = links == Links::Followed;
    const QByteArray name = QFile::encodeName(path);
    const auto isWanted = [flags](const struct stat& file) {
        return (flags & O_DIRECTORY) ? S_ISDIR(file.st_mode) : S_ISREG(file.st_mode);
    };
    const auto notWanted = [flags, &failure] {
        failure = (flags & O_DIRECTORY) ? QStringLiteral("Not a folder") : QStringLiteral("Not a plain file");
        errno = EINVAL;
        return -1;
    };
    // A FIFO, socket or device is not even opened: opening a device may act on it. A link not to
    // be followed and a folder are refused by open() itself.
    struct stat named {};
    const int found = followed ? ::stat(name.constData(), &named) : ::lstat(name.constData(), &named);
    if (found == 0 && !S_ISLNK(named.st_mode) && !S_ISDIR(named.st_mode) && !isWanted(named))
        return notWanted();
    const int handle = ::open(name.constData(), flags | (followed ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
    if (handle < 0) {
        failure = systemError();
        return -1;
    }
    struct stat opened {};
    if (::fstat(handle, &opened) == 0 && isWanted(opened))
        return handle;
    ::close(handle);
    return notWanted();
}

PlainFile readPlain(const QString& path, Links links, qsizetype limit)
{
    PlainFile file;
    const int handle = openPlain(path, O_RDONLY, file.failure, 0600, links);
    if (handle < 0) {
        file.absent = errno == ENOENT;
        return file;
    }
    if (std::optional<QString> unread = readAll(handle, file.content, limit))
        file.failure = *unread;
    file.tooLong = limit != kNoLimit && file.content.size() > limit;
    ::close(handle);
    return file;
}

std::optional<QString> readAll(int handle, QByteArray& content, qsizetype limit)
{
    content.clear();
    if (::lseek(handle, 0, SEEK_SET) != 0)
        return systemError();
    char buffer[4096];
    for (;;) {
        const qsizetype wanted = limit == kNoLimit ? qsizetype(sizeof buffer)
                                                   : std::min<qsizetype>(sizeof buffer, limit + 1 - content.size());
        if (wanted <= 0)
            return std::nullopt;
        const ssize_t got = ::read(handle, buffer, static_cast<size_t>(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError();
        if (got == 0)
            return std::nullopt;
        content.append(buffer, got);
    }
}

std::optional<QString> syncFolder(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? std::nullopt : std::optional(causeFor(folder, systemError()));
    const bool synced = diskCalls().syncFolder(handle) == 0;
    const std::optional<QString> failure = synced ? std::nullopt : std::optional(causeFor(folder, systemError()));
    ::close(handle);
    return failure;
}

std::optional<QString> syncFoldersOf(const QStringList& files)
{
    QStringList folders;
    for (const QString& file : files)
        folders << QFileInfo(file).absolutePath();
    folders.removeDuplicates();
    std::optional<QString> failure;
    for (const QString& folder : folders) {
        std::optional<QString> failed = syncFolder(folder);
        if (!failure)
            failure = std::move(failed);
    }
    return failure;
}

std::optional<QString> renameOver(const Replacement& replacement)
{
    const QByteArray from = QFile::encodeName(replacement.temporary);
    const QByteArray to = QFile::encodeName(replacement.target);
    if (diskCalls().rename(from.constData(), to.constData()) == 0)
        return std::nullopt;
    return systemError();
}

std::optional<QString> putInPlace(const std::vector<Replacement>& set, const QStringList& placedBefore)
{
    std::optional<QString> failure;
    QStringList placed = placedBefore;
    for (const Replacement& replacement : set) {
        placed << replacement.target;
        if (const std::optional<QString> refused = renameOver(replacement); refused && !failure)
            failure = causeFor(replacement.target, *refused);
    }
    // Every folder of the set, also those whose renames an earlier try made.
    if (!failure)
        failure = syncFoldersOf(placed);
    return failure;
}

std::optional<QString> targetNamedBy(const QString& temporary)
{
    const QString name = QFileInfo(temporary).fileName();
    const qsizetype markAt = name.size() - kMark.size() - kMarkTailLength;
    if (markAt < 1 || QStringView(name).sliced(markAt, kMark.size()) != kMark
        || !isTail(QStringView(name).sliced(markAt + kMark.size()), kMarkTailLength))
        return std::nullopt;
    return temporary.chopped(kMark.size() + kMarkTailLength);
}

std::optional<QString> targetOf(const QString& temporary)
{
    const QFileInfo info(temporary);
    if (!info.isAbsolute() || info.isSymLink() || !info.isFile())
        return std::nullopt;
    return targetNamedBy(temporary);
}

QString temporaryNameFor(const QString& target)
{
    return target + kMark + randomTail(kMarkTailLength);
}

QByteArray asEntries(const QStringList& names)
{
    QByteArray entries;
    for (const QString& name : names)
        entries += QFile::encodeName(name) + '\0';
    return entries;
}

QStringList namesIn(const QByteArray& entries)
{
    QStringList names;
    qsizetype start = 0;
    for (qsizetype end = entries.indexOf('\0'); end >= 0; end = entries.indexOf('\0', start)) {
        const QByteArray entry = entries.mid(start, end - start);
        const QString name = QFile::decodeName(entry);
        if (QFile::encodeName(name) == entry)
            names << name;
        start = end + 1;
    }
    return names;
}

}  // namespace AtomicFile
