/*
 * Drives a device's serial loader over a ByteStream and reports progress and failures to a
 * SerialLoaderView. sendRecords sends .KRV record lines one at a time; sendImage erases each used
 * page of a Krv2Image and then writes its 8 rows. Both begin with synchronise (the BOOT
 * announcement, then X answered by x), a product check and a handshake letter, and both end with
 * finish (F answered by f). Each wait starts with startWait, which sets a deadline, and loops
 * through waitForReply, which sets waitTimedOut_. CheckAbortOrTimeout turns a Stop request or that
 * flag into the Outcome that ends the transfer. retries_ counts "c" replies against kRetryLimit,
 * and loadedWords_ feeds the status line.
 */
#include "firmware/SerialLoader.h"

#include "core/Globals.h"
#include "core/NumberText.h"

#include <QDeadlineTimer>

#include <limits>

namespace {

constexpr int kNoTimeLimit = std::numeric_limits<int>::max();
constexpr quint8 kErasePacketStart = 0x45;
constexpr quint8 kRowPacketStart = 0x5A;
constexpr quint8 kEraseCommand = 0x01;
constexpr quint8 kRowCommand = 0xC1;
constexpr char kRecordStart = 'Z';
constexpr std::array<quint8, 3> kStartAddressBytes = {0x00, 0x70, 0x8F};

void appendAddress(QByteArray& packet, std::int32_t address)
{
    // The address goes out as three bytes, in the order of shifts 16, 8 and 0, each masked to one
    // byte.
    for (const int shift : {16, 8, 0})
        packet.append(static_cast<char>(ShiftRight(address, shift) & 0xFF));
}

// Makes all bytes of the packet add up to a multiple of 256.
void appendChecksum(QByteArray& packet)
{
    unsigned sum = 0;
    for (const char byte : packet)
        sum += static_cast<quint8>(byte);
    // If the bytes sum to 0x1C5, then 0xC5 is 197 and 256 − 197 = 59 (0x3B) is appended, making
    // 0x200. A sum already at a multiple of 256 appends 0, because of the outer % 256.
    packet.append(static_cast<char>((256 - sum % 256) % 256));
}

}  // namespace

SerialLoader::SerialLoader(ByteStream& link, SerialLoaderView& view, int waitTimeoutMs)
    : link_(link), view_(view), waitTimeoutMs_(waitTimeoutMs)
{
}

QByteArray SerialLoader::ErasePacket(int page)
{
    QByteArray packet(1, static_cast<char>(kErasePacketStart));
    // Page 3 gives address 3072, so the bytes are 45 00 0C 00 01. They sum to 82, so the checksum
    // is 174 (0xAE).
    appendAddress(packet, page * Krv2Image::kPageAddressStep);
    packet.append(static_cast<char>(kEraseCommand));
    appendChecksum(packet);
    return packet;
}

QByteArray SerialLoader::RowPacket(const Krv2Image& image, int row)
{
    QByteArray packet(1, static_cast<char>(kRowPacketStart));
    appendAddress(packet, row * Krv2Image::kRowAddressStep);
    packet.append(static_cast<char>(kRowCommand));
    // Row r takes image bytes r × 192 to r × 192 + 191 and device address r × 128. Row 8 is
    // therefore at 1024, the start of page 1.
    const auto* rowBytes = image.PageImage.data() + static_cast<std::size_t>(row) * Krv2Image::kRowBytes;
    packet.append(reinterpret_cast<const char*>(rowBytes), Krv2Image::kRowBytes);
    appendChecksum(packet);
    return packet;
}

