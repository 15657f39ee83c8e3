// Guns behind a radio module on a pseudo-terminal, for rehearsing Remote Management without guns:
//   gun_fleet --com 9 --guns 6
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port and
// choose Tools > Remote Manage. The fleet answers until Ctrl+C.
#include "tests/devices/GunFleet.h"
#include "tests/devices/RehearsalProgram.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using Rehearsal::say;

namespace {

// Players spread over the three teams: Red 0, Blue 0, Yellow 0, Red 1, ...
quint8 codeOfGun(int index)
{
    return static_cast<quint8>(32 + (index % 3) * 32 + index / 3);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated guns behind an XBee radio module on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(9);
    const QCommandLineOption gunCount(QStringLiteral("guns"), QStringLiteral("Number of guns, 0-96 (default 6)."),
                                      QStringLiteral("n"), QStringLiteral("6"));
    const QCommandLineOption recordSize(QStringLiteral("record-size"),
                                        QStringLiteral("Bytes in each gun's score record, 55-270 (default 150)."),
                                        QStringLiteral("n"), QStringLiteral("150"));
    const QCommandLineOption neverClears(QStringLiteral("never-clears"),
                                         QStringLiteral("Gun k (from 1) never answers its clear request."),
                                         QStringLiteral("k"), QStringLiteral("0"));
    const QCommandLineOption lostReplies(QStringLiteral("lost-replies"),
                                         QStringLiteral("Every gun loses its first n score replies."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Status frames, broken frames and junk bytes before every reply."));
    const QCommandLineOption keepRecords(QStringLiteral("keep-records"),
                                         QStringLiteral("Guns keep their records when cleared, for downloading again."));
    const QCommandLineOption lineRate(QStringLiteral("line-rate"),
                                      QStringLiteral("Answer when a 57600 bit/s line would have carried the bytes."));
    options.addOptions({com, gunCount, recordSize, neverClears, lostReplies, noise, keepRecords, lineRate});
    options.process(app);

    bool countValid = false;
    bool sizeValid = false;
    const int port = Rehearsal::comPort(options, com);
    const int guns = options.value(gunCount).toInt(&countValid);
    const int size = options.value(recordSize).toInt(&sizeValid);
    if (port == 0 || !countValid || !sizeValid || guns < 0 || guns > 96 || size < 55
        || size > 270) {
        say(QStringLiteral("--com must be 1-32767, --guns 0-96 and --record-size 55-270."));
        return 2;
    }

    GunFleetDevice device;
    device.setLineRate(options.isSet(lineRate));
    device.fleet.txStatusBeforeReplies = options.isSet(noise);
    device.fleet.noiseBeforeReplies = options.isSet(noise);
    for (int index = 0; index < guns; ++index) {
        SimulatedGun gun;
        gun.code = codeOfGun(index);
        gun.address = 0x0013A20040000000ULL + static_cast<quint64>(index + 1);
        gun.battery = static_cast<quint8>(100 - index % 60);
        gun.weapon = static_cast<quint8>(index % 18);
        gun.record = gunScoreRecord(gun.code, size);
        gun.answersClear = index + 1 != options.value(neverClears).toInt();
        gun.lostReplies = options.value(lostReplies).toInt();
        gun.keepsRecordWhenCleared = options.isSet(keepRecords);
        device.fleet.guns.push_back(gun);
    }

    return Rehearsal::serveUntilStopped(device, port, QStringLiteral("Fleet"), [&](const QString& link) {
        say(QStringLiteral("Radio module with %1 guns serves COM%2 (%3 -> %4).")
                .arg(guns)
                .arg(port)
                .arg(link, device.slavePath()));
        say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, then Tools > Remote Manage. "
                           "Ctrl+C ends the fleet.")
                .arg(port));
        return true;
    });
}
