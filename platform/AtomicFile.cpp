#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kListName = QStringLiteral("unfinished-saves");
// Names the temporary files of a set whose every file is written, so that they take their
// files' places even when the run ends before it has renamed them all.
const QString kRecordName = QStringLiteral("committed-saves");
// The record's last line: a record without it was cut short before the set was complete.
const QByteArray kRecordEnd = "end\n";
const QString kMark = QStringLiteral(".brisquale-save-");
constexpr int kMarkTailLength = 6;
constexpr int kNameAttempts = 16;

QString& leftoverFolder()
{
    static QString folder;
    return folder;
}

QString listPath()
{
    return leftoverFolder().isEmpty() ? QString() : leftoverFolder() + QLatin1Char('/') + kListName;
}

QString recordPath()
{
    return leftoverFolder() + QLatin1Char('/') + kRecordName;
}

// A temporary file and the file whose place it takes.
struct Replacement {
    QString target;
    QString temporary;
};

QString temporaryNameFor(const QString& target)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + kMark;
    for (int i = 0; i < kMarkTailLength; ++i)
        name += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kCharacters) - 1)]);
    return name;
}

// The file that `temporary` was written for, when it is a temporary file of a save: a plain file
// (no link, no folder) given by its absolute path, whose name is its target's name and the mark.
// Whatever a list or record names, no other file is renamed or removed.
std::optional<QString> targetOf(const QString& temporary)
{
    static const QRegularExpression shape(
        QStringLiteral("^.+%1[A-Za-z0-9]{%2}$").arg(QRegularExpression::escape(kMark)).arg(kMarkTailLength));
    const QFileInfo info(temporary);
    if (!info.isAbsolute() || !shape.match(info.fileName()).hasMatch() || info.isSymLink() || !info.isFile())
        return std::nullopt;
    return temporary.chopped(kMark.size() + kMarkTailLength);
}

// The complete lines of a file; a line cut short by a killed run has no line end and is left out.
QList<QByteArray> linesOf(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();
    return lines;
}

// The names as lines, as the list and the record hold them.
QByteArray asLines(const QStringList& names)
{
    QByteArray lines;
    for (const QString& name : names)
        lines += name.toUtf8() + '\n';
    return lines;
}

void note(const QStringList& temporaries)
{
    QFile list(listPath());
    if (!listPath().isEmpty() && list.open(QIODevice::WriteOnly | QIODevice::Append))
        list.write(asLines(temporaries));
}

void forget(const QStringList& temporaries)
{
    if (listPath().isEmpty())
        return;
    QList<QByteArray> names = linesOf(listPath());
    for (const QString& temporary : temporaries)
        names.removeAll(temporary.toUtf8());
    if (names.isEmpty()) {
        QFile::remove(listPath());
        return;
    }
    QFile list(listPath());
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        list.write(names.join('\n') + '\n');
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes the whole content to the open file and, when asked, brings it to the disk. A write that
// comes up short is tried again for the rest, so that a full disk is named as the cause.
std::optional<QString> fill(int handle, const QByteArray& content, Sync sync = Sync::ToDisk)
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
    if (sync == Sync::ToDisk && ::fdatasync(handle) != 0)
        return systemError();
    return std::nullopt;
}

// Brings the names in a folder (renames, new and removed files) to the disk.
std::optional<QString> syncFolder(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return systemError();
    const bool synced = ::fsync(handle) == 0;
    const std::optional<QString> failure = synced ? std::nullopt : std::optional(systemError());
    ::close(handle);
    return failure;
}

void syncFoldersOf(const QStringList& files)
{
    QStringList folders;
    for (const QString& file : files)
        folders << QFileInfo(file).absolutePath();
    folders.removeDuplicates();
    for (const QString& folder : folders)
        syncFolder(folder);
}

bool renameOver(const Replacement& replacement)
{
    return std::rename(QFile::encodeName(replacement.temporary).constData(),
                       QFile::encodeName(replacement.target).constData())
           == 0;
}

