#pragma once

#include "platform/ByteStream.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <optional>

// What went wrong in a serial-control operation; number 0 means it went well.
struct CommError {
    int number = 0;
    QString description;
    explicit operator bool() const { return number != 0; }
};

// A line settings text taken apart.
struct CommLineSettings {
    qint32 speed = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    bool operator==(const CommLineSettings&) const = default;
};

// Reads "speed,parity,data bits,stop bits": speed above 0, parity N, E, O, M or S (either case),
// data bits 5-8, stop bits 1, 1.5 or 2. Nothing for a text that does not read so.
std::optional<CommLineSettings> parseCommSettings(const QString& text);

// A window's serial-port control: a COM port number, a line settings text ("19200,N,8,1"),
// open/close, one byte out per write, one byte in per read, and a receive event.
class CommControl : public QObject, public ByteStream {
    Q_OBJECT
public:
    static constexpr int comEvReceive = 2;

    static constexpr int comPortInvalid = 8002;
    static constexpr int comPortAlreadyOpen = 8005;
    static constexpr int comBadComm = 8010;
    static constexpr int comNoOpen = 8012;
    static constexpr int comSetCommStateFailed = 8015;

    explicit CommControl(QObject* parent = nullptr);

    // Takes effect at the next opening.
    void setCommPort(int port);
    int commPort() const { return commPort_; }

    // A text parseCommSettings() reads, applied at once when the port is open. False, and nothing
    // changed, for a text that does not read so or an open line that refuses it.
    bool setSettings(const QString& text);
    QString settings() const { return settings_; }

    CommError setPortOpen(bool open);
    bool portOpen() const { return port_.isOpen(); }

    // From 1 on, onComm(comEvReceive) is emitted while at least this many bytes are waiting,
    // once per byte as long as each handler call reads one; 0 switches the event off.
    void setRThreshold(int threshold) { rThreshold_ = threshold; }

    int inBufferCount() const;
    void clearInBuffer();

    CommError output(quint8 byte);
    CommError output(QByteArrayView bytes);
    std::optional<quint8> input();

    bool writeByte(quint8 byte) override;
    // All the bytes in one write to the line.
    bool writeBytes(QByteArrayView bytes) override;
    int bytesAvailable() override;
    std::optional<quint8> readByte() override;
    void discardInput() override;
    WaitEnd waitForInput(int timeoutMs) override;
    void cancelWait() override;

signals:
    void onComm(int commEvent);
    void waitCancelled(QPrivateSignal);

private:
    bool applyToPort(const CommLineSettings& line);
    void announceReceivedBytes();
    void handlePortError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,N,8,1");
    CommLineSettings line_;
    int rThreshold_ = 0;
};
