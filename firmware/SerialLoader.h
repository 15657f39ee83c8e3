#pragma once

#include "core/TransferView.h"
#include "firmware/KrvFile.h"
#include "platform/ByteStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

// What the firmware download shows while it runs, and what it asks of the window. A stop
// request is the operator's Stop/Abort or the window's closing; a byte that cannot be sent is
// reported and the download goes on.
class SerialLoaderView : public TransferView {
public:
    // The status line.
    virtual void showStatus(const QString& text) = 0;
    // The record line being sent (.KRV).
    virtual void showCurrentRecord(const QString& recordLine) = 0;
    // The progress bar, as a part of its full width (0 to 1).
    virtual void showProgress(double fraction) = 0;
    // The device has announced its loader; synchronisation starts.
    virtual void deviceAnswered() = 0;
    // The line failed while a reply was awaited; the download goes on.
    virtual void receiveFailed() = 0;
    // With no line to wait on: waits until the operator stops or, for a timeout of 0 or more, that
    // many milliseconds have passed.
    virtual void waitForStop(int timeoutMs) = 0;
};

// The download into a device's serial loader. The loader announces itself with "BOOT" after
// power-up; the host synchronises ("X"/"x"), checks the product ("P"), and sends a .KRV file record
// by record or a .KRV2 image page by page (erase, then eight rows), ending with "F". Every wait after
// the announcement ends after the wait time-out or when the operator stops.
class SerialLoader {
public:
    enum class Outcome {
        Completed,
        NotInLoadMode,         // stopped while waiting for the announcement
        Stopped,               // stopped later
        TimedOut,              // a wait lasted the whole time-out
        WrongProduct,          // the device takes the other kind of image
        InvalidAddress,        // "e" to a record or a row
        InvalidEraseAddress,   // "e" to an erase
        TooManyErrors,         // the eleventh "c" for a record or a row
        TooManyErasingErrors,  // the eleventh "c" of a .KRV2 transfer, during an erase
        InvalidEraseResponse,  // another reply to an erase
        InvalidResponse,       // another reply to a row
        RecordUnusable,        // a .KRV record cannot be converted; `error` says why
    };
    struct Result {
        Outcome outcome = Outcome::Completed;
        std::optional<KrvError> error;
    };

    static constexpr int kWaitTimeoutMs = 10000;
    static constexpr int kRetryLimit = 10;

    SerialLoader(ByteStream& link, SerialLoaderView& view, int waitTimeoutMs = kWaitTimeoutMs);
    SerialLoader(const SerialLoader&) = delete;
    SerialLoader& operator=(const SerialLoader&) = delete;

    // From the announcement on; the port is open.
    Result sendRecords(const QStringList& recordLines);
    Result sendImage(const Krv2Image& image);

    // The operator's message for a download that ended without completing (not RecordUnusable).
    static QString message(Outcome outcome);

    static QByteArray ErasePacket(int page);
    static QByteArray RowPacket(const Krv2Image& image, int row);
    // The number shown in "Loaded ... code words".
    std::int32_t loadedWords() const { return loadedWords_; }

private:
    // Each returns nothing to go on, or the outcome that ends the download.
    std::optional<Outcome> awaitAnnouncement();
    std::optional<Outcome> letterWait(char letter);
    std::optional<Outcome> productCheck(char accepted, char wrong);
    std::optional<Outcome> replyWait(quint8& reply);
    std::optional<Outcome> CheckAbortOrTimeout();
    std::optional<Outcome> synchronise();
    std::optional<Outcome> sendRecord(const QByteArray& bytes);
    std::optional<Outcome> erasePage(int page);
    std::optional<Outcome> writeRow(const Krv2Image& image, int row);
    std::optional<Outcome> finish();
    // Waits for input until the running wait's time is up; sets waitTimedOut_ when it is.
    void waitForReply();
    void startWait();
    void SendString(char letter);
    void SendByteArray(const QByteArray& bytes);
    void showLoaded();

    ByteStream& link_;
    SerialLoaderView& view_;
    const int waitTimeoutMs_;
    bool waitTimedOut_ = false;
    std::int64_t waitDeadline_ = 0;
    int retries_ = 0;
    std::int32_t loadedWords_ = 0;
};