// The file that a save of `path` replaces, and a free name beside it for the temporary file.
std::optional<QString> plan(const QString& path, Replacement& replacement)
{
    const QFileInfo info(path);
    replacement.target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QFileInfo target(replacement.target);
    if (target.isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    // A write-protected file stays as it is, though its folder would let a new file take its place.
    // Asked as the process acts (AT_EACCESS), not as its real user: root's overrides count only
    // where they are in effect.
    if (target.isFile()
        && ::faccessat(AT_FDCWD, QFile::encodeName(replacement.target).constData(), W_OK, AT_EACCESS) != 0)
        return systemError();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        replacement.temporary = temporaryNameFor(replacement.target);
        if (!QFileInfo::exists(replacement.temporary))
            return std::nullopt;
    }
    return QStringLiteral("No temporary file could be named beside %1").arg(replacement.target);
}

// Creates the temporary file with the content and the permissions of its target when that exists;
// on failure the temporary file is gone again.
std::optional<QString> writeTemporary(const Replacement& replacement, const QByteArray& content, Sync sync)
{
    QFile file(replacement.temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    if (QFileInfo::exists(replacement.target))
        file.setPermissions(QFile::permissions(replacement.target));
    const std::optional<QString> failure = fill(file.handle(), content, sync);
    file.close();
    if (failure)
        file.remove();
    return failure;
}

// Writes the record of a set whose temporary files are all written, and brings it to the disk.
std::optional<QString> writeRecord(const QStringList& temporaries)
{
    const QByteArray text = asLines(temporaries) + kRecordEnd;
    QFile record(recordPath());
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return record.errorString();
    std::optional<QString> failure = fill(record.handle(), text);
    record.close();
    if (!failure)
        failure = syncFolder(leftoverFolder());
    if (failure)
        record.remove();
    return failure;
}

// The temporary files of a complete record.
QList<QByteArray> recordedNames()
{
    QFile record(recordPath());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = record.readAll();
    if (text != kRecordEnd && !text.endsWith('\n' + kRecordEnd))
        return {};
    return text.chopped(kRecordEnd.size()).split('\n');
}

}  // namespace

void keepLeftoverListIn(const QString& folder)
{
    leftoverFolder() = folder;
}

std::optional<QString> write(const QString& path, const QByteArray& content, Sync sync)
{
    Replacement replacement;
    if (std::optional<QString> failure = plan(path, replacement))
        return failure;
    note({replacement.temporary});
    std::optional<QString> failure = writeTemporary(replacement, content, sync);
    if (!failure && !renameOver(replacement)) {
        failure = systemError();
        QFile::remove(replacement.temporary);
    }
    forget({replacement.temporary});
    return failure;
}

std::optional<QString> writeTogether(const std::vector<Content>& files)
{
    std::vector<Replacement> set(files.size());
    QStringList temporaries;
    QStringList targets;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> failure = plan(files[i].path, set[i]))
            return failure;
        temporaries << set[i].temporary;
        targets << set[i].target;
    }
    note(temporaries);
    std::optional<QString> failure;
    std::size_t written = 0;
    while (written < files.size() && !(failure = writeTemporary(set[written], files[written].content, Sync::ToDisk)))
        ++written;
    if (!failure && !leftoverFolder().isEmpty())
        failure = writeRecord(temporaries);
    if (failure) {
        // A temporary file that failed is gone already; those written before it go now.
        for (std::size_t i = 0; i < written; ++i)
            QFile::remove(set[i].temporary);
        forget(temporaries);
        return failure;
    }

    // From here on the set is complete on the disk: a rename that fails is tried again at the next
    // start, for which the record and the list stay.
    for (const Replacement& replacement : set) {
        if (!renameOver(replacement) && !failure)
            failure = QStringLiteral("%1: %2").arg(replacement.target, systemError());
    }
    syncFoldersOf(targets);
    if (failure)
        return failure;
    if (!leftoverFolder().isEmpty())
        QFile::remove(recordPath());
    forget(temporaries);
    return std::nullopt;
}

void removeLeftovers()
{
    if (leftoverFolder().isEmpty())
        return;
    QStringList renamed;
    for (const QByteArray& name : recordedNames()) {
        const QString temporary = QString::fromUtf8(name);
        if (const std::optional<QString> target = targetOf(temporary); target && renameOver({*target, temporary}))
            renamed << *target;
    }
    syncFoldersOf(renamed);
    QFile::remove(recordPath());
    for (const QByteArray& name : linesOf(listPath())) {
        const QString temporary = QString::fromUtf8(name);
        if (targetOf(temporary))
            QFile::remove(temporary);
    }
    QFile::remove(listPath());
}

}  // namespace AtomicFile