QString SerialLoader::message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotInLoadMode: return QStringLiteral("The device did not enter load mode.");
    case Outcome::Stopped:
        return QStringLiteral("The device did not finish loading. You are likely to experience unexpected program "
                              "execution.");
    case Outcome::TimedOut:
        return QStringLiteral("Timed out waiting for the device. You will likely experience unexpected program "
                              "execution.");
    case Outcome::WrongProduct: return QStringLiteral("Wrong Product for this firmware file. Aborting.");
    case Outcome::InvalidAddress:
        return QStringLiteral("Invalid address in program, aborting. You will likely experience unexpected program "
                              "execution.");
    case Outcome::InvalidEraseAddress:
        return QStringLiteral("Invalid (erase) address in program, aborting. You will likely experience unexpected "
                              "program execution.");
    case Outcome::TooManyErrors:
        return QStringLiteral("Too many download errors, aborting. You will likely experience unexpected program "
                              "execution.");
    case Outcome::TooManyErasingErrors:
        return QStringLiteral("Too many download errors (erasing), aborting. You will likely experience unexpected "
                              "program execution.");
    case Outcome::InvalidEraseResponse: return QStringLiteral("Invalid response received (erase), aborting.");
    case Outcome::InvalidResponse: return QStringLiteral("Invalid response received, aborting.");
    case Outcome::Completed:
    // These two have no text here. A RecordUnusable result carries its reason as the KrvError in
    // Result.
    case Outcome::RecordUnusable: break;
    }
    return {};
}

SerialLoader::Result SerialLoader::sendRecords(const QStringList& recordLines)
{
    if (const auto end = synchronise())
        return {*end, std::nullopt};
    SendString('P');
    // For a record file "p" is the accepted product letter and "d" the wrong one; sendImage swaps
    // them. The device's answer decides which file kind it takes.
    if (const auto end = productCheck('p', 'd'))
        return {*end, std::nullopt};
    SendString('B');
    if (const auto end = letterWait('b'))
        return {*end, std::nullopt};
    SendString('S');
    for (const quint8 byte : kStartAddressBytes) {
        // A refused start-address byte is reported, but the transfer goes on to wait for "f".
        if (!link_.writeByte(byte))
            view_.sendFailed();
    }
    if (const auto end = letterWait('f'))
        return {*end, std::nullopt};

    const qsizetype count = recordLines.size();
    qsizetype previousBytes = 0;
    for (qsizetype index = 0; index < count; ++index) {
        if (const auto end = CheckAbortOrTimeout())
            return {*end, std::nullopt};
        // For records, the retry count starts over with each record.
        retries_ = 0;
        if (index > 0)
            loadedWords_ = static_cast<std::int32_t>(
                NumberText::roundHalfEven(loadedWords_ + static_cast<double>(previousBytes) / 2).value_or(0));
        view_.showCurrentRecord(recordLines[index]);
        showLoaded();
        // A file of one record is sent whole at once: its bar is full.
        view_.showProgress(count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 1.0);

        // The whole record is converted before any of it is sent.
        const KrvRecordBytes record = ConvertKrvRecord(recordLines[index]);
        if (record.error)
            return {Outcome::RecordUnusable, record.error};
        if (const auto end = CheckAbortOrTimeout())
            return {*end, std::nullopt};
        for (;;) {
            if (const auto end = sendRecord(record.bytes))
                return {*end, std::nullopt};
            quint8 reply = 0;
            if (const auto end = replyWait(reply))
                return {*end, std::nullopt};
            if (reply == 'e')
                return {Outcome::InvalidAddress, std::nullopt};
            if (reply != 'c')
                break;  // "f", and any other reply, accepts the record
            // A record is sent at most kRetryLimit + 1 times. The "c" after the last repeat ends
            // the transfer.
            if (retries_ == kRetryLimit)
                return {Outcome::TooManyErrors, std::nullopt};
            ++retries_;
        }
        previousBytes = record.bytes.size();
    }
    if (const auto end = finish())
        return {*end, std::nullopt};
    return {};
}

SerialLoader::Result SerialLoader::sendImage(const Krv2Image& image)
{
    // For an image every "c" of the transfer counts, erases and rows together.
    retries_ = 0;
    if (const auto end = synchronise())
        return {*end, std::nullopt};
    loadedWords_ = 0;
    SendString('P');
    if (const auto end = productCheck('d', 'p'))
        return {*end, std::nullopt};
    SendString('B');
    if (const auto end = letterWait('s'))
        return {*end, std::nullopt};
    view_.showStatus(QStringLiteral("Sync'd"));
    view_.processMessages();

    int erasedPages = 0;
    for (int page = 0; page < Krv2Image::kPages; ++page) {
        if (const auto end = CheckAbortOrTimeout())
            return {*end, std::nullopt};
        if (!image.PageUsed[static_cast<std::size_t>(page)])
            continue;
        // erasedPages counts used pages started so far. With UsedPages 4, all 8 rows of the third
        // used page show 0.75.
        ++erasedPages;
        if (const auto end = erasePage(page))
            return {*end, std::nullopt};
        for (int row = page * Krv2Image::kRowsPerPage; row < (page + 1) * Krv2Image::kRowsPerPage; ++row) {
            if (const auto end = CheckAbortOrTimeout())
                return {*end, std::nullopt};
            if (const auto end = writeRow(image, row))
                return {*end, std::nullopt};
            loadedWords_ += 8;
            showLoaded();
            view_.showProgress(static_cast<double>(erasedPages) / image.UsedPages);
        }
    }
    if (const auto end = finish())
        return {*end, std::nullopt};
    return {};
}

