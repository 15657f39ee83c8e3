#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The notes that the saves keep in the list folder.
namespace AtomicFile {

// The folder of the notes; empty when none are kept.
QString& listFolder();

struct NotesTakeover;

// The notes of one save: "unfinished-saves.<id>" lists its temporary files and
// "committed-saves.<id>" commits them as a set once they are all written. The list is locked for
// as long as the process that saves lives, and its id names that process (SaveOwner.h): another
// process takes the notes over only once the lock is free and what the id says does not show the
// process running, or, where no lock can be had, once the id shows that the process has ended.
class SaveNotes {
public:
    SaveNotes() = default;
    SaveNotes(SaveNotes&& other) noexcept { *this = std::move(other); }
    SaveNotes& operator=(SaveNotes&& other) noexcept;
    SaveNotes(const SaveNotes&) = delete;
    SaveNotes& operator=(const SaveNotes&) = delete;
    ~SaveNotes();

    // New notes of this process; without a list folder, or when none can be made, the save goes on
    // without (a set then fails at its commit).
    static SaveNotes begin();
    // Takes over another process's notes `id` where they let this one; the processes
    // `vouchedFor`, which cannot be checked from here, are taken as ended on the operator's word.
    static NotesTakeover takeOver(const QString& id, const QStringList& vouchedFor = {});
    // The ids of the notes in the list folder; none without one.
    static QStringList ids();
    // Whether the notes `id` hold a record.
    static bool hasRecord(const QString& id);
    // The list of the notes `id`.
    static QString listPathOf(const QString& id);
    // The first file of the set that the record of the notes `id` commits; the record itself when
    // it names none.
    static QString firstFileCommitted(const QString& id);

    const QString& id() const { return id_; }
    // Whether the notes are still there, held by this process.
    bool isOpen() const { return handle_ >= 0; }

    void list(const QStringList& temporaries);
    // Writes the record of a set whose temporary files are all written, and brings it to the disk.
    std::optional<QString> commit(const QStringList& temporaries);
    // Finishes the set that a complete record commits, its folders brought to the disk, or else
    // removes the listed temporary files; then the notes go. A committed set is finished only by a
    // caller that holds the lock of the sets; what cannot be done yet waits for a later try. Why a
    // set that may be committed is not finished: a record that cannot be read counts as one.
    std::optional<QString> settle();
    // The save is over: its notes go.
    void end();

private:
    QString listPath() const;
    // The open list is the plain file that its name gives, not one removed or replaced since.
    bool isStillNamed() const;

    QString id_;
    int handle_ = -1;
    QString failure_;  // why no notes could be made
};

// What another process's notes let this one do.
struct NotesTakeover {
    enum class State {
        Taken,       // their process has ended: `notes` are this process's now
        Running,     // a lock or their id shows their process running
        Unknown,     // their process cannot be checked from here; `cause` says what is known
        Unopenable,  // the list cannot be opened for writing, and its process does not run; `cause` says why
        Gone,        // ended meanwhile
    };
    State state = State::Gone;
    std::optional<SaveNotes> notes;
    QString cause;
};

}  // namespace AtomicFile
