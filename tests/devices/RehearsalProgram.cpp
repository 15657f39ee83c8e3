#include "tests/devices/RehearsalProgram.h"

#include "tests/devices/PtyDevice.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace Rehearsal {

namespace {

// A signal handler may only write(); the event loop reads the pipe and quits.
int stopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &stop, 1);
}

}  // namespace

void say(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

QCommandLineOption comOption(int defaultPort)
{
    return QCommandLineOption(QStringLiteral("com"),
                              QStringLiteral("COM port number to serve (default %1).").arg(defaultPort),
                              QStringLiteral("n"), QString::number(defaultPort));
}

int comPort(const QCommandLineParser& options, const QCommandLineOption& com)
{
    bool valid = false;
    const int port = options.value(com).toInt(&valid);
    return valid && port >= 1 && port <= 32767 ? port : 0;
}

int serveUntilStopped(PtyDevice& device, int port, const QString& who,
                      const std::function<bool(const QString& link)>& announce,
                      const std::function<QString()>& summary)
{
    const QString link = testDataFolder() + QStringLiteral("/ports/COM") + QString::number(port);
    if (!device.linkAsComPort(port)) {
        say(QStringLiteral("Could not create the link %1.").arg(link));
        return 1;
    }
    // The link must not outlive the device: the terminal behind it may go to someone else.
    if (!announce(link) || ::pipe(stopPipe) != 0) {
        QFile::remove(link);
        return 1;
    }
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    const int result = QCoreApplication::exec();
    QFile::remove(link);
    QString farewell = QStringLiteral("%1 stopped; %2 removed.").arg(who, link);
    if (summary)
        farewell += QLatin1Char(' ') + summary();
    say(farewell);
    return result;
}

}  // namespace Rehearsal
