// A utility box on a pseudo-terminal, for rehearsing Utility Box Configuration without a box:
//   utility_box --com 9 --answer accept
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port and
// press Send To Box. --answer reject answers 55h, --answer silent answers nothing. Ctrl+C ends it.
#include "tests/devices/UtilityBox.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &stop, 1);
}

void say(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated utility box on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("COM port number to serve (default 9)."),
                                 QStringLiteral("n"), QStringLiteral("9"));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("accept (AAh, the default), reject (55h) or silent."),
                                    QStringLiteral("how"), QStringLiteral("accept"));
    options.addOptions({com, answer});
    options.process(app);

    bool portValid = false;
    const int port = options.value(com).toInt(&portValid);
    const QString how = options.value(answer);
    if (!portValid || port < 1 || port > 32767
        || (how != u"accept" && how != u"reject" && how != u"silent")) {
        say(QStringLiteral("--com must be 1-32767 and --answer accept, reject or silent."));
        return 2;
    }

    UtilityBox box;
    box.setAnswer(how == u"accept" ? UtilityBox::Answer::Accept
                  : how == u"reject" ? UtilityBox::Answer::Reject
                                      : UtilityBox::Answer::Silent);
    const QString link = testDataFolder() + QStringLiteral("/ports/COM") + QString::number(port);
    if (!box.linkAsComPort(port)) {
        say(QStringLiteral("Could not create the link %1.").arg(link));
        return 1;
    }
    say(QStringLiteral("Utility box (answers: %1) serves COM%2 (%3 -> %4).").arg(how).arg(port).arg(link, box.slavePath()));
    say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, then Tools > Utility Box "
                       "Configuration > Send To Box. Ctrl+C ends the box.")
            .arg(port));
    QObject::connect(&box, &UtilityBox::messageReceived, [](const QByteArray& message) {
        say(QStringLiteral("Message received: %1").arg(QString::fromLatin1(message.toHex(' ').toUpper())));
    });

    if (::pipe(stopPipe) != 0)
        return 1;
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    const int result = QCoreApplication::exec();
    QFile::remove(link);
    say(QStringLiteral("Box stopped; %1 removed.").arg(link));
    return result;
}
