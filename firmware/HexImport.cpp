#include "firmware/HexImport.h"

#include "platform/AtomicFile.h"
#include "platform/MsgBox.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <bitset>
#include <map>
#include <utility>

namespace HexImport {

namespace {

constexpr int kLineBytes = 16;
constexpr int kRowBytes = 256;
constexpr int kAddressDigits = 6;
constexpr std::uint8_t kEndOfFile = 0x01;
constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kExtendedSegmentAddress = 0x02;
constexpr std::uint8_t kExtendedLinearAddress = 0x04;
constexpr std::uint32_t kLastProgramUpper = 0xFD;
constexpr std::uint32_t kLastEeDataUpper = 0xFF;
constexpr std::uint32_t kConfigUpper = 0x1F0;
constexpr char kUpperDigits[] = "0123456789ABCDEF";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte written as two hexadecimal digits at `pos` (0-based); -1 when there is none.
int hexByteAt(const QByteArray& line, qsizetype pos)
{
    if (pos + 1 >= line.size())
        return -1;
    const int high = hexDigit(line[pos]);
    const int low = hexDigit(line[pos + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

void chopLineEnd(QByteArray& line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
}

// A record's fields, read from a line that passed the check.
struct Record {
    int count = 0;
    std::uint32_t address = 0;
    int type = 0;
    std::array<std::uint8_t, kRowBytes> data{};
};

// Count, address, type and data of a ":" line; nothing when a field cannot be read.
std::optional<Record> readRecord(const QByteArray& line)
{
    Record record;
    const int count = hexByteAt(line, 1);
    const int addressHigh = hexByteAt(line, 3);
    const int addressLow = hexByteAt(line, 5);
    const int type = hexByteAt(line, 7);
    if (count < 0 || addressHigh < 0 || addressLow < 0 || type < 0)
        return std::nullopt;
    record.count = count;
    record.address = static_cast<std::uint32_t>(addressHigh * 256 + addressLow);
    record.type = type;
    for (int i = 0; i < count; ++i) {
        const int byte = hexByteAt(line, 9 + 2 * i);
        if (byte < 0)
            return std::nullopt;
        record.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    }
    return record;
}

// Whether the n + 5 bytes of the record add up to 0 modulo 256.
bool checksumHolds(const QByteArray& line)
{
    const int count = hexByteAt(line, 1);
    if (count < 0)
        return false;
    unsigned sum = 0;
    for (int i = 0; i < count + 5; ++i) {
        const int byte = hexByteAt(line, 1 + 2 * i);
        if (byte < 0)
            return false;
        sum += static_cast<unsigned>(byte);
    }
    return sum % 256 == 0;
}

bool lineMaySkip(const QByteArray& line)
{
    return line.isEmpty() || line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '\n';
}

std::uint32_t lineKey(const QByteArray& line)
{
    std::uint32_t key = 0;
    for (int i = 0; i < kAddressDigits && i < line.size(); ++i)
        key = key * 16 + static_cast<std::uint32_t>(std::max(hexDigit(line[i]), 0));
    return key;
}

bool lineErased(std::uint32_t address, const std::uint8_t* bytes)
{
    bool pattern = true;
    bool allFf = true;
    for (int i = 0; i < kLineBytes; ++i) {
        pattern = pattern && bytes[i] == erasedByte(address + static_cast<std::uint32_t>(i));
        allFf = allFf && bytes[i] == 0xFF;
    }
    return pattern || allFf;
}

// Hands `record` on as ceil(n / 16) lines at `address`, each with how many of its bytes the
// record gives; the bytes past n hold the erased pattern counted from the record's first byte.
template <typename LineSink>
void forEachRecordLine(std::uint32_t address, Record& record, LineSink&& sink)
{
    for (int i = record.count; i < kRowBytes; ++i)
        record.data[static_cast<std::size_t>(i)] = erasedByte(static_cast<std::uint32_t>(i));
    for (int first = 0; first < record.count; first += kLineBytes)
        sink(formatAddressLine(address + static_cast<std::uint32_t>(first), record.data.data() + first),
             std::min(record.count - first, kLineBytes));
}

// What is done with the work files: an import writes them, Write reads them.
enum class Use { Import, Write };

void showSetFailure(Use use, const AtomicFile::SetFailure& failure)
{
    QString text;
    switch (failure.kind) {
    case AtomicFile::SetFailure::Kind::Refused:
        text = (use == Use::Import ? QStringLiteral("The work files could not be written: %1")
                                   : QStringLiteral("The work files could not be read: %1"))
                   .arg(failure.cause);
        break;
    case AtomicFile::SetFailure::Kind::Busy:
        text = use == Use::Import ? QStringLiteral("Another running copy of the program was busy with the work files, so "
                                                   "nothing was imported and the work files are as they were. Please try "
                                                   "again.")
                                  : QStringLiteral("Another running copy of the program was busy with the work files, so "
                                                   "nothing was sent to the device. Please try again.");
        break;
    case AtomicFile::SetFailure::Kind::TurnKept:
        text = (use == Use::Import ? QStringLiteral("The work files were imported, but other copies of the program "
                                                    "cannot use them yet: %1\nThis copy tries again with its next Open "
                                                    "or Write.")
                                   : QStringLiteral("The work files were read, but other copies of the program cannot "
                                                    "use them yet: %1\nThis copy tries again with its next Open or "
                                                    "Write."))
                   .arg(failure.cause);
        break;
    default:
        text = QStringLiteral("The work files are not complete: %1").arg(failure.cause);
        break;
    }
    MsgBox::show(text, MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
}

// Whether the operator vouches that the copies holding the work files back, which cannot be
// checked from here, run no more: the question says what is known of them, what Yes does, and
// what it costs while such a copy still runs.
bool operatorVouches(const AtomicFile::SetFailure& failure)
{
    const auto native = [](QStringList files) {
        for (QString& file : files)
            file = QDir::toNativeSeparators(file);
        return files.join(QStringLiteral(", "));
    };
    QStringList done;
    if (!failure.removedOnTheirWord.isEmpty())
        done << QStringLiteral("removes %1").arg(native(failure.removedOnTheirWord));
    if (!failure.finishedOnTheirWord.isEmpty())
        done << QStringLiteral("puts in place what it left unfinished (%1 and the files saved with it)")
                    .arg(native(failure.finishedOnTheirWord));
    const QString held = failure.finishedOnTheirWord.isEmpty()
                             ? QStringLiteral("Another copy of the program holds the work files: %1")
                             : QStringLiteral("The work files are not complete: %1");
    return MsgBox::show(held.arg(failure.cause)
                            + QStringLiteral("\n\nIf no copy of the program runs there any more, choose Yes: the "
                                             "program then %1. If that copy still runs, Yes can leave the work files "
                                             "mixed from two imports. Otherwise choose No, and try again once it has "
                                             "ended.")
                                  .arg(done.join(QStringLiteral(" and "))),
                        MsgBox::Buttons::YesNo, MsgBox::Icon::Question)
           == MsgBox::Answer::Yes;
}

// Runs a write or read of the work files and shows why it failed; where a copy that cannot be
// checked from here holds them back, the operator's word that it runs no more lets the command
// finish what it left and try again. Whether the work files were written or read.
template <typename Attempt>
bool withWorkFiles(Use use, Attempt&& attempt)
{
    std::optional<AtomicFile::SetFailure> failure = attempt();
    while (failure && failure->kind == AtomicFile::SetFailure::Kind::OwnerUnknown) {
        if (!operatorVouches(*failure))
            return false;
        failure = AtomicFile::finishOnOperatorsWord(failure->uncheckable);
        // A turn kept meanwhile is this copy's: the attempt takes it up, and says so if it stays.
        if (!failure || failure->kind == AtomicFile::SetFailure::Kind::TurnKept)
            failure = attempt();
    }
    if (failure)
        showSetFailure(use, *failure);
    return !failure || failure->kind == AtomicFile::SetFailure::Kind::TurnKept;
}

}  // namespace

QByteArray formatAddressLine(std::uint32_t address, const std::uint8_t* bytes)
{
    int digits = kAddressDigits;
    while (digits < 8 && (address >> (4 * digits)) != 0)
        ++digits;
    QByteArray line(digits + 1 + 3 * kLineBytes, ' ');
    char* out = line.data();
    for (int i = digits - 1; i >= 0; --i, address >>= 4)
        out[i] = kUpperDigits[address & 0x0F];
    out += digits + 1;
    for (int i = 0; i < kLineBytes; ++i, out += 3) {
        out[0] = kUpperDigits[bytes[i] >> 4];
        out[1] = kUpperDigits[bytes[i] & 0x0F];
    }
    return line;
}

std::optional<AddressLine> parseAddressLine(const QByteArray& line)
{
    AddressLine parsed;
    for (int i = 0; i < kAddressDigits; ++i) {
        const int digit = i < line.size() ? hexDigit(line[i]) : -1;
        if (digit < 0)
            return std::nullopt;
        parsed.address = parsed.address * 16 + static_cast<std::uint32_t>(digit);
    }
    for (int j = 0; j < kLineBytes; ++j) {
        const int byte = hexByteAt(line, 7 + 3 * j);
        if (byte < 0)
            return std::nullopt;
        parsed.bytes[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(byte);
    }
    return parsed;
}

qint16 CheckHexFile(const QString& hexPath)
{
    QFile file(hexPath);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable;
    bool anyLine = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return Unreadable;
        anyLine = true;
        if (line.startsWith(':')) {
            chopLineEnd(line);
            if (!checksumHolds(line))
                return BadChecksum;
            if (hexByteAt(line, 7) == kEndOfFile)
                return Valid;
        } else if (!lineMaySkip(line)) {
            return BadLineStart;
        }
    }
    return anyLine ? NoEndRecord : EmptyFile;
}

qint16 SplitHexFile(const QString& hexPath, const WorkFiles& files)
{
    const qint16 check = CheckHexFile(hexPath);
    if (check < 0) {
        MsgBox::show(QString::number(check));
        return check;
    }

    QFile hex(hexPath);
    if (!hex.open(QIODevice::ReadOnly))
        return Unreadable;
    std::vector<ProgMemLine> progMemLines;
    QByteArray eeData;
    QByteArray config;
    const auto appendTo = [](QByteArray& file) {
        return [&file](const QByteArray& line, int) {
            file.append(line);
            file.append("\r\n");
        };
    };
    // Set by the latest extended address record: upper x 65536, or segment x 16.
    std::uint32_t base = 0;
    while (!hex.atEnd()) {
        QByteArray line = hex.readLine();
        if (!line.startsWith(':'))
            continue;
        chopLineEnd(line);
        std::optional<Record> record = readRecord(line);
        if (!record)
            return BadChecksum;  // the file changed since the check
        if (record->type == kEndOfFile)
            break;
        const auto recordWord = static_cast<std::uint32_t>(record->data[0] * 256 + record->data[1]);
        if (record->type == kExtendedLinearAddress) {
            base = recordWord << 16;
            continue;
        }
        if (record->type == kExtendedSegmentAddress) {
            base = recordWord << 4;
            continue;
        }
        if (record->type != kData)
            continue;
        const std::uint32_t address = base + record->address;
        const std::uint32_t upper = address >> 16;
        if (upper <= kLastProgramUpper) {
            forEachRecordLine(address, *record, [&progMemLines](QByteArray line, int givenBytes) {
                progMemLines.push_back({std::move(line), givenBytes});
            });
        } else if (upper <= kLastEeDataUpper) {
            forEachRecordLine(address, *record, appendTo(eeData));
        } else if (upper == kConfigUpper) {
            forEachRecordLine(address & ~0xFu, *record, appendTo(config));
        }
    }

    // The write reads the three files as one image: they never come from two imports.
    const std::vector<AtomicFile::Content> workFiles{
        {files.progMem, PadProgMemLines(std::move(progMemLines))}, {files.eeData, eeData}, {files.config, config}};
    if (!withWorkFiles(Use::Import, [&workFiles] { return AtomicFile::writeTogether(workFiles); }))
        return WorkFileUnwritable;
    return check;
}

std::optional<WorkImage> ReadWorkImage(const WorkFiles& files)
{
    std::vector<std::optional<QByteArray>> contents;
    if (!withWorkFiles(Use::Write, [&] { return AtomicFile::readTogether({files.progMem, files.eeData}, contents); }))
        return std::nullopt;
    return WorkImage{std::move(contents[0]), std::move(contents[1])};
}

void SortHexLines(std::vector<ProgMemLine>& lines, std::int32_t first, std::int32_t last)
{
    if (first >= last)
        return;
    // Keys read once; a stable merge sort keeps lines of one address in file order, so the later
    // one is laid out last and wins, and takes O(n log n) time on any input.
    const auto begin = lines.begin() + first;
    const auto end = lines.begin() + last + 1;
    std::vector<std::pair<std::uint32_t, ProgMemLine>> keyed;
    keyed.reserve(static_cast<std::size_t>(end - begin));
    for (auto line = begin; line != end; ++line)
        keyed.emplace_back(lineKey(line->text), std::move(*line));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::transform(keyed.begin(), keyed.end(), begin, [](auto& entry) { return std::move(entry.second); });
}

QByteArray PadProgMemLines(std::vector<ProgMemLine> lines)
{
    SortHexLines(lines, 0, static_cast<std::int32_t>(lines.size()) - 1);

    struct Row {
        std::array<std::uint8_t, kRowBytes> bytes;
        std::bitset<kRowBytes> given;  // bytes a record gave, which no filler replaces
    };
    std::map<std::uint32_t, Row> rows;
    std::uint32_t cachedBase = 1;  // no row starts here
    Row* cachedRow = nullptr;
    for (const ProgMemLine& entry : lines) {
        const std::optional<AddressLine> line = parseAddressLine(entry.text);
        if (!line)
            continue;
        for (int i = 0; i < kLineBytes; ++i) {
            const std::uint32_t address = line->address + static_cast<std::uint32_t>(i);
            const std::uint32_t base = address & ~0xFFu;
            if (base != cachedBase) {
                auto [row, added] = rows.try_emplace(base);
                if (added) {
                    for (int b = 0; b < kRowBytes; ++b)
                        row->second.bytes[static_cast<std::size_t>(b)] = erasedByte(static_cast<std::uint32_t>(b));
                }
                cachedBase = base;
                cachedRow = &row->second;
            }
            const std::size_t offset = address - base;
            if (i < entry.givenBytes)
                cachedRow->given.set(offset);
            else if (cachedRow->given.test(offset))
                continue;
            cachedRow->bytes[offset] = line->bytes[static_cast<std::size_t>(i)];
        }
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(rows.size()) * 16 * 57);
    for (const auto& [base, row] : rows) {
        bool erased = true;
        for (int first = 0; first < kRowBytes && erased; first += kLineBytes)
            erased = lineErased(base + static_cast<std::uint32_t>(first), row.bytes.data() + first);
        if (erased)
            continue;
        for (int first = 0; first < kRowBytes; first += kLineBytes) {
            out.append(formatAddressLine(base + static_cast<std::uint32_t>(first), row.bytes.data() + first));
            out.append("\r\n");
        }
    }
    return out;
}

}  // namespace HexImport
