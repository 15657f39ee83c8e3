#include "tests/devices/PtyDevice.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>
#include <vector>

QStringList serialLockFiles(const QString& line)
{
    // Qt names the file after the line's path below /dev, its slashes made underscores.
    QString name = line;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name = QStringLiteral("/LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList files;
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                                  QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                                  QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"), QDir::tempPath()})
        files << folder + name;
    return files;
}

namespace {

// Lines whose device has gone while a port still locked them, each held by one descriptor of its
// terminal side. The kernel hands a line's number out again once every side of the line is closed: a
// device made meanwhile, in this process or in another test's, would get the number and its port
// would find the line locked. The lines left at the end close with the process.
struct KeptLine {
    int descriptor;
    QString path;
};
std::mutex keptLinesGuard;
std::vector<KeptLine> keptLines;

bool lineLocked(const QString& line)
{
    const QStringList files = serialLockFiles(line);
    return std::any_of(files.begin(), files.end(), [](const QString& file) { return QFile::exists(file); });
}

// Lets go of the kept lines that no port locks any more.
void releaseUnlockedLines()
{
    const std::lock_guard lock(keptLinesGuard);
    std::erase_if(keptLines, [](const KeptLine& line) {
        if (lineLocked(line.path))
            return false;
        ::close(line.descriptor);
        return true;
    });
}

}  // namespace

PtyDevice::PtyDevice(QObject* parent)
    : QObject(parent)
{
    releaseUnlockedLines();
    if (::openpty(&masterFd_, &slaveFd_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    ::fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);

    // Raw from the start: bytes sent before the program sets up the line pass unchanged.
    termios line {};
    ::tcgetattr(slaveFd_, &line);
    ::cfmakeraw(&line);
    ::tcsetattr(slaveFd_, TCSANOW, &line);

    std::array<char, 128> name {};
    if (::ptsname_r(masterFd_, name.data(), name.size()) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    slavePath_ = QFile::decodeName(name.data());

    readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyDevice::readFromProgram);
    writeNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyDevice::writeToProgram);
    clock_.start();
}

PtyDevice::~PtyDevice()
{
    delete readNotifier_;
    delete writeNotifier_;
    delete opensNotifier_;
    if (opensFd_ >= 0)
        ::close(opensFd_);
    ::close(masterFd_);  // the program's side hangs up
    // A port that still has the line, or is slow to close it, locks it: keep the line's number until
    // its lock file is gone.
    if (lineLocked(slavePath_)) {
        const std::lock_guard lock(keptLinesGuard);
        keptLines.push_back({slaveFd_, slavePath_});
    } else {
        ::close(slaveFd_);
    }
}

bool PtyDevice::linkAsComPort(int port) const
{
    const QString folder = testDataFolder() + QStringLiteral("/ports");
    if (!QDir().mkpath(folder))
        return false;
    const QString link = folder + QStringLiteral("/COM") + QString::number(port);
    QFile::remove(link);
    return QFile::link(slavePath_, link);
}

void PtyDevice::sendByte(quint8 byte)
{
    sendBytes(QByteArray(1, static_cast<char>(byte)));
}

void PtyDevice::sendBytes(const QByteArray& bytes)
{
    pendingOutput_.append(bytes);
    writeToProgram();
}

void PtyDevice::sendLater(const QByteArray& bytes, int delayMs)
{
    if (delayMs <= 0) {
        sendBytes(bytes);
        return;
    }
    // A coarse timer could send the bytes early, and devices are tested at the edges of their waits.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, bytes] { sendBytes(bytes); });
}

QByteArray PtyDevice::receivedBytes() const
{
    QByteArray bytes;
    for (const TimedByte& byte : received_)
        bytes.append(static_cast<char>(byte.value));
    return bytes;
}

bool PtyDevice::waitForReceived(std::size_t count, int timeoutMs)
{
    if (received_.size() >= count)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &PtyDevice::byteReceived, &loop, [&] {
        if (received_.size() >= count)
            loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    return received_.size() >= count;
}

termios PtyDevice::lineSettings() const
{
    termios line {};
    ::tcgetattr(slaveFd_, &line);
    return line;
}

int PtyDevice::baudRate() const
{
    static constexpr std::array<std::pair<speed_t, int>, 12> speeds {{
        {B300, 300}, {B600, 600}, {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
        {B460800, 460800},
    }};
    const termios line = lineSettings();
    const speed_t speed = ::cfgetospeed(&line);
    for (const auto& [code, bitsPerSecond] : speeds) {
        if (code == speed)
            return bitsPerSecond;
    }
    return 0;
}

void PtyDevice::onByte(quint8)
{
}

void PtyDevice::watchLineOpens()
{
    if (opensFd_ >= 0)
        return;
    opensFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (opensFd_ < 0 || ::inotify_add_watch(opensFd_, QFile::encodeName(slavePath_).constData(), IN_OPEN) < 0)
        throw std::runtime_error("cannot watch the pseudo-terminal for opens");
    opensNotifier_ = new QSocketNotifier(opensFd_, QSocketNotifier::Read, this);
    connect(opensNotifier_, &QSocketNotifier::activated, this, &PtyDevice::takeLineOpens);
}

void PtyDevice::onLineOpened()
{
}

void PtyDevice::takeLineOpens()
{
    if (opensFd_ < 0)
        return;
    alignas(inotify_event) std::array<char, 1024> events {};
    for (;;) {
        const ssize_t count = ::read(opensFd_, events.data(), events.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                lineOpens_.push_back(elapsedMs());
                onLineOpened();
            }
        }
    }
}

void PtyDevice::readFromProgram()
{
    // The program opens the line before it writes, so an open not taken yet comes before these bytes.
    takeLineOpens();
    std::array<quint8, 256> buffer {};
    for (;;) {
        const ssize_t count = ::read(masterFd_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EIO) {
            // Nobody holds the other side for a moment; look again shortly instead of spinning.
            readNotifier_->setEnabled(false);
            QTimer::singleShot(10, this, [this] { readNotifier_->setEnabled(true); });
            return;
        }
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            const quint8 byte = buffer[static_cast<std::size_t>(i)];
            received_.push_back({byte, elapsedMs()});
            onByte(byte);
            emit byteReceived(byte);
        }
    }
}

void PtyDevice::writeToProgram()
{
    while (!pendingOutput_.isEmpty()) {
        const ssize_t count = ::write(masterFd_, pendingOutput_.constData(),
                                      static_cast<std::size_t>(pendingOutput_.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            if (errno != EAGAIN)
                pendingOutput_.clear();  // the line is gone; nothing will take these bytes
            break;
        }
        const qint64 now = elapsedMs();
        for (ssize_t i = 0; i < count; ++i)
            sent_.push_back({static_cast<quint8>(pendingOutput_.at(i)), now});
        pendingOutput_.remove(0, count);
    }
    // The program's side is full: write the rest when it has room.
    writeNotifier_->setEnabled(!pendingOutput_.isEmpty());
}
