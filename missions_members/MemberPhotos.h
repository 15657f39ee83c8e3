#pragma once

#include <QString>

#include <functional>

class QLabel;
class RecordSet;

// A member's photograph lives in the member's row: the picture file's bytes in a long-binary field
// and their count in a length field (0: no photo). The bytes move in pieces of 10000.

inline constexpr qint64 kPhotoPieceSize = 10000;
// Above this many bytes the operator is asked before a photo is stored.
inline constexpr qint64 kLargePhotoSize = 100000;

// Calls `piece` with the offset and size of each piece of an n-byte transfer, in order: n div
// 10000 full pieces, then the remainder when there is one. Stops early when `piece` returns false.
bool forEachPhotoPiece(qint64 n, const std::function<bool(qint64 offset, qint64 size)>& piece);

// Copies the file into the current row, which the caller has opened for editing and stores
// afterwards. False when nothing may be stored: the operator declined a large photo, the file is
// empty, or an error was shown; the caller then drops the edit so the row keeps its photo.
bool StorePhotoInDB(const QString& fileName, RecordSet& records, const QString& dataField, const QString& lengthField);

// Shows the current row's photo in `pictureBox`; a photo that cannot be read or shown leaves the
// box as it was. Errors are not reported.
void LoadPhotoFromDB(const RecordSet& records, const QString& dataField, const QString& lengthField, QLabel* pictureBox);

// Writes the current row's photo into the named file. False when the row has no photo (the file
// is then left empty) or the file could not be written.
bool ExportPhotoToFile(const RecordSet& records, const QString& dataField, const QString& lengthField,
                       const QString& fileName);

// The full name of a new, empty temporary file whose name begins with "per"; the caller deletes it.
QString MakeTempFileName();
