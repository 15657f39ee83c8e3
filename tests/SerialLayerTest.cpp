/*
 * Checks the serial layer against pseudo-terminals. A PtyDevice plays the far end of a line and is
 * linked into a ports folder under a COM number, so CommControl opens it as it would a real port.
 * The tests cover parsing settings texts and their effect on the line, and how COM numbers resolve
 * to devices and which of those count as terminals. They also cover one holder per port, byte
 * transfer both ways with device-side timestamps, how waitForInput ends, a device going away, lock
 * files, and the onComm receive event.
 */
#include "platform/ComPorts.h"
#include "platform/CommControl.h"
#include "tests/devices/PtyDevice.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLongWaitMs = 20000;  // only reached when a wait fails to end by itself
// Short alias for the wait end the tests expect most often.
constexpr ByteStream::WaitEnd Ready = ByteStream::WaitEnd::Ready;

QString portsFolder()
{
    // Folder where the COMn links are made.
    return testDataFolder() + QStringLiteral("/ports");
}

void linkComPort(int port, const QString& target)
{
    // The ASSERTs stop only this helper on failure; the calling test carries on.
    ASSERT_TRUE(QDir().mkpath(portsFolder()));
    // The link is named COM plus the number and points at target, which need not exist.
    ASSERT_TRUE(QFile::link(target, portsFolder() + QStringLiteral("/COM") + QString::number(port)));
}

class SerialLink : public testing::Test {
protected:
    // Opens COM3 on the fixture's device; settings are set before opening, so the line starts with
    // them.
    void open(const QString& settings = QStringLiteral("19200,N,8,1"))
    {
        ASSERT_TRUE(device.linkAsComPort(3));
        control.setCommPort(3);
        ASSERT_TRUE(control.setSettings(settings));
        const CommError error = control.setPortOpen(true);
        // setPortOpen returns a CommError that tests false on success; on failure its number and
        // description are printed.
        ASSERT_FALSE(error) << error.number << " " << error.description.toStdString();
    }

    PtyDevice device;
    CommControl control;
};

// --- line settings --------------------------------------------------------------------------

