// A score base station on a pseudo-terminal, for rehearsing a download without hardware:
//   base_station --com 9 --records 12
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port and
// choose Get Score Data. The station serves any number of downloads until Ctrl+C.
#include "tests/devices/BaseStation.h"
#include "tests/devices/RehearsalProgram.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using Rehearsal::say;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated score base station on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(9);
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

    bool countValid = false;
    const int port = Rehearsal::comPort(options, com);
    const int recordCount = options.value(records).toInt(&countValid);
    if (port == 0 || !countValid || recordCount < 0 || recordCount > 224) {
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

    QObject::connect(&station, &BaseStation::requestReceived, [] { say(QStringLiteral("Request received.")); });
    QObject::connect(&station, &BaseStation::answerReceived, [&station](quint8 answer) {
        say(QStringLiteral("Record %1 answered %2h.")
                .arg(station.answers().size())
                .arg(QString::number(answer, 16).rightJustified(2, QLatin1Char('0')).toUpper()));
    });
    QObject::connect(&station, &BaseStation::downloadOver,
                     [] { say(QStringLiteral("Download over; waiting for the next request.")); });

    return Rehearsal::serveUntilStopped(station, port, QStringLiteral("Station"), [&](const QString& link) {
        say(QStringLiteral("Base station with %1 records serves COM%2 (%3 -> %4).")
                .arg(recordCount)
                .arg(port)
                .arg(link, station.slavePath()));
        say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, then Get Score Data. "
                           "Ctrl+C ends the station.")
                .arg(port));
        return true;
    });
}