std::optional<SerialLoader::Outcome> SerialLoader::synchronise()
{
    if (const auto end = awaitAnnouncement())
        return end;
    view_.deviceAnswered();
    view_.showStatus(QStringLiteral("Syncronising with device..."));
    SendString('X');
    return letterWait('x');
}

std::optional<SerialLoader::Outcome> SerialLoader::awaitAnnouncement()
{
    static const QByteArray announcement("BOOT");
    // Only "B", "O" and "T" are collected, and never cleared: a stray one spoils the announcement.
    QByteArray collected;
    for (;;) {
        const std::optional<quint8> byte = link_.readByte();
        // collected grows at most to one past the announcement's length. After that, only Stop
        // ends the loop.
        if (byte && (*byte == 'B' || *byte == 'O' || *byte == 'T') && collected.size() <= announcement.size())
            collected.append(static_cast<char>(*byte));
        if (collected == announcement)
            return std::nullopt;
        // A Stop handled among the messages cancels no wait yet: it must be seen before the next one.
        view_.processMessages();
        if (view_.stopRequested())
            return Outcome::NotInLoadMode;
        // No time limit: the operator powers the device up, or stops.
        if (link_.bytesAvailable() == 0 && link_.waitForInput(kNoTimeLimit) == ByteStream::WaitEnd::Closed)
            view_.waitForStop(-1);
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::letterWait(char letter)
{
    startWait();
    for (;;) {
        const std::optional<quint8> byte = link_.readByte();
        // Any other byte is read and discarded while waiting for the letter.
        if (byte && *byte == static_cast<quint8>(letter))
            return std::nullopt;
        if (const auto end = CheckAbortOrTimeout())
            return end;
        if (!byte)
            waitForReply();
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::productCheck(char accepted, char wrong)
{
    startWait();
    for (;;) {
        // Stop and timeout are checked before each read, so a product letter arriving after the
        // deadline still ends the wait as TimedOut.
        if (const auto end = CheckAbortOrTimeout())
            return end;
        const std::optional<quint8> byte = link_.readByte();
        if (byte && *byte == static_cast<quint8>(accepted))
            return std::nullopt;
        if (byte && *byte == static_cast<quint8>(wrong))
            return Outcome::WrongProduct;
        if (!byte)
            waitForReply();
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::replyWait(quint8& reply)
{
    startWait();
    // Bytes are only counted here, not read. The first byte to arrive becomes the reply, whatever
    // it is.
    while (link_.bytesAvailable() == 0) {
        if (const auto end = CheckAbortOrTimeout())
            return end;
        waitForReply();
    }
    // A failed read is an empty reply, which no rule accepts as "f".
    reply = link_.readByte().value_or(0);
    return std::nullopt;
}

std::optional<SerialLoader::Outcome> SerialLoader::CheckAbortOrTimeout()
{
    view_.processMessages();
    // Stop is checked before the timeout flag, so a Stop given during a closed-line wait reports
    // Stopped.
    if (view_.stopRequested())
        return Outcome::Stopped;
    if (waitTimedOut_)
        return Outcome::TimedOut;
    return std::nullopt;
}

void SerialLoader::startWait()
{
    waitTimedOut_ = false;
    // The deadline is an absolute time. Each later waitForReply call waits only for what is left
    // of it, however often input arrives.
    waitDeadline_ = QDeadlineTimer(waitTimeoutMs_, Qt::PreciseTimer).deadline();
}

void SerialLoader::waitForReply()
{
    const auto remaining = static_cast<int>(qMax<qint64>(0, waitDeadline_ - QDeadlineTimer::current().deadline()));
    // A deadline already passed sets the flag without waiting, and the caller's next
    // CheckAbortOrTimeout ends the wait.
    if (remaining == 0) {
        waitTimedOut_ = true;
        return;
    }
    switch (link_.waitForInput(remaining)) {
    case ByteStream::WaitEnd::TimedOut: waitTimedOut_ = true; break;
    case ByteStream::WaitEnd::Closed:
        // The line is gone: say so once, then the wait runs out its time unless the operator stops.
        view_.processMessages();
        if (view_.stopRequested())
            return;
        view_.receiveFailed();
        view_.waitForStop(static_cast<int>(qMax<qint64>(0, waitDeadline_ - QDeadlineTimer::current().deadline())));
        // If the operator did not stop within the remaining time, the wait counts as timed out.
        waitTimedOut_ = !view_.stopRequested();
        break;
    case ByteStream::WaitEnd::Ready:
    // Ready and Cancelled leave the flag clear, so the caller reads or checks again.
    case ByteStream::WaitEnd::Cancelled: break;
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::sendRecord(const QByteArray& bytes)
{
    // Each record is sent as "Z" followed by its converted bytes.
    SendString(kRecordStart);
    for (const char byte : bytes) {
        if (!link_.writeByte(static_cast<quint8>(byte))) {
            // The line refuses bytes: one message for the record, not one for each of its bytes.
            view_.sendFailed();
            // If neither Stop nor timeout is pending, this returns nothing. The caller then waits
            // for the reply to the partly sent record.
            return CheckAbortOrTimeout();
        }
        if (const auto end = CheckAbortOrTimeout())
            return end;
    }
    return std::nullopt;
}

std::optional<SerialLoader::Outcome> SerialLoader::erasePage(int page)
{
    const QByteArray packet = ErasePacket(page);
    for (;;) {
        SendByteArray(packet);
        quint8 reply = 0;
        if (const auto end = replyWait(reply))
            return end;
        switch (reply) {
        // "b" is the only reply that accepts an erase. An "f" or any other letter ends the
        // transfer as InvalidEraseResponse.
        case 'b': return std::nullopt;
        case 'e': return Outcome::InvalidEraseAddress;
        case 'c':
            if (retries_ == kRetryLimit)
                return Outcome::TooManyErasingErrors;
            ++retries_;
            break;
        default: return Outcome::InvalidEraseResponse;
        }
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::writeRow(const Krv2Image& image, int row)
{
    const QByteArray packet = RowPacket(image, row);
    for (;;) {
        // The whole packet is sent again after each "c", checksum included.
        SendByteArray(packet);
        quint8 reply = 0;
        if (const auto end = replyWait(reply))
            return end;
        switch (reply) {
        // For a row, only "f" is accepted, unlike records, where any reply other than "c" or "e"
        // is.
        case 'f': return std::nullopt;
        case 'e': return Outcome::InvalidAddress;
        case 'c':
            if (retries_ == kRetryLimit)
                return Outcome::TooManyErrors;
            ++retries_;
            break;
        default: return Outcome::InvalidResponse;
        }
    }
}

std::optional<SerialLoader::Outcome> SerialLoader::finish()
{
    SendString('F');
    return letterWait('f');
}

void SerialLoader::SendString(char letter)
{
    // A failed write is only reported. Callers go on and find the problem through the reply wait.
    if (!link_.writeByte(static_cast<quint8>(letter)))
        view_.sendFailed();
}

void SerialLoader::SendByteArray(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        if (!link_.writeByte(static_cast<quint8>(byte))) {
            // One message for the packet: every further byte would fail the same way.
            view_.sendFailed();
            return;
        }
        // View messages are handled between bytes. A Stop collected here takes effect at the
        // caller's next CheckAbortOrTimeout.
        view_.processMessages();
    }
}

void SerialLoader::showLoaded()
{
    // Shows the running loadedWords_ count as the status text.
    view_.showStatus(QStringLiteral("Loaded ") + QString::number(loadedWords_) + QStringLiteral(" code words"));
}