TEST(CommSettingsText, ReadsSpeedParityDataAndStopBits)
{
    using P = QSerialPort;
    // Valid text has four comma-separated fields: a positive speed, a parity letter N, E, O, M or
    // S in either case, 5 to 8 data bits, and 1, 1.5 or 2 stop bits. Anything else gives no
    // settings.
    const struct {
        const char* text;
        std::optional<CommLineSettings> line;
    } cases[] = {
        {"19200,N,8,1", CommLineSettings {19200, P::NoParity, P::Data8, P::OneStop}},
        {"19200,n,8,1", CommLineSettings {19200, P::NoParity, P::Data8, P::OneStop}},
        {"57600,N,8,1", CommLineSettings {57600, P::NoParity, P::Data8, P::OneStop}},
        {"115200,N,8,1", CommLineSettings {115200, P::NoParity, P::Data8, P::OneStop}},
        {"9600,E,7,2", CommLineSettings {9600, P::EvenParity, P::Data7, P::TwoStop}},
        {"2400,o,6,1", CommLineSettings {2400, P::OddParity, P::Data6, P::OneStop}},
        {"4800,M,8,1", CommLineSettings {4800, P::MarkParity, P::Data8, P::OneStop}},
        {"4800,s,5,1.5", CommLineSettings {4800, P::SpaceParity, P::Data5, P::OneAndHalfStop}},
        {"", std::nullopt},
        {"19200", std::nullopt},
        {"19200,N,8", std::nullopt},
        {"19200,N,8,1,1", std::nullopt},
        {"19200;N;8;1", std::nullopt},
        {"abc,N,8,1", std::nullopt},
        {"0,N,8,1", std::nullopt},
        {"-9600,N,8,1", std::nullopt},
        {"19200,X,8,1", std::nullopt},
        {"19200,NN,8,1", std::nullopt},
        {"19200,,8,1", std::nullopt},
        {"19200,N,4,1", std::nullopt},
        {"19200,N,9,1", std::nullopt},
        {"19200,N,8,3", std::nullopt},
        {"19200,N,8,1.2", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommSettings(QString::fromLatin1(c.text)), c.line) << c.text;
}

struct LineOnTheDevice {
    const char* text;
    int speed;
    bool twoStopBits;
};

// Lets googletest name each parameter by its settings text in test output.
void PrintTo(const LineOnTheDevice& line, std::ostream* out)
{
    *out << line.text;
}

class SettingsOnTheLine : public SerialLink, public testing::WithParamInterface<LineOnTheDevice> {};

// A pseudo-terminal keeps speed and stop bits but always runs 8 bits without parity, so only
// the settings the field devices use can be checked on it.
TEST_P(SettingsOnTheLine, ReachTheDeviceAtOpening)
{
    const LineOnTheDevice& expected = GetParam();
    open(QString::fromLatin1(expected.text));
    EXPECT_EQ(control.settings(), QString::fromLatin1(expected.text));

    // Read back from the pseudo-terminal as termios flags.
    const termios line = device.lineSettings();
    EXPECT_EQ(device.baudRate(), expected.speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, expected.twoStopBits);
    // The line must be raw: no software flow control, no translation or stripping of input bytes,
    // no output processing, no line editing, echo or signals, and no hardware flow control.
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
}

// Only 8 data bits without parity, as the pseudo-terminal allows; the last case covers two stop
// bits.
INSTANTIATE_TEST_SUITE_P(Texts, SettingsOnTheLine,
    testing::Values(LineOnTheDevice {"19200,N,8,1", 19200, false},
                    LineOnTheDevice {"19200,n,8,1", 19200, false},
                    LineOnTheDevice {"57600,N,8,1", 57600, false},
                    LineOnTheDevice {"115200,N,8,2", 115200, true}));

TEST_F(SerialLink, NewSettingsChangeAnOpenLineAtOnce)
{
    open(QStringLiteral("19200,N,8,1"));
    // Changing the settings of an open port reaches the device at once, with no reopen.
    ASSERT_TRUE(control.setSettings(QStringLiteral("57600,N,8,2")));
    EXPECT_EQ(control.settings(), QStringLiteral("57600,N,8,2"));
    EXPECT_EQ(device.baudRate(), 57600);
    EXPECT_NE(device.lineSettings().c_cflag & CSTOPB, 0u);
}

TEST_F(SerialLink, SettingsTheLineRefusesLeaveItAsItWas)
{
    open(QStringLiteral("57600,N,8,1"));
    // Unreadable texts, and a parity that a pseudo-terminal cannot carry.
    for (const char* text : {"57600,N,8", "9600,Q,8,1", "9600,E,8,2"}) {
        // Each refusal keeps the stored text and the device's speed and stop bits as they were at
        // opening.
        EXPECT_FALSE(control.setSettings(QString::fromLatin1(text))) << text;
        EXPECT_EQ(control.settings(), QStringLiteral("57600,N,8,1"));
        EXPECT_EQ(device.baudRate(), 57600) << text;
        EXPECT_EQ(device.lineSettings().c_cflag & CSTOPB, 0u) << text;
    }
    // A refused setting does not close the port.
    EXPECT_TRUE(control.portOpen());
}

TEST_F(SerialLink, OpeningWithSettingsTheLineRefusesFails)
{
    ASSERT_TRUE(device.linkAsComPort(3));
    control.setCommPort(3);
    // Even parity is accepted while the port is closed; only opening meets the pseudo-terminal's
    // refusal.
    ASSERT_TRUE(control.setSettings(QStringLiteral("9600,E,8,1")));
    EXPECT_EQ(control.setPortOpen(true).number, CommControl::comSetCommStateFailed);
    EXPECT_FALSE(control.portOpen());
}

// --- COM numbers and the port test ----------------------------------------------------------

class PortLookup : public testing::Test {
protected:
    void SetUp() override
    {
        // COM2 leads to a working pseudo-terminal, COM4 to a path with nothing there, COM5 to a
        // regular file and COM6 to /dev/null; COM7 is a plain file rather than a link.
        ASSERT_TRUE(device.linkAsComPort(2));
        linkComPort(4, missingDevice());
        QFile regular(portsFolder() + QStringLiteral("/not-a-port"));
        ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
        regularFile = regular.fileName();
        linkComPort(5, regularFile);
        linkComPort(6, QStringLiteral("/dev/null"));
        QFile plainEntry(portsFolder() + QStringLiteral("/COM7"));
        ASSERT_TRUE(plainEntry.open(QIODevice::WriteOnly));
    }

    PtyDevice device;
    QString regularFile;
};

TEST_F(PortLookup, ComNumbersLeadToLinkedDevicesElseToTheSerialDevices)
{
    // An unlinked number maps to /dev/ttyS with the number less one. 0 and negative numbers give
    // an empty path. A link gives its target, and the plain COM7 entry is taken as the device
    // itself.
    const struct {
        int port;
        QString device;
    } cases[] = {
        {1, QStringLiteral("/dev/ttyS0")},
        {10, QStringLiteral("/dev/ttyS9")},
        {0, QString()},
        {-1, QString()},
        {2, device.slavePath()},
        {4, missingDevice()},
        {6, QStringLiteral("/dev/null")},
        {7, portsFolder() + QStringLiteral("/COM7")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comPortDevice(c.port), c.device) << "COM" << c.port;
}

TEST_F(PortLookup, OnlyTerminalsExist)
{
    const struct {
        int port;
        int exists;
    } cases[] = {{2, 1}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 0}, {-3, 0}};
    // Only the pseudo-terminal behind COM2 counts; a missing path, a regular file, /dev/null, a
    // plain entry and numbers below 1 do not.
    for (const auto& c : cases)
        EXPECT_EQ(PortExists(c.port), c.exists) << "COM" << c.port;
}

TEST(KernelTerminalLists, TerminalsAreTheDevicesOfATerminalDriverWithAUartWhenTheyHaveAType)
{
    // /proc/tty/drivers as a PC with four reserved serial ports and a USB adapter shows it.
    const QString drivers = QStringLiteral(
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "/dev/console         /dev/console    5       1 system:console\n"
        "/dev/ptmx            /dev/ptmx       5       2 system\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n"
        "serial               /dev/ttyS       4 64-67 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
        "my usb uart          /dev/ttyMU    240 8 serial\n"
        "unknown              /dev/tty        4 1-63 console\n");
    // In these cases a device counts only when a driver line covers its major and minor. For the
    // ttyS driver the UART type must also be nonzero, while USB adapters, which have no type,
    // still count.
    const struct {
        unsigned major;
        unsigned minor;
        const char* uartType;
        bool terminal;
    } cases[] = {
        {4, 64, "4\n", true},       // a 16550A
        {4, 65, "0\n", false},      // reserved, no UART found
        {4, 68, "", false},          // past the serial driver's minors
        {188, 0, "", true},          // USB adapters carry no type
        {188, 511, "", true},
        {188, 512, "", false},
        {136, 7, "", true},          // a pseudo-terminal
        {240, 8, "", true},          // a driver name with blanks
        {240, 9, "", false},
        {5, 1, "", true},
        {1, 3, "", false},           // /dev/null
        {189, 0, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalInKernelLists(c.major, c.minor, drivers, QLatin1String(c.uartType)), c.terminal)
            << c.major << ":" << c.minor;
    }
    // With neither list there is nothing to match, so even a 16550A's numbers give false.
    EXPECT_FALSE(terminalInKernelLists(4, 64, QString(), QString()));
}

TEST_F(PortLookup, OpeningAPortThatIsNoTerminalFails)
{
    // No device path, or a path to nothing, is an invalid port; an existing file that is no
    // terminal is a bad comm.
    const struct {
        int port;
        int error;
    } cases[] = {
        {0, CommControl::comPortInvalid},
        {4, CommControl::comPortInvalid},
        {5, CommControl::comBadComm},
        {6, CommControl::comBadComm},
    };
    for (const auto& c : cases) {
        // A fresh control for each case, so no failed open carries over.
        CommControl control;
        control.setCommPort(c.port);
        EXPECT_EQ(control.setPortOpen(true).number, c.error) << "COM" << c.port;
        EXPECT_FALSE(control.portOpen());
    }
}

// --- opening and closing --------------------------------------------------------------------

TEST_F(SerialLink, APortHasOneHolderAtATime)
{
    open();
    // Opening twice on one control reports the port as already open and leaves it open.
    EXPECT_EQ(control.setPortOpen(true).number, CommControl::comPortAlreadyOpen);
    EXPECT_TRUE(control.portOpen());

    CommControl other;
    other.setCommPort(3);
    // A second control on the same COM number is refused while the first holds the port.
    EXPECT_EQ(other.setPortOpen(true).number, CommControl::comPortAlreadyOpen);

    EXPECT_FALSE(control.setPortOpen(false));
    EXPECT_FALSE(control.portOpen());
    // Once the first control closes, the other opens and its byte reaches the device: 0x42 is B.
    ASSERT_FALSE(other.setPortOpen(true));
    ASSERT_FALSE(other.output(0x42));
    ASSERT_TRUE(device.waitForReceived(1, kLongWaitMs));
    EXPECT_EQ(device.receivedBytes(), QByteArray("B"));
}

TEST_F(SerialLink, AClosedPortRefusesTransfers)
{
    control.setCommPort(3);
    // Without opening, output reports no open port, the other calls answer empty, and the wait
    // ends Closed.
    EXPECT_EQ(control.output(0x01).number, CommControl::comNoOpen);
    EXPECT_FALSE(control.writeByte(0x01));
    EXPECT_EQ(control.input(), std::nullopt);
    EXPECT_EQ(control.inBufferCount(), 0);
    EXPECT_EQ(control.waitForInput(kLongWaitMs), ByteStream::WaitEnd::Closed);
    // Closing a port that is not open is not an error.
    EXPECT_FALSE(control.setPortOpen(false));
}

TEST_F(SerialLink, ReopenedPortStillCarriesBytes)
{
    open();
    ASSERT_FALSE(control.setPortOpen(false));
    // Close, then reopen on the same control, then check both directions.
    ASSERT_FALSE(control.setPortOpen(true));
    ASSERT_FALSE(control.output(0x11));
    ASSERT_TRUE(device.waitForReceived(1, kLongWaitMs));
    device.sendByte(0x22);
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    EXPECT_EQ(control.input(), 0x22);
}

// --- bytes on the line ----------------------------------------------------------------------

TEST_F(SerialLink, EveryByteValueCrossesUnchangedOneAtATime)
{
    open();
    // The 256 values in order, to compare with what the device collected.
    QByteArray everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue.append(static_cast<char>(value));

    for (int value = 0; value < 256; ++value) {
        ASSERT_FALSE(control.output(static_cast<quint8>(value))) << value;
        // Waiting for the running count, value + 1 bytes, makes each byte cross alone before the
        // next is sent.
        ASSERT_TRUE(device.waitForReceived(static_cast<std::size_t>(value) + 1, kLongWaitMs)) << value;
    }
    EXPECT_EQ(device.receivedBytes(), everyValue);

    for (int value = 0; value < 256; ++value) {
        device.sendByte(static_cast<quint8>(value));
        ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready) << value;
        EXPECT_EQ(control.inBufferCount(), 1) << value;
        // Exactly one byte is buffered; reading it empties the buffer, so the next read gives
        // nothing.
        EXPECT_EQ(control.input(), static_cast<quint8>(value));
        EXPECT_EQ(control.input(), std::nullopt);
    }
}

