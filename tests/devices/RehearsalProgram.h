#pragma once

#include <QCommandLineOption>
#include <QString>

#include <functional>

class PtyDevice;
class QCommandLineParser;

// What the rehearsal programs (the *_main.cpp beside this file) share: a simulated device served on
// a COM port of the data folder until Ctrl+C or SIGTERM.
namespace Rehearsal {

// One line on standard output, at once, so a script reading it sees it while the device runs.
void say(const QString& text);

// The --com option, serving `defaultPort` when it is not given.
QCommandLineOption comOption(int defaultPort);
// The port --com names, or 0 when it is not a number 1-32767.
int comPort(const QCommandLineParser& options, const QCommandLineOption& com);

// Links `device` as COM<port>, lets `announce` tell the user about the link (false ends the run
// with 1), serves until SIGINT or SIGTERM, then removes the link and says
// "<who> stopped; <link> removed." followed by what `summary` adds. Returns the exit code.
int serveUntilStopped(PtyDevice& device, int port, const QString& who,
                      const std::function<bool(const QString& link)>& announce,
                      const std::function<QString()>& summary = {});

}  // namespace Rehearsal
