// A sound recorder on a pseudo-terminal, for rehearsing a recording without the hardware:
//   sound_recorder --com 9 --mode stand-alone
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port, open
// Tools > Sound Recorder, choose the same recorder mode and Record or Test. Ctrl+C ends it.
#include "tests/devices/SoundRecorderDevice.h"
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
    options.setApplicationDescription(QStringLiteral("Simulated sound recorder on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("COM port number to serve (default 9)."),
                                 QStringLiteral("n"), QStringLiteral("9"));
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

    bool portValid = false;
    const int port = options.value(com).toInt(&portValid);
    const QString modeName = options.value(mode);
    if (!portValid || port < 1 || port > 32767
        || (modeName != QLatin1String("stand-alone") && modeName != QLatin1String("in-product"))) {
        say(QStringLiteral("--com must be 1-32767 and --mode stand-alone or in-product."));
        return 2;
    }

    SoundRecorderDevice recorder(modeName == QLatin1String("in-product") ? SoundRecorderDevice::Mode::InProduct
                                                                         : SoundRecorderDevice::Mode::StandAlone);
    recorder.setEraseTime(options.value(eraseTime).toInt());
    recorder.setLinePaced(options.isSet(paced));
    for (const QString& step : options.values(leaveOut))
        recorder.leaveOutAcknowledgement(step.toInt());

    const QString link = testDataFolder() + QStringLiteral("/ports/COM") + QString::number(port);
    if (!recorder.linkAsComPort(port)) {
        say(QStringLiteral("Could not create the link %1.").arg(link));
        return 1;
    }
    say(QStringLiteral("Sound recorder (%1, %2 bit/s) serves COM%3 (%4 -> %5).")
            .arg(modeName)
            .arg(recorder.bitRate())
            .arg(port)
            .arg(link, recorder.slavePath()));
    say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, open Tools > Sound Recorder, "
                       "choose \"%2\" and Record or Test. Ctrl+C ends the recorder.")
            .arg(port)
            .arg(modeName == QLatin1String("in-product") ? QStringLiteral("In Product") : QStringLiteral("Stand Alone")));

    QObject::connect(&recorder, &SoundRecorderDevice::soundTested,
                     [](int index) { say(QStringLiteral("Playing sound %1.").arg(index)); });
    QObject::connect(&recorder, &SoundRecorderDevice::recordingEnded, [&recorder] {
        say(QStringLiteral("Recording ended: %1 pages stored, %2 CRC failures.")
                .arg(recorder.storedPages())
                .arg(recorder.crcFailures()));
    });

    if (::pipe(stopPipe) != 0)
        return 1;
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    const int result = QCoreApplication::exec();
    QFile::remove(link);
    say(QStringLiteral("Recorder stopped; %1 removed.").arg(link));
    return result;
}
