// A PIC24 device in its serial bootloader on a pseudo-terminal, for rehearsing a firmware update
// without hardware:
//   pic24_bootloader --com 4 --device-id 1037
// links ports/COM4 of the data folder to it; in the bootloader window pick COM4 with a right click
// on the port panel and press Connect. The device serves until Ctrl+C.
#include "tests/devices/Pic24Bootloader.h"
#include "tests/devices/RehearsalProgram.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using Rehearsal::say;

namespace {

const char* commandName(quint8 command)
{
    static const char* const names[] = {"version or run", "read flash", "write flash", "erase flash", "read EEDATA",
                                        "write EEDATA",   "read config", "write config", "verify ok"};
    return command < std::size(names) ? names[command] : "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated PIC24 serial bootloader on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(4);
    const QCommandLineOption deviceId(QStringLiteral("device-id"),
                                      QStringLiteral("Device ID in decimal (default 1037, PIC24FJ128GA010 in P24qp.ini)."),
                                      QStringLiteral("id"), QStringLiteral("1037"));
    const QCommandLineOption eraseBlock(QStringLiteral("erase-block"),
                                        QStringLiteral("Device addresses per erase block (default 1024)."),
                                        QStringLiteral("n"), QStringLiteral("1024"));
    const QCommandLineOption mismatch(QStringLiteral("mismatch"),
                                      QStringLiteral("Hex device address whose read-back differs (repeatable)."),
                                      QStringLiteral("address"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    options.addOptions({com, deviceId, eraseBlock, mismatch, silent});
    options.process(app);

    bool idValid = false;
    bool blockValid = false;
    const int port = Rehearsal::comPort(options, com);
    const uint id = options.value(deviceId).toUInt(&idValid);
    const uint block = options.value(eraseBlock).toUInt(&blockValid);
    if (port == 0 || !idValid || !blockValid || id > 0xFFFF || block == 0) {
        say(QStringLiteral("--com must be 1-32767, --device-id 0-65535 and --erase-block above 0."));
        return 2;
    }

    Pic24Bootloader device(static_cast<std::uint16_t>(id), 1, 0, block);
    for (const QString& address : options.values(mismatch))
        device.spoilReadBack(address.toUInt(nullptr, 16));
    device.setSilent(options.isSet(silent));

    QObject::connect(&device, &Pic24Bootloader::packetReceived, [&device](quint8 command) {
        if (command != 0x01 && command != 0x02 && command != 0x04 && command != 0x05)
            say(QStringLiteral("%1 packet.").arg(QLatin1String(commandName(command))));
        if (device.running())
            say(QStringLiteral("Application started; the bootloader is silent now."));
    });

    const auto programmed = [&device] {
        return QStringLiteral("%1 instructions programmed.").arg(device.programmedAddresses().size());
    };
    return Rehearsal::serveUntilStopped(
        device, port, QStringLiteral("Device"),
        [&](const QString& link) {
            say(QStringLiteral("PIC24 bootloader, device ID %1, serves COM%2 (%3 -> %4).")
                    .arg(id)
                    .arg(port)
                    .arg(link, device.slavePath()));
            say(QStringLiteral("In Brisquale open Tools > Firmware Update - Type B, choose COM%1 with a right click "
                               "on the port panel, then Connect. Ctrl+C ends the device.")
                    .arg(port));
            return true;
        },
        programmed);
}
