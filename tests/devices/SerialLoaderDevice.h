#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>

#include <optional>
#include <vector>

// A field device's serial loader at the far end of a serial line, at 19200 bit/s, 8 data bits, no
// parity. After power-up it announces "BOOT" (after a banner, if it has one), answers "X" with "x"
// and "P" with its product letter, and takes either .KRV records ("Z" + an Intel HEX record, "f"
// when the record's checksum holds) or, as a page loader, erase packets (45h, page address, 01h,
// checksum; "b") and row packets (5Ah, row address, C1h, 192 bytes, checksum; "f") into its flash.
// A packet whose checksum fails is answered "c". "F" ends the transfer ("f"); the device then
// runs its firmware and ignores the line until it is powered up again.
class SerialLoaderDevice : public PtyDevice {
    Q_OBJECT
public:
    enum class Product {
        RecordLoader,  // takes .KRV records; answers "P" with "p"
        PageLoader,    // takes .KRV2 pages; answers "P" with "d"
    };
    static constexpr int kFlashBytes = 512 * 8 * 192;
    static constexpr int kLineSpeed = 19200;

    explicit SerialLoaderDevice(Product product, QObject* parent = nullptr);

    // Announces the loader, `banner` first. Each power-up starts the packet count and the
    // scenarios' packet numbers again.
    void powerUp(const QByteArray& banner = {});

    // Scenarios, by packet number from 0 (records, erases and rows, resends included):
    // packets first .. first + count - 1 are answered "c" whatever their checksum.
    void requestResends(int firstPacket, int count);
    // That packet is answered with `reply` ("e" for an invalid address, or any other letter).
    void replyInsteadAt(int packet, char reply);
    // From that packet on the device answers nothing.
    void fallSilentAt(int packet);
    // When that packet arrives the device is gone: wentAway() is emitted and nothing is answered.
    void goAwayAt(int packet);

    // The flash as the device holds it; it starts as all zero bytes (the old firmware).
    const QByteArray& flash() const { return flash_; }
    // The .KRV records accepted, in order.
    const std::vector<QByteArray>& records() const { return records_; }
    int packetsReceived() const { return packets_; }
    int checksumFailures() const { return checksumFailures_; }
    bool transferEnded() const { return state_ == State::Running; }

signals:
    void packetAnswered(int packet, char reply);
    void transferComplete();
    void wentAway();

protected:
    void onByte(quint8 byte) override;

private:
    enum class State { Off, Announced, Loading, InPacket, Running, Silent, Gone };

    void startPacket(quint8 first);
    void packetDone();
    char acceptRecord();
    char acceptErase();
    char acceptRow();
    void answer(char reply);

    Product product_;
    State state_ = State::Off;
    QByteArray flash_ = QByteArray(kFlashBytes, '\0');
    std::vector<QByteArray> records_;
    QByteArray packet_;
    qsizetype packetLength_ = 0;
    int packets_ = 0;
    int checksumFailures_ = 0;
    int resendFirst_ = -1;
    int resendCount_ = 0;
    std::optional<int> otherReplyAt_;
    char otherReply_ = 0;
    std::optional<int> silentAt_;
    std::optional<int> goneAt_;
};
