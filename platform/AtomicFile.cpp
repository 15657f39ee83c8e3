#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kListName = QStringLiteral("unfinished-saves");
constexpr int kNameAttempts = 16;

QString& listPath()
{
    static QString path;
    return path;
}

// The file's name followed by a dot and six letters or digits.
QString temporaryNameFor(const QString& path)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kCharacters) - 1)]);
    return name;
}

bool looksTemporary(const QString& path)
{
    static const QRegularExpression shape(QStringLiteral("^.+\\.[A-Za-z0-9]{6}$"));
    return shape.match(QFileInfo(path).fileName()).hasMatch();
}

// The complete lines of the list; a line cut short by a killed run has no line end and is left out.
QList<QByteArray> listedNames()
{
    QFile list(listPath());
    if (listPath().isEmpty() || !list.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = list.readAll().split('\n');
    lines.removeLast();
    return lines;
}

void note(const QString& temporary)
{
    QFile list(listPath());
    if (!listPath().isEmpty() && list.open(QIODevice::WriteOnly | QIODevice::Append))
        list.write(temporary.toUtf8() + '\n');
}

void forget(const QString& temporary)
{
    if (listPath().isEmpty())
        return;
    QList<QByteArray> names = listedNames();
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

// Writes the whole content to the new, open `file`, with the permissions of `target` when it
// exists, and brings it to the disk. A write that comes up short is tried again for the rest, so
// that a full disk is named as the cause.
std::optional<QString> fill(QFile& file, const QString& target, const QByteArray& content)
{
    if (QFileInfo::exists(target))
        file.setPermissions(QFile::permissions(target));
    const char* rest = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(file.handle(), rest, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemError();
        rest += written;
        left -= written;
    }
    if (::fsync(file.handle()) != 0)
        return systemError();
    return std::nullopt;
}

}  // namespace

void keepLeftoverListIn(const QString& folder)
{
    listPath() = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kListName;
}

std::optional<QString> write(const QString& path, const QByteArray& content)
{
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    // A write-protected file stays as it is, though its folder would let a new file take its place.
    if (QFileInfo(target).isFile() && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
        return QStringLiteral("%1: %2").arg(target, systemError());
    QString temporary;
    for (int attempt = 0; attempt < kNameAttempts && temporary.isEmpty(); ++attempt) {
        const QString candidate = temporaryNameFor(target);
        if (!QFileInfo::exists(candidate))
            temporary = candidate;
    }
    if (temporary.isEmpty())
        return QStringLiteral("No temporary file could be named beside %1").arg(target);

    note(temporary);
    std::optional<QString> failure;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = file.errorString();
    } else {
        failure = fill(file, target, content);
        file.close();
        if (!failure
            && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            failure = systemError();
        if (failure)
            file.remove();
    }
    forget(temporary);
    return failure;
}

void removeLeftovers()
{
    for (const QByteArray& name : listedNames()) {
        const QString temporary = QString::fromUtf8(name);
        const QFileInfo info(temporary);
        if (looksTemporary(temporary) && info.isFile() && !info.isSymLink())
            QFile::remove(temporary);
    }
    if (!listPath().isEmpty())
        QFile::remove(listPath());
}

}  // namespace AtomicFile
