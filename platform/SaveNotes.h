#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The notes that the saves keep in the list folder, and the lock under which sets are made.
namespace AtomicFile {

// The folder of the notes; empty when none are kept.
QString& listFolder();

// Held while a set is written, finished or read, so that the sets of one list folder are made one
// at a time across running copies. Where the folder's file system has no locks to give, it counts
// as held: the sets then go on as they would without it.
class SetLock {
public:
    SetLock() = default;
    ~SetLock();
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

    // Waits up to `wait` while another copy holds it; whether this one holds it now.
    bool take(std::chrono::milliseconds wait);
    bool held() const { return held_; }

private:
    int handle_ = -1;
    bool held_ = false;
};

// The notes of one save: "unfinished-saves.<id>" lists its temporary files and
// "committed-saves.<id>" commits them as a set once they are all written. The list is locked for
// as long as the process that saves lives, and its id names that process (its machine, the boot,
// its process id and start time): another process takes the notes over only once the lock is free
// and what the id says does not show the process running, or, where no lock can be had, once the
// id shows that the process has ended.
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
    // The notes `id` when their process has ended; nothing while it runs, or when that cannot be
    // told.
    static std::optional<SaveNotes> takeOver(const QString& id);
    // The ids of the notes in the list folder.
    static QStringList ids();
    // Whether the notes `id` hold a record.
    static bool hasRecord(const QString& id);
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
    // removes the listed temporary files; then the notes go. A committed set is finished only under
    // `setLock`, taken here when it is free; otherwise it waits for a later try, as does what cannot
    // be done yet. Why a set that may be committed is not finished: a record that cannot be read
    // counts as one.
    std::optional<QString> settle(SetLock& setLock);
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

}  // namespace AtomicFile