TEST_F(SerialLink, ClearingTheInputDropsWaitingBytes)
{
    open();
    device.sendBytes("abc");
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    control.clearInBuffer();
    EXPECT_EQ(control.inBufferCount(), 0);
    EXPECT_EQ(control.input(), std::nullopt);
    // Only bytes sent after the clear, here d, are read.
    device.sendByte('d');
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    EXPECT_EQ(control.input(), quint8 {'d'});
}

TEST_F(SerialLink, DeviceSeesThePausesBetweenBytes)
{
    open();
    device.sendByte(0x5A);
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    // Reading the byte marks the start of the pause; the 50 ms sleep before output must show as a
    // 50 ms gap between the device's last sent and first received timestamps.
    control.input();
    QThread::msleep(50);
    ASSERT_FALSE(control.output(0xAA));
    ASSERT_TRUE(device.waitForReceived(1, kLongWaitMs));
    EXPECT_GE(device.received().front().atMs - device.sent().back().atMs, 50);
}

// --- waiting --------------------------------------------------------------------------------

TEST_F(SerialLink, WaitEndsWithNothingWhenTheTimeIsUp)
{
    open();
    // With nothing sent, a 30 ms wait ends TimedOut and leaves the buffer empty.
    EXPECT_EQ(control.waitForInput(30), ByteStream::WaitEnd::TimedOut);
    EXPECT_EQ(control.inBufferCount(), 0);
}

