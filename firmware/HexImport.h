#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Intel HEX import for the bootloader window: the check of a HEX file, and its split by memory
// area into three work files of address lines.
//
// An address line is 55 characters and CR LF: the HEX byte address of its first byte as 6
// upper-case hexadecimal digits, a blank, then 16 data bytes each as two upper-case hexadecimal
// digits and a blank. Where a byte is not given it holds the erased pattern of program memory:
// FF, except 00 for every fourth byte (address mod 4 = 3).
namespace HexImport {

// The result of CheckHexFile (and of SplitHexFile).
enum HexCheckResult : qint16 {
    Valid = 1,             // valid up to and including the end-of-file record
    EmptyFile = -1,
    BadChecksum = -3,      // a record's bytes do not add up to 0 (or cannot all be read)
    BadLineStart = -4,     // a line starts with something other than ":", blank, tab, CR or LF
    NoEndRecord = -5,      // the file ends before a record of type 01
    Unreadable = -6,       // the file could not be opened or read
    WorkFileUnwritable = -7,  // the work files could not be written (the old ones stay) or are not complete
};

struct AddressLine {
    std::uint32_t address = 0;
    std::array<std::uint8_t, 16> bytes{};
};

// The erased value of the byte at HEX address `address`.
constexpr std::uint8_t erasedByte(std::uint32_t address)
{
    return address % 4 == 3 ? 0x00 : 0xFF;
}

// The line's text without CR LF. Addresses above FFFFFFh take as many digits as they need.
QByteArray formatAddressLine(std::uint32_t address, const std::uint8_t* bytes);
// Address and bytes of a line in the form above (the rest of the line is ignored); nothing for a
// line that does not read so.
std::optional<AddressLine> parseAddressLine(const QByteArray& line);

// Where an import puts its work files (full paths).
struct WorkFiles {
    QString progMem;
    QString eeData;
    QString config;
};

qint16 CheckHexFile(const QString& hexPath);

// Checks the file (a failed check is shown in a message box as its number and returned, the work
// files untouched), then writes the three work files: data records of upper addresses 0-FDh to
// program memory, FEh-FFh to EEDATA, 1F0h to configuration, others dropped; program memory is then
// rebuilt into whole, ordered 256-byte rows. A record's address is its offset plus the base of the
// latest extended address record: linear (type 04, upper x 65536) or segment (type 02, segment x 16).
// The work files change together or not at all; when they cannot be written, or their folder not
// brought to the disk, the cause is shown in a message box and the result is WorkFileUnwritable. An
// import that could not put its work files in place whole is finished before the next one is
// written; while that cannot be done (or another running copy holds one unfinished) the import is
// refused, as it is when another running copy stays busy with the work files. What a copy that
// cannot be checked from here left is finished on the operator's word that it runs no more.
qint16 SplitHexFile(const QString& hexPath, const WorkFiles& files);

// The program memory and EEDATA that the work files of one import hold, read at once, after any
// import that could not put its work files in place whole is finished; a file that is absent or
// cannot be read has no content. Nothing, and a message box that says why, while the work files
// are not complete (an import not finished yet, here or by another running copy) or cannot be
// read as one set; the operator's word finishes what a copy that cannot be checked left, as above.
struct WorkImage {
    std::optional<QByteArray> progMem;
    std::optional<QByteArray> eeData;
};
std::optional<WorkImage> ReadWorkImage(const WorkFiles& files);

// A program-memory line and how many of its bytes, from its first, its record gave; the rest is
// the erased filler of a record shorter than the line.
struct ProgMemLine {
    QByteArray text;
    int givenBytes;
};

// Sorts lines[first..last] in place by the address in their first 6 characters; lines of one
// address keep their order.
void SortHexLines(std::vector<ProgMemLine>& lines, std::int32_t first, std::int32_t last);

// Program-memory lines rebuilt into whole rows: 16 lines at B, B + 16, ... B + 240 for every row
// base B that a line gave a byte to, in ascending order, and rows whose lines are all erased
// (FF FF FF 00 ... or all FF) left out. Each line ends with CR LF. A line's filler never replaces a
// byte that a record gave. Where two lines overlap, the later-starting one wins (of two starting at
// one address, the later in `lines`), given bytes over given bytes and filler over filler.
QByteArray PadProgMemLines(std::vector<ProgMemLine> lines);

}  // namespace HexImport
