#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// Who made a save's notes or holds the turn of the sets: each carries an id of eight random
// letters and digits and, where this system tells them, the owner tag of the process that made it:
// "<machine>-<boot>-<process-id namespace>-<process id>-<start time>". The machine is a hash of
// the machine id and the host name, the boot a hash of the kernel's boot id, which no boot of any
// other machine shares.
namespace AtomicFile {

struct ProcessPlace {
    QString machine;
    QString boot;
    QString space;
};

// Where this process runs; nothing when this system does not tell it.
const std::optional<ProcessPlace>& thisPlace();
// The start time of a process in clock ticks after the boot, as /proc tells it.
std::optional<qulonglong> startTimeOf(pid_t pid);
// The owner tag of a process at a place.
QString ownerTag(const ProcessPlace& place, pid_t pid, qulonglong startTime);

// The first 16 hexadecimal digits of the text's SHA-256: names that tell texts apart.
QString shortHash(const QByteArray& text);

// A new id of this process.
QString newOwnedId();
// How long an id can be, owner tag and all: a file longer than that holds no id.
constexpr qsizetype kLongestId = 8 + 1 + 16 + 1 + 16 + 1 + 20 + 1 + 10 + 1 + 20;
// Whether `text` is an id, with or without an owner tag.
bool isOwnedId(const QString& text);

// What an id names of its process, its owner tag; the id itself when it names none. Notes and a turn
// of one process name it alike.
QString processOf(const QString& id);

struct Owner {
    enum class State { Running, Ended, Unknown };
    State state = State::Unknown;
    // With Unknown: what is known of the process, e.g. "process 4242 on another machine".
    QString known;
};

// What the id tells of its process: in this boot of this machine its process id and start time tell
// whether it runs, whatever host name it ran under; a machine that has started again since has
// ended every process of the boot before. Any other owner cannot be checked from here.
Owner ownerOf(const QString& id);
// As ownerOf(id), but on the operator's word: a process that cannot be checked from here and
// whose process (processOf) is among `vouchedFor` has ended. One that this machine shows running
// never has, whatever the word.
Owner ownerOf(const QString& id, const QStringList& vouchedFor);

}  // namespace AtomicFile