TEST_F(SerialLink, WaitEndsAsSoonAsAByteArrives)
{
    open();
    // The byte comes 20 ms later; the wait must end then rather than run its full time.
    device.sendLater(QByteArray(1, '\x7E'), 20);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(control.waitForInput(kLongWaitMs), Ready);
    EXPECT_LT(clock.elapsed(), kLongWaitMs);
    EXPECT_EQ(control.input(), 0x7E);
}

TEST_F(SerialLink, WaitEndsEmptyWhenCancelledOrClosed)
{
    open();
    // Each interruption runs 20 ms into a long wait and must end it with its own result; the
    // second also closes the port, which is checked after the loop.
    const std::pair<std::function<void()>, ByteStream::WaitEnd> interruptions[] = {
        {[this] { control.cancelWait(); }, ByteStream::WaitEnd::Cancelled},
        {[this] { control.setPortOpen(false); }, ByteStream::WaitEnd::Closed},
    };
    for (const auto& [interrupt, end] : interruptions) {
        // The timer runs on this thread, so the test relies on waitForInput handling events while
        // it waits.
        QTimer::singleShot(20, &control, interrupt);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(control.waitForInput(kLongWaitMs), end);
        EXPECT_LT(clock.elapsed(), kLongWaitMs);
    }
    EXPECT_FALSE(control.portOpen());
}

