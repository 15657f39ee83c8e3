// A score base station on a pseudo-terminal, for rehearsing a download without hardware:
//   base_station --com 9 --records 12
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port and
// choose Get Score Data. The station serves any number of downloads until Ctrl+C.
#include "tests/devices/BaseStation.h"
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
    options.setApplicationDescription(QStringLiteral("Simulated score base station on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("COM port number to serve (default 9)."),
                                 QStringLiteral("n"), QStringLiteral("9"));
    const QCommandLineOption records(QStringLiteral("records"),
                                     QStringLiteral("Number of score records, 0-224 (default 12)."),
                                     QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption wrongCheck(QStringLiteral("wrong-check"),
                                        QStringLiteral("Send record k (from 1) with a wrong check byte."),
                                        QStringLiteral("k"), QStringLiteral("0"));
    const QCommandLineOption byteDelay(QStringLiteral("byte-delay"),
                                       QStringLiteral("Milliseconds between bytes sent (default 0)."),
                                       QStringLiteral("ms"), QStringLiteral("0"));
    options.addOptions({com, records, wrongCheck, byteDelay});
    options.process(app);

    bool portValid = false;
    bool countValid = false;
    const int port = options.value(com).toInt(&portValid);
    const int recordCount = options.value(records).toInt(&countValid);
    if (!portValid || !countValid || port < 1 || port > 32767 || recordCount < 0 || recordCount > 224) {
        say(QStringLiteral("--com must be 1-32767 and --records 0-224."));
        return 2;
    }

    BaseStation station;
    const int wrongRecord = options.value(wrongCheck).toInt();
    for (int index = 0; index < recordCount; ++index) {
        station.addRecord(demonstrationRecord(index), index + 1 == wrongRecord ? BaseStation::Sending::WrongCheckByte
                                                                               : BaseStation::Sending::Whole);
    }
    station.setByteDelay(options.value(byteDelay).toInt());

    const QString link = testDataFolder() + QStringLiteral("/ports/COM") + QString::number(port);
    if (!station.linkAsComPort(port)) {
        say(QStringLiteral("Could not create the link %1.").arg(link));
        return 1;
    }
    say(QStringLiteral("Base station with %1 records serves COM%2 (%3 -> %4).")
            .arg(recordCount)
            .arg(port)
            .arg(link, station.slavePath()));
    say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, then Get Score Data. "
                       "Ctrl+C ends the station.")
            .arg(port));

    QObject::connect(&station, &BaseStation::requestReceived, [] { say(QStringLiteral("Request received.")); });
    QObject::connect(&station, &BaseStation::answerReceived, [&station](quint8 answer) {
        say(QStringLiteral("Record %1 answered %2h.")
                .arg(station.answers().size())
                .arg(QString::number(answer, 16).rightJustified(2, QLatin1Char('0')).toUpper()));
    });
    QObject::connect(&station, &BaseStation::downloadOver,
                     [] { say(QStringLiteral("Download over; waiting for the next request.")); });

    // The link must not outlive the station: the terminal behind it may go to someone else.
    if (::pipe(stopPipe) != 0)
        return 1;
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    const int result = QCoreApplication::exec();
    QFile::remove(link);
    say(QStringLiteral("Station stopped; %1 removed.").arg(link));
    return result;
}
