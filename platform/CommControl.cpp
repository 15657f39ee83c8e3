#include "platform/CommControl.h"

#include "platform/ComPorts.h"

#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace {

CommError commError(int number)
{
    switch (number) {
    case CommControl::comPortInvalid: return {number, QStringLiteral("Invalid port number")};
    case CommControl::comPortAlreadyOpen: return {number, QStringLiteral("Port already open")};
    case CommControl::comBadComm: return {number, QStringLiteral("The hardware is not available")};
    case CommControl::comNoOpen: return {number, QStringLiteral("The device is not open")};
    case CommControl::comSetCommStateFailed:
        return {number, QStringLiteral("Could not set the line settings")};
    default: return {number, QStringLiteral("Serial port error")};
    }
}

}  // namespace

std::optional<CommLineSettings> parseCommSettings(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    CommLineSettings line;

    bool isNumber = false;
    line.speed = parts[0].toInt(&isNumber);
    if (!isNumber || line.speed <= 0)
        return std::nullopt;

    if (parts[1].size() != 1)
        return std::nullopt;
    switch (parts[1].at(0).toUpper().unicode()) {
    case u'N': line.parity = QSerialPort::NoParity; break;
    case u'E': line.parity = QSerialPort::EvenParity; break;
    case u'O': line.parity = QSerialPort::OddParity; break;
    case u'M': line.parity = QSerialPort::MarkParity; break;
    case u'S': line.parity = QSerialPort::SpaceParity; break;
    default: return std::nullopt;
    }

    const int dataBits = parts[2].toInt(&isNumber);
    if (!isNumber || dataBits < 5 || dataBits > 8)
        return std::nullopt;
    line.dataBits = static_cast<QSerialPort::DataBits>(dataBits);

    if (parts[3] == u"1")
        line.stopBits = QSerialPort::OneStop;
    else if (parts[3] == u"1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (parts[3] == u"2")
        line.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return line;
}

CommControl::CommControl(QObject* parent)
    : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &CommControl::announceReceivedBytes);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommControl::handlePortError);
}

void CommControl::setCommPort(int port)
{
    commPort_ = port;
}

bool CommControl::applyToPort(const CommLineSettings& line)
{
    return port_.setBaudRate(line.speed) && port_.setParity(line.parity)
           && port_.setDataBits(line.dataBits) && port_.setStopBits(line.stopBits)
           && port_.setFlowControl(QSerialPort::NoFlowControl);
}

bool CommControl::setSettings(const QString& text)
{
    const std::optional<CommLineSettings> line = parseCommSettings(text);
    if (!line)
        return false;
    if (port_.isOpen() && !applyToPort(*line)) {
        applyToPort(line_);
        return false;
    }
    line_ = *line;
    settings_ = text;
    return true;
}

CommError CommControl::setPortOpen(bool open)
{
    if (!open) {
        if (port_.isOpen())
            port_.close();
        return {};
    }
    if (port_.isOpen())
        return commError(comPortAlreadyOpen);
    const QString device = comPortDevice(commPort_);
    if (device.isEmpty())
        return commError(comPortInvalid);
    port_.setPortName(device);
    if (!port_.open(QIODevice::ReadWrite)) {
        switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError: return commError(comPortInvalid);
        case QSerialPort::PermissionError: return commError(comPortAlreadyOpen);  // held elsewhere
        default: return commError(comBadComm);
        }
    }
    if (!applyToPort(line_)) {
        port_.close();
        return commError(comSetCommStateFailed);
    }
    return {};
}

int CommControl::inBufferCount() const
{
    return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

void CommControl::clearInBuffer()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

CommError CommControl::output(quint8 byte)
{
    const char character = static_cast<char>(byte);
    return output(QByteArrayView(&character, 1));
}

CommError CommControl::output(QByteArrayView bytes)
{
    if (!port_.isOpen())
        return commError(comNoOpen);
    port_.clearError();
    if (port_.write(bytes.data(), bytes.size()) != bytes.size())
        return commError(comBadComm);
    port_.flush();
    if (port_.error() == QSerialPort::WriteError || port_.error() == QSerialPort::ResourceError)
        return commError(comBadComm);
    return {};
}

std::optional<quint8> CommControl::input()
{
    char character = 0;
    if (!port_.isOpen() || !port_.getChar(&character))
        return std::nullopt;
    return static_cast<quint8>(character);
}

bool CommControl::writeByte(quint8 byte)
{
    return !output(byte);
}

bool CommControl::writeBytes(QByteArrayView bytes)
{
    return !output(bytes);
}

int CommControl::bytesAvailable()
{
    return inBufferCount();
}

std::optional<quint8> CommControl::readByte()
{
    return input();
}

void CommControl::discardInput()
{
    clearInBuffer();
}

ByteStream::WaitEnd CommControl::waitForInput(int timeoutMs)
{
    if (inBufferCount() > 0)
        return WaitEnd::Ready;
    if (!port_.isOpen())
        return WaitEnd::Closed;
    if (timeoutMs <= 0)
        return WaitEnd::TimedOut;

    const QPointer<CommControl> alive(this);
    QEventLoop loop;
    std::optional<WaitEnd> end;
    const auto endWith = [&](WaitEnd why) {
        if (!end)
            end = why;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, [&] { endWith(WaitEnd::TimedOut); });
    connect(&port_, &QSerialPort::aboutToClose, &loop, [&] { endWith(WaitEnd::Closed); });
    connect(this, &CommControl::waitCancelled, &loop, [&] { endWith(WaitEnd::Cancelled); });
    connect(&port_, &QSerialPort::readyRead, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A receive-event handler may take the bytes that woke us; then the wait goes on.
    while (!end && port_.bytesAvailable() == 0) {
        loop.exec();
        if (!alive)
            return WaitEnd::Closed;
    }
    if (end == WaitEnd::Cancelled)
        return WaitEnd::Cancelled;
    if (inBufferCount() > 0)
        return WaitEnd::Ready;
    return end.value_or(WaitEnd::Closed);
}

void CommControl::cancelWait()
{
    emit waitCancelled(QPrivateSignal());
}

void CommControl::announceReceivedBytes()
{
    const QPointer<CommControl> alive(this);
    while (rThreshold_ >= 1 && port_.isOpen() && port_.bytesAvailable() >= rThreshold_) {
        const qint64 waitingBefore = port_.bytesAvailable();
        emit onComm(comEvReceive);
        // A handler that read nothing would be called forever; the next arrival calls it again.
        if (!alive || port_.bytesAvailable() >= waitingBefore)
            return;
    }
}

void CommControl::handlePortError(QSerialPort::SerialPortError error)
{
    // A device that has gone away reports a read error on every turn of the event loop until the
    // port is closed. Closing later, not inside the port's own notification, keeps the port sound.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        QMetaObject::invokeMethod(
            this, [this] {
                if (port_.isOpen())
                    port_.close();
            },
            Qt::QueuedConnection);
    }
}
