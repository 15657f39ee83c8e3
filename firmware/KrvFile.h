#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The firmware image files of the devices' serial loader: .KRV, records in the Intel HEX record
// layout sent one by one, and .KRV2, a whole device image sent page by page.

// Hex digit text to a number. Each character adds one digit: "0"-"9", "A"-"F" and "a"-"f" their
// hex values, any other character its own code (so "1G" gives 16 + 71 = 87). The empty text gives 0.
// Nothing when the value does not fit: above 32767 for Hex_Convert, 2,147,483,647 for Hex_Convert2.
std::optional<std::int16_t> Hex_Convert(const QString& text);
std::optional<std::int32_t> Hex_Convert2(const QString& text);

// Why reading or converting firmware failed, numbered as the operator's second message shows it.
struct KrvError {
    int number = 0;
    QString description;
};

namespace KrvErrors {
inline const KrvError invalidArgument{5, QStringLiteral("Invalid procedure call or argument")};
inline const KrvError subscriptOutOfRange{9, QStringLiteral("Subscript out of range")};
inline const KrvError fileNotFound{53, QStringLiteral("File not found")};
}  // namespace KrvErrors

// The record lines of a .KRV file's text, in file order: the text split at every CR LF or lone
// LF, without the lines that are empty or do not begin with ":".
QStringList KrvRecordLines(const QByteArray& fileText);

// The records of a .KRV file; an error when the file cannot be read.
struct KrvRecords {
    QStringList lines;
    std::optional<KrvError> error;
};
KrvRecords ReadKrvFile(const QString& path);

// The longest record the loader takes: byte count, address, type, 46 data bytes and checksum.
inline constexpr int kMaxRecordBytes = 51;

// A record line (with its colon) converted pair by pair into the bytes to send, or why it cannot be:
// a text of odd length, a pair whose value does not fit a byte, more than kMaxRecordBytes bytes.
struct KrvRecordBytes {
    QByteArray bytes;
    std::optional<KrvError> error;
};
KrvRecordBytes ConvertKrvRecord(const QString& recordLine);

// The image of a .KRV2 device: 512 pages of 8 rows of 64 three-byte words.
struct Krv2Image {
    static constexpr int kPages = 512;
    static constexpr int kRowsPerPage = 8;
    static constexpr int kRows = kPages * kRowsPerPage;
    static constexpr int kRowBytes = 192;
    static constexpr int kImageBytes = kRows * kRowBytes;  // 786,432
    // Device addresses: two address units per three-byte word.
    static constexpr std::int32_t kPageAddressStep = 1024;
    static constexpr std::int32_t kRowAddressStep = 128;

    // One entry more than the image: a file may fill it, but it is never sent.
    std::vector<std::uint8_t> PageImage = std::vector<std::uint8_t>(kImageBytes + 1, 0xFF);
    // Entries kPages and kRows may be set by a file; they are never counted or sent.
    std::array<bool, kPages + 1> PageUsed{};
    std::array<bool, kRows + 1> RowUsed{};
    int UsedPages = 0;
    int UsedRows = 0;
};

// Reads a .KRV2 file: line 1 the used pages, line 2 the listed rows (hex numbers separated by
// commas), then lines of hex pairs filling the image from its start; lines end in CR LF, CR or LF.
// Page 0 and row 0 are always used. Nothing when the file cannot be read or one of its values does
// not fit.
std::optional<Krv2Image> LoadKrv2Image(const QString& path);
// The same from the file's content.
std::optional<Krv2Image> ParseKrv2Image(const QByteArray& fileText);