TEST_F(SerialLink, DeviceThatGoesAwayClosesThePort)
{
    // Held on the heap so the timer can destroy the device while the port waits on it.
    auto leaving = std::make_unique<PtyDevice>();
    ASSERT_TRUE(leaving->linkAsComPort(8));
    control.setCommPort(8);
    ASSERT_FALSE(control.setPortOpen(true));
    // Destroying the device removes the far end of the line; the wait must end Closed and the port
    // must be closed.
    QTimer::singleShot(20, &control, [&leaving] { leaving.reset(); });
    EXPECT_EQ(control.waitForInput(kLongWaitMs), ByteStream::WaitEnd::Closed);
    EXPECT_FALSE(control.portOpen());
}

// Whether this process still holds a line whose device has gone: the kernel then shows the line
// deleted from /dev.
bool holdsGoneLine(const QString& line)
{
    // Each entry in /proc/self/fd is a link, and for a removed file its target ends in "
    // (deleted)".
    const QByteArray gone = QFile::encodeName(line) + " (deleted)";
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        std::array<char, 256> target {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + entry);
        // readlink writes no terminating NUL, so the target is built from the returned size; a
        // target of 256 bytes or more is cut off and then cannot match.
        const ssize_t size = ::readlink(link.constData(), target.data(), target.size());
        if (size > 0 && QByteArray(target.data(), size) == gone)
            return true;
    }
    return false;
}

