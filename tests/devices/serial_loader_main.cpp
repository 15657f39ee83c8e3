// A device's serial loader on a pseudo-terminal, for rehearsing a firmware update without hardware:
//   serial_loader --com 9 --product krv2
// links ports/COM9 of the data folder to it. Press Enter to power the device up (it announces
// "BOOT"); the loader serves one transfer per power-up until Ctrl+C.
#include "tests/devices/RehearsalProgram.h"
#include "tests/devices/SerialLoaderDevice.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

using Rehearsal::say;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated serial loader of a field device on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(9);
    const QCommandLineOption product(QStringLiteral("product"),
                                     QStringLiteral("krv (takes .KRV records) or krv2 (takes .KRV2 pages; default)."),
                                     QStringLiteral("kind"), QStringLiteral("krv2"));
    const QCommandLineOption banner(QStringLiteral("banner"), QStringLiteral("Text sent before BOOT at power-up."),
                                    QStringLiteral("text"));
    const QCommandLineOption resendFrom(QStringLiteral("resend-from"),
                                        QStringLiteral("Answer \"c\" from packet k (from 0) on ..."),
                                        QStringLiteral("k"), QStringLiteral("-1"));
    const QCommandLineOption resends(QStringLiteral("resends"), QStringLiteral("... for this many packets."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption replyAt(QStringLiteral("reply-at"),
                                     QStringLiteral("Answer packet k with the letter of --reply."),
                                     QStringLiteral("k"), QStringLiteral("-1"));
    const QCommandLineOption reply(QStringLiteral("reply"), QStringLiteral("The letter for --reply-at (default e)."),
                                   QStringLiteral("letter"), QStringLiteral("e"));
    const QCommandLineOption silentAt(QStringLiteral("silent-at"),
                                      QStringLiteral("Answer nothing from packet k on."), QStringLiteral("k"),
                                      QStringLiteral("-1"));
    const QCommandLineOption flashOut(QStringLiteral("flash-out"),
                                      QStringLiteral("Write the flash to this file after each transfer."),
                                      QStringLiteral("file"));
    options.addOptions({com, product, banner, resendFrom, resends, replyAt, reply, silentAt, flashOut});
    options.process(app);

    const int port = Rehearsal::comPort(options, com);
    const QString kind = options.value(product);
    if (port == 0 || (kind != QLatin1String("krv") && kind != QLatin1String("krv2")) ||
        options.value(reply).size() != 1) {
        say(QStringLiteral("--com must be 1-32767, --product krv or krv2, --reply one letter."));
        return 2;
    }

    SerialLoaderDevice device(kind == QLatin1String("krv") ? SerialLoaderDevice::Product::RecordLoader
                                                           : SerialLoaderDevice::Product::PageLoader);
    if (options.value(resendFrom).toInt() >= 0)
        device.requestResends(options.value(resendFrom).toInt(), options.value(resends).toInt());
    if (options.value(replyAt).toInt() >= 0)
        device.replyInsteadAt(options.value(replyAt).toInt(), options.value(reply).at(0).toLatin1());
    if (options.value(silentAt).toInt() >= 0)
        device.fallSilentAt(options.value(silentAt).toInt());

    // Enter powers the device up.
    QSocketNotifier powerButton(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&powerButton, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            powerButton.setEnabled(false);
            return;
        }
        device.powerUp(options.value(banner).toLatin1());
        say(QStringLiteral("Powered up: BOOT announced."));
    });
    QObject::connect(&device, &SerialLoaderDevice::packetAnswered, [&](int packet, char answer) {
        if (answer != 'f' && answer != 'b')
            say(QStringLiteral("Packet %1 answered \"%2\".").arg(packet).arg(QLatin1Char(answer)));
    });
    QObject::connect(&device, &SerialLoaderDevice::transferComplete, [&] {
        say(QStringLiteral("Transfer complete: %1 packets, %2 failed their checksum, %3 records kept.")
                .arg(device.packetsReceived())
                .arg(device.checksumFailures())
                .arg(device.records().size()));
        if (options.isSet(flashOut) && writeWholeFile(options.value(flashOut), device.flash()))
            say(QStringLiteral("Flash written to %1.").arg(options.value(flashOut)));
    });

    return Rehearsal::serveUntilStopped(device, port, QStringLiteral("Loader"), [&](const QString& link) {
        say(QStringLiteral("Serial loader (%1) serves COM%2 (%3 -> %4).").arg(kind).arg(port).arg(link, device.slavePath()));
        say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, open Tools > Firmware Update, "
                           "choose a .%2 file and Download; then press Enter here to power the device up. "
                           "Ctrl+C ends the loader.")
                .arg(port)
                .arg(kind));
        return true;
    });
}
