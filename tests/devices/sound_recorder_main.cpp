// A sound recorder on a pseudo-terminal, for rehearsing a recording without the hardware:
//   sound_recorder --com 9 --mode stand-alone
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port, open
// Tools > Sound Recorder, choose the same recorder mode and Record or Test. Ctrl+C ends it.
#include "tests/devices/RehearsalProgram.h"
#include "tests/devices/SoundRecorderDevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using Rehearsal::say;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated sound recorder on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(9);
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("stand-alone (115200 bit/s, default) or in-product (19200 bit/s)."),
                                  QStringLiteral("mode"), QStringLiteral("stand-alone"));
    const QCommandLineOption eraseTime(QStringLiteral("erase-ms"),
                                       QStringLiteral("Milliseconds the erase takes (default 2000)."),
                                       QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption leaveOut(QStringLiteral("leave-out"),
                                      QStringLiteral("Do not send the k-th acknowledgement (from 1); may be repeated."),
                                      QStringLiteral("k"));
    const QCommandLineOption paced(QStringLiteral("paced"),
                                   QStringLiteral("Answer no sooner than a real line of the mode's speed would."));
    options.addOptions({com, mode, eraseTime, leaveOut, paced});
    options.process(app);

    const int port = Rehearsal::comPort(options, com);
    const QString modeName = options.value(mode);
    if (port == 0 || (modeName != QLatin1String("stand-alone") && modeName != QLatin1String("in-product"))) {
        say(QStringLiteral("--com must be 1-32767 and --mode stand-alone or in-product."));
        return 2;
    }

    SoundRecorderDevice recorder(modeName == QLatin1String("in-product") ? SoundRecorderDevice::Mode::InProduct
                                                                         : SoundRecorderDevice::Mode::StandAlone);
    recorder.setEraseTime(options.value(eraseTime).toInt());
    recorder.setLinePaced(options.isSet(paced));
    for (const QString& step : options.values(leaveOut))
        recorder.leaveOutAcknowledgement(step.toInt());

    QObject::connect(&recorder, &SoundRecorderDevice::soundTested,
                     [](int index) { say(QStringLiteral("Playing sound %1.").arg(index)); });
    QObject::connect(&recorder, &SoundRecorderDevice::recordingEnded, [&recorder] {
        say(QStringLiteral("Recording ended: %1 pages stored, %2 CRC failures.")
                .arg(recorder.storedPages())
                .arg(recorder.crcFailures()));
    });

    return Rehearsal::serveUntilStopped(recorder, port, QStringLiteral("Recorder"), [&](const QString& link) {
        say(QStringLiteral("Sound recorder (%1, %2 bit/s) serves COM%3 (%4 -> %5).")
                .arg(modeName)
                .arg(recorder.bitRate())
                .arg(port)
                .arg(link, recorder.slavePath()));
        say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, open Tools > Sound Recorder, "
                           "choose \"%2\" and Record or Test. Ctrl+C ends the recorder.")
                .arg(port)
                .arg(modeName == QLatin1String("in-product") ? QStringLiteral("In Product") : QStringLiteral("Stand Alone")));
        return true;
    });
}
