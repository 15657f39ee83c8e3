// A DS2480B 1-Wire adapter on a pseudo-terminal, with the adapter's own chip and memory buttons on
// its bus, for rehearsing iButton charging and the membership-button reader without hardware:
//   one_wire --com 8 --buttons 2 [--powered-by-port]
// links ports/COM8 of the data folder to it and makes it the default 1-Wire port (tmex.ini).
// --powered-by-port makes it an adapter fed by the port's lines, freshly powered at every open.
// Typing a button's number and Enter takes it off the reader or puts it back. Ctrl+C ends it.
#include "core/Checksum.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/devices/RehearsalProgram.h"
#include "tests/support/TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>
#include <vector>

using Rehearsal::say;

namespace {

QString codeOf(const OneWireRom& rom)
{
    QString code;
    for (auto byte = rom.rbegin(); byte != rom.rend(); ++byte)
        code += QStringLiteral("%1").arg(*byte, 2, 16, QLatin1Char('0')).toUpper();
    return code;
}

// A magazine's charge page: type 0, no charge, a correct CRC.
QByteArray emptyMagazinePage()
{
    QByteArray page(32, '\0');
    const auto* data = reinterpret_cast<const std::uint8_t*>(page.constData());
    page[31] = static_cast<char>(Crc8(std::span<const std::uint8_t>(data, 32), 31, 0));
    return page;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated DS2480B 1-Wire adapter with memory iButtons."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(8);
    const QCommandLineOption buttons(QStringLiteral("buttons"),
                                     QStringLiteral("Memory buttons on the reader, 0-8 (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption poweredByPort(QStringLiteral("powered-by-port"),
                                           QStringLiteral("Freshly powered at every open of the port."));
    options.addOptions({com, buttons, poweredByPort});
    options.process(app);

    bool countValid = false;
    const int port = Rehearsal::comPort(options, com);
    const int buttonCount = options.value(buttons).toInt(&countValid);
    if (port == 0 || !countValid || buttonCount < 0 || buttonCount > 8) {
        say(QStringLiteral("--com must be 1-32767 and --buttons 0-8."));
        return 2;
    }

    OneWireAdapter adapter;
    if (options.isSet(poweredByPort))
        adapter.powerFromPort();
    std::vector<MemoryButton*> onReader;
    for (int index = 1; index <= buttonCount; ++index) {
        MemoryButton& button = adapter.addButton(0x00A1B2C30000ULL + static_cast<quint64>(index));
        button.setMemory(0x20, emptyMagazinePage());
        onReader.push_back(&button);
    }

    QSocketNotifier keyboard(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&keyboard, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t count = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (count <= 0) {
            keyboard.setEnabled(false);
            return;
        }
        const int number = QString::fromLatin1(line, static_cast<int>(count)).trimmed().toInt();
        if (number < 1 || number > static_cast<int>(onReader.size())) {
            say(QStringLiteral("No button %1.").arg(number));
            return;
        }
        MemoryButton& button = *onReader[static_cast<std::size_t>(number - 1)];
        button.setOnBus(!button.onBus());
        const QByteArray page = button.memory(0x20, 2);
        say(QStringLiteral("Button %1 %2 (type %3, charge %4).")
                .arg(number)
                .arg(button.onBus() ? QStringLiteral("put on the reader") : QStringLiteral("taken off"))
                .arg(static_cast<int>(page.at(0)))
                .arg(static_cast<int>(page.at(1))));
    });

    return Rehearsal::serveUntilStopped(adapter, port, QStringLiteral("Adapter"), [&](const QString& link) {
        QDir().mkpath(testDataFolder());
        QFile settings(Tmex::settingsFilePath());
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || settings.write(QStringLiteral("[DefaultPort]\nPortNum=%1\nPortType=5\n").arg(port).toLatin1()) < 0) {
            say(QStringLiteral("Could not write %1.").arg(Tmex::settingsFilePath()));
            return false;
        }
        settings.close();
        say(QStringLiteral("1-Wire adapter serves COM%1 (%2 -> %3); %4 names it the default 1-Wire port.")
                .arg(port)
                .arg(link, adapter.slavePath(), Tmex::settingsFilePath()));
        say(QStringLiteral("Adapter chip %1").arg(codeOf(adapter.idChip().rom())));
        for (std::size_t index = 0; index < onReader.size(); ++index)
            say(QStringLiteral("Button %1: %2 (an empty magazine)").arg(index + 1).arg(codeOf(onReader[index]->rom())));
        say(QStringLiteral("Type a button's number and Enter to take it off the reader or put it back. "
                           "Ctrl+C ends the adapter."));
        return true;
    });
}
