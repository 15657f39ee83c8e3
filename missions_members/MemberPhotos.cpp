#include "missions_members/MemberPhotos.h"

#include "platform/BusyPointer.h"
#include "platform/Database.h"
#include "platform/MsgBox.h"
#include "platform/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

namespace {

// The hourglass, shown over the whole screen while a photo moves, is painted at once.
void paintTheHourglass()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

qint64 storedLength(const RecordSet& records, const QString& lengthField)
{
    bool ok = false;
    const qint64 length = records.value(lengthField).toLongLong(&ok);
    return ok && length > 0 ? length : 0;
}

// False when the field holds fewer bytes than the length says or the file refuses them.
bool writeStoredPhoto(const RecordSet& records, const QString& dataField, qint64 length, QFile& file)
{
    return forEachPhotoPiece(length, [&](qint64 offset, qint64 size) {
        const QByteArray bytes = records.GetChunk(dataField, offset, size);
        return bytes.size() == size && file.write(bytes) == size;
    });
}

}  // namespace

bool forEachPhotoPiece(qint64 n, const std::function<bool(qint64 offset, qint64 size)>& piece)
{
    for (qint64 offset = 0; offset < n; offset += kPhotoPieceSize) {
        if (!piece(offset, std::min(kPhotoPieceSize, n - offset)))
            return false;
    }
    return true;
}

bool StorePhotoInDB(const QString& fileName, RecordSet& records, const QString& dataField, const QString& lengthField)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        MsgBox::show(QStringLiteral("The photo file %1 could not be read: %2")
                         .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    const qint64 n = file.size();
    if (n > kLargePhotoSize
        && MsgBox::show(QStringLiteral("This photo is large. Large photo's will reduce performance. Do you wish to proceed?"),
                        MsgBox::Buttons::OkCancel, MsgBox::Icon::Question, QStringLiteral("Photo Warning"))
               != MsgBox::Answer::Ok)
        return false;
    if (n == 0)
        return false;
    if (!records.setValue(lengthField, n)) {
        MsgBox::show(records.lastError());
        return false;
    }
    QString error;
    const bool stored = forEachPhotoPiece(n, [&](qint64, qint64 size) {
        const QByteArray bytes = file.read(size);
        if (bytes.size() != size) {
            error = QStringLiteral("The photo file %1 could not be read: %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString());
            return false;
        }
        if (!records.AppendChunk(dataField, bytes)) {
            error = records.lastError();
            return false;
        }
        return true;
    });
    if (!stored)
        MsgBox::show(error);
    return stored;
}

void LoadPhotoFromDB(const RecordSet& records, const QString& dataField, const QString& lengthField, QLabel* pictureBox)
{
    const BusyPointer busy(Qt::WaitCursor);
    paintTheHourglass();
    const QString temporary = MakeTempFileName();
    if (temporary.isEmpty())
        return;
    bool written = false;
    {
        QFile file(temporary);
        written = file.open(QIODevice::WriteOnly)
                  && writeStoredPhoto(records, dataField, storedLength(records, lengthField), file);
    }
    QPixmap picture;
    if (written && picture.load(temporary))
        pictureBox->setPixmap(picture);
    QFile::remove(temporary);
}

bool ExportPhotoToFile(const RecordSet& records, const QString& dataField, const QString& lengthField,
                       const QString& fileName)
{
    const BusyPointer busy(Qt::WaitCursor);
    paintTheHourglass();
    QFile file(fileName);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const qint64 length = storedLength(records, lengthField);
    if (length == 0)
        return false;
    return opened && writeStoredPhoto(records, dataField, length, file);
}

QString MakeTempFileName()
{
    return TempFiles::createEmpty(QStringLiteral("per"));
}
