// A utility box on a pseudo-terminal, for rehearsing Utility Box Configuration without a box:
//   utility_box --com 9 --answer accept
// links ports/COM9 of the data folder to it; set port 9 in Settings > Communications Port and
// press Send To Box. --answer reject answers 55h, --answer silent answers nothing. Ctrl+C ends it.
#include "tests/devices/RehearsalProgram.h"
#include "tests/devices/UtilityBox.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using Rehearsal::say;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Simulated utility box on a pseudo-terminal."));
    options.addHelpOption();
    const QCommandLineOption com = Rehearsal::comOption(9);
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("accept (AAh, the default), reject (55h) or silent."),
                                    QStringLiteral("how"), QStringLiteral("accept"));
    options.addOptions({com, answer});
    options.process(app);

    const int port = Rehearsal::comPort(options, com);
    const QString how = options.value(answer);
    if (port == 0 || (how != u"accept" && how != u"reject" && how != u"silent")) {
        say(QStringLiteral("--com must be 1-32767 and --answer accept, reject or silent."));
        return 2;
    }

    UtilityBox box;
    box.setAnswer(how == u"accept" ? UtilityBox::Answer::Accept
                  : how == u"reject" ? UtilityBox::Answer::Reject
                                      : UtilityBox::Answer::Silent);
    QObject::connect(&box, &UtilityBox::messageReceived, [](const QByteArray& message) {
        say(QStringLiteral("Message received: %1").arg(QString::fromLatin1(message.toHex(' ').toUpper())));
    });

    return Rehearsal::serveUntilStopped(box, port, QStringLiteral("Box"), [&](const QString& link) {
        say(QStringLiteral("Utility box (answers: %1) serves COM%2 (%3 -> %4).").arg(how).arg(port).arg(link, box.slavePath()));
        say(QStringLiteral("In Brisquale set port %1 in Settings > Communications Port, then Tools > Utility Box "
                           "Configuration > Send To Box. Ctrl+C ends the box.")
                .arg(port));
        return true;
    });
}
