#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <termios.h>

#include <vector>

class QSocketNotifier;

// Where Qt's serial port may keep the lock file of `line` (a /dev path) while it has the line open: one
// path in each of its lock folders. It makes the file before it opens the line, and removes it only
// after it has closed the line.
QStringList serialLockFiles(const QString& line);

// A device at the far end of a serial line: it owns the master side of a pseudo-terminal, and the
// program opens the other side like any serial port. Runs in the event loop of the thread that
// creates it, so a test's own waits drive it. Subclasses answer in onByte().
class PtyDevice : public QObject {
    Q_OBJECT
public:
    struct TimedByte {
        quint8 value;
        qint64 atMs;  // on elapsedMs()'s clock
    };

    explicit PtyDevice(QObject* parent = nullptr);
    ~PtyDevice() override;
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // The terminal the program opens.
    QString slavePath() const { return slavePath_; }
    // Makes COM port `port` of the current data folder lead here (ports/COM<port>).
    bool linkAsComPort(int port) const;

    void sendByte(quint8 byte);
    void sendBytes(const QByteArray& bytes);
    // Sends the bytes `delayMs` from now; at once for 0.
    void sendLater(const QByteArray& bytes, int delayMs);

    // Every byte received from the program, and every byte sent to it, with its time.
    const std::vector<TimedByte>& received() const { return received_; }
    const std::vector<TimedByte>& sent() const { return sent_; }
    QByteArray receivedBytes() const;
    void clearReceived() { received_.clear(); }
    // Milliseconds since the device was made.
    qint64 elapsedMs() const { return clock_.elapsed(); }

    // Runs the event loop until `count` bytes have been received in all, or the time is up.
    bool waitForReceived(std::size_t count, int timeoutMs);

    // The line as the program has set it up.
    termios lineSettings() const;
    // Its speed in bit/s; 0 for a speed outside the usual table.
    int baudRate() const;

    // When the program opened the line, on elapsedMs()'s clock; kept once watchLineOpens() was called.
    const std::vector<qint64>& lineOpens() const { return lineOpens_; }

signals:
    void byteReceived(quint8 byte);

protected:
    virtual void onByte(quint8 byte);
    // From now on onLineOpened() runs each time the program opens the line, before the bytes it
    // sends after the open (and before any it sent before a close that were not read by then).
    void watchLineOpens();
    virtual void onLineOpened();

private:
    void readFromProgram();
    void writeToProgram();
    void takeLineOpens();

    int masterFd_ = -1;
    // Held open so the line never hangs up when the program closes its side; kept past the device while a
    // port still locks the line, so that its number is not handed out again meanwhile.
    int slaveFd_ = -1;
    QString slavePath_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    int opensFd_ = -1;  // inotify on the program's side of the line
    QSocketNotifier* opensNotifier_ = nullptr;
    std::vector<qint64> lineOpens_;
    QByteArray pendingOutput_;
    QElapsedTimer clock_;
    std::vector<TimedByte> received_;
    std::vector<TimedByte> sent_;
};