// Tests run side by side, each with its own devices. A port that is slow to close can leave its lock
// file for a while after its side of the line is closed; a device made meanwhile, in any process, must
// not get that line, or its port finds the line locked.
TEST_F(SerialLink, ALineWhoseDeviceWentAwayIsHandedOutAgainOnlyOnceNoPortLocksIt)
{
    auto leaving = std::make_unique<PtyDevice>();
    const QString line = leaving->slavePath();
    ASSERT_TRUE(leaving->linkAsComPort(8));
    control.setCommPort(8);
    ASSERT_FALSE(control.setPortOpen(true));
    QString lockFile;
    // Whichever candidate lock path exists after opening is the port's lock.
    for (const QString& file : serialLockFiles(line)) {
        if (QFile::exists(file))
            lockFile = file;
    }
    ASSERT_FALSE(lockFile.isEmpty()) << "no lock file of " << line.toStdString();

    // Dropping the device ends the wait as Closed, and closing the port removes its lock.
    leaving.reset();
    ASSERT_EQ(control.waitForInput(kLongWaitMs), ByteStream::WaitEnd::Closed);
    ASSERT_FALSE(QFile::exists(lockFile));
    // As a slow close leaves it: the port's side of the line closed, its lock file still there.
    QLockFile slowClose(lockFile);
    // The lock is taken again at once to recreate a slow close: the line gone, its lock present.
    ASSERT_TRUE(slowClose.tryLock(0));
    // While the lock stands, this process keeps the gone line open, and a temporary new device
    // must get some other line.
    EXPECT_TRUE(holdsGoneLine(line));
    EXPECT_NE(PtyDevice().slavePath(), line);

    slowClose.unlock();
    // Once the lock is released, making a device lets the held line go.
    const PtyDevice next;
    EXPECT_FALSE(holdsGoneLine(line));
}

// --- receive event --------------------------------------------------------------------------

TEST_F(SerialLink, ReceiveEventComesOncePerByteReadInTheHandler)
{
    open();
    // At threshold 1, each received byte raises onComm with comEvReceive.
    control.setRThreshold(1);
    std::vector<int> events;
    QByteArray read;
    QEventLoop allRead;
    // The handler reads one byte per event and stops the loop at three; the single-shot timer ends
    // it after kLongWaitMs otherwise.
    QObject::connect(&control, &CommControl::onComm, &control, [&](int commEvent) {
        events.push_back(commEvent);
        if (const auto byte = control.input())
            read.append(static_cast<char>(*byte));
        if (read.size() == 3)
            allRead.quit();
    });
    device.sendBytes("xyz");
    QTimer::singleShot(kLongWaitMs, &allRead, &QEventLoop::quit);
    allRead.exec();
    EXPECT_EQ(read, QByteArray("xyz"));
    // One event per byte read, and no other event kind.
    EXPECT_EQ(events, (std::vector<int> {CommControl::comEvReceive, CommControl::comEvReceive,
                                         CommControl::comEvReceive}));
}

TEST_F(SerialLink, ReceiveEventIsOffBelowThresholdOneAndNeverRepeatsForAnIdleHandler)
{
    open();
    int events = 0;
    // Counts events without reading, so the handler takes no byte out.
    QObject::connect(&control, &CommControl::onComm, &control, [&events](int) { ++events; });

    device.sendByte(0x01);
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    // No event at the threshold the control starts with.
    EXPECT_EQ(events, 0);
    control.clearInBuffer();

    control.setRThreshold(1);
    device.sendByte(0x02);
    ASSERT_EQ(control.waitForInput(kLongWaitMs), Ready);
    // Exactly one event for the byte, although the handler never read it.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(control.input(), 0x02);
}

}  // namespace
