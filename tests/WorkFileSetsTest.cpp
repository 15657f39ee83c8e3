#include "firmware/HexImport.h"
#include "platform/AtomicFile.h"
#include "platform/MsgBox.h"
#include "platform/SaveOwner.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The cases of this file's tables are printed, and their tests named, by their names.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// A HEX file with program memory, EEDATA and configuration, each of bytes of its own.
QByteArray hexOfEveryArea(quint32 seed, int programBytes, int eeDataBytes)
{
    QByteArray hex;
    const auto appendRecords = [&hex](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 16)
            hex += hexRecord(0, static_cast<int>(at), bytes.mid(at, 16));
    };
    appendRecords(randomBytes(programBytes, seed));
    hex += hexRecord(4, 0, QByteArray("\x00\xFE", 2));
    appendRecords(randomBytes(eeDataBytes, seed + 1));
    hex += hexRecord(4, 0, QByteArray("\x01\xF0", 2));
    appendRecords(randomBytes(32, seed + 2));
    return hex + kHexEndRecord;
}

using WorkFileContents = std::array<QByteArray, 3>;

// The three work files replace each other's partners only as a set; the leftover list of a
// data folder of their own notes the temporary files, as in the program.
class WorkFileSetTest : public testing::Test {
protected:
    QString path(const char* name) const { return folder_.filePath(QLatin1String(name)); }

    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid() && dataFolder_.isValid());
        ASSERT_TRUE(writeWholeFile(path("a.hex"), hexOfEveryArea(11, 2048, 4096)));
        ASSERT_TRUE(writeWholeFile(path("b.hex"), hexOfEveryArea(21, 2048, 4096)));
        expectedA_ = importedAlone(path("a.hex"));
        expectedB_ = importedAlone(path("b.hex"));
        ASSERT_NE(expectedA_, expectedB_);
        AtomicFile::keepLeftoverListIn(dataFolder_.path());
    }
    void TearDown() override { AtomicFile::keepLeftoverListIn({}); }

    static HexImport::WorkFiles workFilesIn(const QString& folder)
    {
        return {folder + "/progmem.txt", folder + "/eedata.txt", folder + "/config.txt"};
    }
    static WorkFileContents contentsIn(const QString& folder)
    {
        const HexImport::WorkFiles files = workFilesIn(folder);
        return {readWholeFile(files.progMem), readWholeFile(files.eeData), readWholeFile(files.config)};
    }
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static WorkFileContents importedAlone(const QString& hex)
    {
        QTemporaryDir alone;
        EXPECT_EQ(HexImport::SplitHexFile(hex, workFilesIn(alone.path())), 1);
        return contentsIn(alone.path());
    }

    QTemporaryDir folder_;
    QTemporaryDir dataFolder_;
    WorkFileContents expectedA_;
    WorkFileContents expectedB_;
};

// How the file system of the data folder locks: as a local disk, as NFS, or not at all.
enum class Locks { Local, Nfs, None };

struct FileSystemCase {
    const char* name;
    Locks locks;
};

const auto kFileSystems = testing::Values(FileSystemCase{"local_disk", Locks::Local}, FileSystemCase{"nfs", Locks::Nfs},
                                          FileSystemCase{"no_lock_manager", Locks::None});

// A fixture whose saves, and those of the copies it starts, lock as on the file system of the case.
template <typename Fixture>
class OnFileSystems : public Fixture, public testing::WithParamInterface<FileSystemCase> {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        if (GetParam().locks != Locks::Local)
            locks_.emplace(GetParam().locks == Locks::Nfs ? FileLocksAs::System::Nfs : FileLocksAs::System::WithoutLockManager);
    }

    std::optional<FileLocksAs> locks_;
};

class KilledImports : public OnFileSystems<WorkFileSetTest> {};
class TwoCopies : public OnFileSystems<WorkFileSetTest> {};

// A run importing two HEX files by turns, killed at a random moment: after the start-up clean-up
// the three work files are all of one HEX file, and nothing else is left beside them.
TEST_P(KilledImports, LeaveAllWorkFilesOfOneHexFileAndNoTemporaryFile)
{
    QTemporaryDir work;
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path())), 1);
    QElapsedTimer timer;
    timer.start();
    constexpr int kTimedImports = 4;
    for (int i = 0; i < kTimedImports; ++i)
        ASSERT_EQ(HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(work.path())), 1);
    const qint64 importMicroseconds = timer.nsecsElapsed() / 1000 / kTimedImports;
    // The child starts within about a millisecond; the kill then falls within its first imports.
    const int withinMicroseconds = static_cast<int>(1000 + 3 * importMicroseconds);

    constexpr int kRounds = 60;
    QStringList mixed;       // whose each file is, e.g. "ABB"
    QStringList leftBehind;  // the files beside the work files and in the data folder
    killWhileWriting(
        [&] {
            for (;;) {
                HexImport::SplitHexFile(path("b.hex"), workFilesIn(work.path()));
                HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path()));
            }
        },
        kRounds, withinMicroseconds,
        [&](int) {
            AtomicFile::finishLeftovers();
            const WorkFileContents contents = contentsIn(work.path());
            if (contents != expectedA_ && contents != expectedB_) {
                QString set;
                for (std::size_t i = 0; i < contents.size(); ++i)
                    set += contents[i] == expectedA_[i] ? 'A' : contents[i] == expectedB_[i] ? 'B' : '?';
                mixed << set;
            }
            const QStringList files = filesIn(work.path()) + leftBehindIn(dataFolder_.path());
            if (files != QStringList{"config.txt", "eedata.txt", "progmem.txt"}) {
                leftBehind << files.join(' ');
                // The next round starts from the three work files alone.
                for (const QString& other : filesIn(work.path()))
                    if (!other.endsWith(".txt"))
                        QFile::remove(work.filePath(other));
            }
        });
    EXPECT_EQ(mixed.size(), 0) << "of " << kRounds << " kills: " << mixed.join(", ").toStdString();
    EXPECT_EQ(leftBehind.size(), 0) << "of " << kRounds << " kills: " << leftBehind.join(", ").toStdString();
}

// A second copy of the program starts while this one imports, at a moment the disk holds the
// import: its start-up leaves the import alone, and the import ends whole.
struct HeldImportCase {
    const char* name;
    int diskSync;  // the import is held at this sync of a file's data
};

class HeldImport : public WorkFileSetTest, public testing::WithParamInterface<HeldImportCase> {};

TEST_P(HeldImport, AnotherCopysStartLeavesItAloneAndItEndsWhole)
{
    QTemporaryDir work;
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path())), 1);
    const bool imported = holdAtDiskSync(
        GetParam().diskSync, [&] { return HexImport::SplitHexFile(path("b.hex"), workFilesIn(work.path())) == 1; },
        [] { AtomicFile::finishLeftovers(); });  // the other copy's start-up
    EXPECT_TRUE(imported);
    EXPECT_EQ(contentsIn(work.path()), expectedB_);
    EXPECT_EQ(filesIn(work.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// The three work files are written first, then the record that commits them.
INSTANTIATE_TEST_SUITE_P(Moments, HeldImport,
                         testing::Values(HeldImportCase{"at_the_first_work_file", 1},
                                         HeldImportCase{"at_the_record", 4}),
                         nameOf<HeldImportCase>);

// Two copies of the program, each importing again and again, each starting again and again
// meanwhile: every import succeeds, and each copy's work files end whole.
TEST_P(TwoCopies, ImportingAndStartingAtOnceKeepEachOthersSaves)
{
    QTemporaryDir ours;
    QTemporaryDir theirs;
    const pid_t other = ::fork();
    if (other == 0) {
        for (int i = 0; i < 40; ++i) {
            if (HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(theirs.path())) != 1)
                std::_Exit(1);
        }
        std::_Exit(0);
    }
    ASSERT_GT(other, 0);
    int status = 0;
    int failedImports = 0;
    for (int i = 0; ::waitpid(other, &status, WNOHANG) == 0; ++i) {
        AtomicFile::finishLeftovers();  // a start of this copy
        failedImports += HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(ours.path())) == 1 ? 0 : 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an import of the other copy failed";
    EXPECT_EQ(failedImports, 0);
    for (const QString& folder : {ours.path(), theirs.path()}) {
        const WorkFileContents contents = contentsIn(folder);
        EXPECT_TRUE(contents == expectedA_ || contents == expectedB_);
        EXPECT_EQ(filesIn(folder), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    }
    AtomicFile::finishLeftovers();
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledImports, kFileSystems, nameOf<FileSystemCase>);
INSTANTIATE_TEST_SUITE_P(FileSystems, TwoCopies, kFileSystems, nameOf<FileSystemCase>);

// Running copies of the program on the one set of work files, which hold HEX file A's import.
class SharedWorkFilesTest : public WorkFileSetTest {
protected:
    void SetUp() override
    {
        WorkFileSetTest::SetUp();
        ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    }

    // Copy A's import of HEX file B is between its renames when copy B imports A: B waits until A's
    // set is in place, then writes its own over it.
    void expectAnImportToWaitForAnotherCopysImport()
    {
        HeldChild copyA(HeldChild::Step::Rename, 2, importOf("b.hex"));
        ASSERT_TRUE(copyA.isHeld());
        // B is held where it finds the lock of the sets taken, if it does.
        HeldChild copyB(HeldChild::Step::SetLockHeldElsewhere, 1, importOf("a.hex"));
        EXPECT_TRUE(copyB.isHeld()) << "copy B did not wait for copy A's import";
        EXPECT_TRUE(copyA.letGo());
        EXPECT_TRUE(copyB.letGo());
        expectWholeWithNothingLeft(expectedA_);
    }

    // A copy importing HEX file B is killed between the renames of its import.
    void killCopyBetweenTheRenamesOfItsImport()
    {
        HeldChild killed(HeldChild::Step::Rename, 2, importOf("b.hex"));
        ASSERT_TRUE(killed.isHeld());
        killed.kill();
    }

    // A copy's import of HEX file B, as work for a held child, whose last work file cannot take its
    // place: the import is left unfinished, and the copy then holds, running; whether it was so.
    std::function<bool()> importLeftUnfinishedThenHeld()
    {
        return [this] {
            DiskCallsWatched disk;
            disk.refuseRenamesOnto(files_.config, EBUSY);
            MessageRecorder boxes;
            const bool unfinished = HexImport::SplitHexFile(path("b.hex"), files_) == HexImport::WorkFileUnwritable;
            HeldChild::holdHere();
            return unfinished;
        };
    }
    // A copy's import of `hex`, as work for a held child; whether it succeeded.
    std::function<bool()> importOf(const char* hex)
    {
        return [this, hex] { return HexImport::SplitHexFile(path(hex), files_) == 1; };
    }
    // The work files hold `expected` whole, and nothing of any save is left beside them.
    void expectWholeWithNothingLeft(const WorkFileContents& expected) const
    {
        EXPECT_EQ(contentsIn(work_.path()), expected);
        EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
        EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
    }
    // What Write takes from the work files: the program memory and EEDATA of `expected`.
    void expectWriteReads(const WorkFileContents& expected) const
    {
        const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->progMem, expected[0]);
        EXPECT_EQ(image->eeData, expected[1]);
    }

    QTemporaryDir work_;
    const HexImport::WorkFiles files_ = workFilesIn(work_.path());
};

// Data folders whose file system locks differently: NFS, and a server without a lock manager. A
// copy killed between the renames of its import leaves a set that the next start finishes, and
// after which Write reads the whole import; a copy still saving is left alone by another's start,
// and ends whole.
struct LocksCase {
    const char* name;
    FileLocksAs::System system;
    bool killed;  // the copy that imports is killed where it is held; else it goes on later
};

class DifferentLocks : public SharedWorkFilesTest, public testing::WithParamInterface<LocksCase> {};

TEST_P(DifferentLocks, StartFinishesAnEndedCopysSetAndLeavesARunningCopysSaveAlone)
{
    FileLocksAs locks(GetParam().system);
    HeldChild importing(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(importing.isHeld());
    ASSERT_EQ(contentsIn(work_.path()), (WorkFileContents{expectedB_[0], expectedA_[1], expectedA_[2]}));

    MessageRecorder boxes;
    if (GetParam().killed) {
        importing.kill();
        AtomicFile::finishLeftovers();  // the next start
        EXPECT_EQ(contentsIn(work_.path()), expectedB_);
        expectWriteReads(expectedB_);
    } else {
        AtomicFile::finishLeftovers();  // another copy's start
        EXPECT_EQ(contentsIn(work_.path())[1], expectedA_[1]);
        EXPECT_TRUE(importing.letGo());
    }
    EXPECT_TRUE(boxes.shown().empty());
    expectWholeWithNothingLeft(expectedB_);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, DifferentLocks,
    testing::Values(LocksCase{"nfs_copy_killed_between_its_renames", FileLocksAs::System::Nfs, true},
                    LocksCase{"nfs_copy_still_saving", FileLocksAs::System::Nfs, false},
                    LocksCase{"no_lock_manager_copy_killed_between_its_renames", FileLocksAs::System::WithoutLockManager, true},
                    LocksCase{"no_lock_manager_copy_still_saving", FileLocksAs::System::WithoutLockManager, false}),
    nameOf<LocksCase>);

// Kills between the renames, again and again, leave no notes behind once a start has run.
TEST_F(SharedWorkFilesTest, NotesOfKilledCopiesDoNotPileUpWithoutLocks)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    for (int kill = 0; kill < 3; ++kill)
        ASSERT_NO_FATAL_FAILURE(killCopyBetweenTheRenamesOfItsImport());
    AtomicFile::finishLeftovers();
    expectWholeWithNothingLeft(expectedB_);
}

// Copy A's import is committed but a rename of it is refused, and A lives on: copy B's Write and
// import refuse, saying why, until A has ended; then B finishes A's import before anything else.
TEST_F(SharedWorkFilesTest, AnotherRunningCopysUnfinishedImportHoldsBackWriteAndImport)
{
    HeldChild copyA([this] {
        DiskCallsWatched disk;
        disk.refuseRenamesOnto(files_.config, EBUSY);
        MessageRecorder boxes;
        const bool unfinished = HexImport::SplitHexFile(path("b.hex"), files_) == HexImport::WorkFileUnwritable;
        HeldChild::holdHere();  // A lives on, holding its import
        return unfinished;
    });
    ASSERT_TRUE(copyA.isHeld());
    const WorkFileContents halfInPlace{expectedB_[0], expectedB_[1], expectedA_[2]};
    ASSERT_EQ(contentsIn(work_.path()), halfInPlace);

    MessageRecorder boxes;
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown())
        EXPECT_EQ(box.text, "The work files are not complete: " + files_.progMem
                                + ": Another running copy of the program has not finished saving it and the files saved with it");
    EXPECT_EQ(contentsIn(work_.path()), halfInPlace);

    EXPECT_TRUE(copyA.letGo());
    expectWriteReads(expectedB_);
    EXPECT_EQ(contentsIn(work_.path()), expectedB_);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
    expectWholeWithNothingLeft(expectedA_);
}

class Turns : public OnFileSystems<SharedWorkFilesTest> {};

TEST_P(Turns, AnImportWaitsForAnotherCopysImportBetweenItsRenames)
{
    expectAnImportToWaitForAnotherCopysImport();
}

// Write, while another copy's import is between its renames, waits for it and sends that import.
TEST_P(Turns, AWriteWaitsForAnotherCopysImportBetweenItsRenames)
{
    HeldChild copyA(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(copyA.isHeld());
    HeldChild copyB(HeldChild::Step::SetLockHeldElsewhere, 1, [this] {
        const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
        return image && image->progMem == expectedB_[0] && image->eeData == expectedB_[1];
    });
    EXPECT_TRUE(copyB.isHeld()) << "copy B did not wait for copy A's import";
    EXPECT_TRUE(copyA.letGo());
    EXPECT_TRUE(copyB.letGo()) << "Write did not read import B whole";
    expectWholeWithNothingLeft(expectedB_);
}

// Two copies importing into the one set of work files again and again, at the same time, while a
// third writes again and again: every import succeeds, every Write sends one import whole, the
// work files end whole, and nothing of any save or turn is left.
TEST_P(Turns, TwoCopiesImportingAtOnceNeverMixTheirImports)
{
    const auto startImporting = [this](const char* first, const char* second) {
        const pid_t copy = ::fork();
        if (copy == 0) {
            MessageRecorder boxes;
            for (int i = 0; i < 30; ++i) {
                if (HexImport::SplitHexFile(path(i % 2 ? first : second), files_) != 1)
                    std::_Exit(1);
            }
            std::_Exit(0);
        }
        return copy;
    };
    const pid_t copies[] = {startImporting("a.hex", "b.hex"), startImporting("b.hex", "a.hex")};
    ASSERT_GT(copies[0], 0);
    ASSERT_GT(copies[1], 0);
    MessageRecorder boxes;
    int writes = 0;
    int mixedWrites = 0;
    int running = 2;
    bool importsSucceeded = true;
    while (running > 0) {
        const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
        ++writes;
        if (!image || !((image->progMem == expectedA_[0] && image->eeData == expectedA_[1])
                        || (image->progMem == expectedB_[0] && image->eeData == expectedB_[1])))
            ++mixedWrites;
        for (const pid_t copy : copies) {
            int status = 0;
            if (::waitpid(copy, &status, WNOHANG) == copy) {
                --running;
                importsSucceeded = importsSucceeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
        }
    }
    EXPECT_TRUE(importsSucceeded) << "an import of a copy failed";
    EXPECT_EQ(mixedWrites, 0) << "of " << writes << " writes";
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.toStdString();
    const WorkFileContents contents = contentsIn(work_.path());
    EXPECT_TRUE(contents == expectedA_ || contents == expectedB_) << "the work files are of two imports";
    AtomicFile::finishLeftovers();
    expectWholeWithNothingLeft(contents);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Turns, kFileSystems, nameOf<FileSystemCase>);

int (*systemLink)(const char*, const char*) = nullptr;

// As an NFS server answers a link call sent again after its answer to the first was lost.
int linkAnsweredAsIfSentAgain(const char* from, const char* to)
{
    if (systemLink(from, to) != 0)
        return -1;
    errno = EEXIST;
    return -1;
}

// Where no lock works, on NFS: a turn whose making was answered "File exists" though it was made
// is this copy's, and the import and Write go on at once.
TEST_F(SharedWorkFilesTest, TurnMadeThoughItsAnswerWasLostIsTaken)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    systemLink = std::exchange(AtomicFile::diskCalls().link, linkAnsweredAsIfSentAgain);
    MessageRecorder boxes;
    const qint16 imported = HexImport::SplitHexFile(path("b.hex"), files_);
    const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
    AtomicFile::diskCalls().link = systemLink;
    EXPECT_EQ(imported, 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->progMem, expectedB_[0]);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.toStdString();
    expectWholeWithNothingLeft(expectedB_);
}

// saves.lock as something else than the file the program makes: a folder or another user's
// readable file is locked as it is, and copies still take turns, but on NFS, which locks only a
// file that can be written, import and Write refuse saying so; a file that cannot be opened, a
// link or a FIFO makes import and Write refuse, naming saves.lock and the cause, and nothing is
// made or opened through the link.
enum class LockFile { Folder, OtherUsersReadable, OtherUsersUnreadable, Link, Fifo };

constexpr const char* kNfsLocksOnlyWritableFiles =
    "This file system locks only a file that this user can write, and this is a folder or another user's file";

struct LockFileCase {
    const char* name;
    LockFile lockFile;
    const char* cause;  // empty when the copies take turns under it
    bool onNfs = false;  // NFS locks only a file open for writing
};

class UnusualLockFile : public SharedWorkFilesTest, public testing::WithParamInterface<LockFileCase> {};

TEST_P(UnusualLockFile, CopiesTakeTurnsUnderItOrRefuseNamingIt)
{
    constexpr uid_t kOtherUser = 12345;
    const QString lockFile = dataFolder_.filePath("saves.lock");
    ASSERT_TRUE(QFile::remove(lockFile));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target");
    const QByteArray lockPath = QFile::encodeName(lockFile);
    switch (GetParam().lockFile) {
    case LockFile::Folder:
        ASSERT_TRUE(QDir().mkdir(lockFile));
        break;
    case LockFile::OtherUsersReadable:
    case LockFile::OtherUsersUnreadable:
        ASSERT_TRUE(writeWholeFile(lockFile, {}));
        ASSERT_EQ(::chown(lockPath.constData(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(lockPath.constData(), GetParam().lockFile == LockFile::OtherUsersReadable ? 0644 : 0600), 0);
        break;
    case LockFile::Link:
        ASSERT_TRUE(QFile::link(target, lockFile));
        break;
    case LockFile::Fifo:
        ASSERT_EQ(::mkfifo(lockPath.constData(), 0600), 0);
        break;
    }
    std::optional<FileLocksAs> locks;
    if (GetParam().onNfs)
        locks.emplace(FileLocksAs::System::Nfs);
    // Root too is held to the access rules, in the copies started from here as well.
    FileAccessRulesApply rules;

    if (QByteArray(GetParam().cause).isEmpty()) {
        expectAnImportToWaitForAnotherCopysImport();
        expectWriteReads(expectedA_);
        return;
    }
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    EXPECT_EQ(boxes.texts(), (std::vector<QString>{
                                 "The work files could not be written: " + lockFile + ": " + GetParam().cause,
                                 "The work files could not be read: " + lockFile + ": " + GetParam().cause,
                             }));
    EXPECT_FALSE(QFileInfo::exists(target));
    expectWholeWithNothingLeft(expectedA_);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusualLockFile,
    testing::Values(LockFileCase{"folder", LockFile::Folder, ""},
                    LockFileCase{"another_users_readable_file", LockFile::OtherUsersReadable, ""},
                    LockFileCase{"another_users_unreadable_file", LockFile::OtherUsersUnreadable, "Permission denied"},
                    LockFileCase{"link_to_a_file_elsewhere", LockFile::Link, "Too many levels of symbolic links"},
                    LockFileCase{"fifo", LockFile::Fifo, "Not a plain file"},
                    LockFileCase{"folder_on_nfs", LockFile::Folder, kNfsLocksOnlyWritableFiles, true},
                    LockFileCase{"another_users_readable_file_on_nfs", LockFile::OtherUsersReadable,
                                 kNfsLocksOnlyWritableFiles, true}),
    nameOf<LockFileCase>);

// The notes of a copy killed between the renames of its import, which this copy cannot open for
// writing: Open and Write refuse, naming the notes and the cause, and claim no running copy.
enum class Unopenable { ReadOnlyDisk, AnotherUsersNotes };

struct UnopenableCase {
    const char* name;
    Unopenable unopenable;
    const char* cause;
};

class UnopenableNotes : public SharedWorkFilesTest, public testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableNotes, OpenAndWriteNameTheNotesAndTheCause)
{
    SmallDisk listDisk(1024 * 1024);
    ASSERT_TRUE(listDisk.isValid());
    AtomicFile::keepLeftoverListIn(listDisk.path());
    ASSERT_NO_FATAL_FAILURE(killCopyBetweenTheRenamesOfItsImport());
    const QStringList lists = QDir(listDisk.path()).entryList({"unfinished-saves.*"}, QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    const QString list = listDisk.filePath(lists[0]);
    const WorkFileContents halfInPlace = contentsIn(work_.path());

    std::optional<FileAccessRulesApply> rules;
    if (GetParam().unopenable == Unopenable::ReadOnlyDisk) {
        ASSERT_TRUE(listDisk.makeReadOnly());
    } else {
        for (const QString& notes : QDir(listDisk.path()).entryList({"*-saves.*"}, QDir::Files)) {
            const QByteArray notesPath = QFile::encodeName(listDisk.filePath(notes));
            ASSERT_EQ(::chown(notesPath.constData(), 12345, 12345), 0);
            ASSERT_EQ(::chmod(notesPath.constData(), 0600), 0);
        }
        rules.emplace();
    }
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    const QString box = "The work files are not complete: " + list + ": " + GetParam().cause;
    EXPECT_EQ(boxes.texts(), (std::vector<QString>{box, box}));
    EXPECT_EQ(contentsIn(work_.path()), halfInPlace);
    AtomicFile::keepLeftoverListIn(dataFolder_.path());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnopenableNotes,
    testing::Values(UnopenableCase{"read_only_disk", Unopenable::ReadOnlyDisk, "Read-only file system"},
                    UnopenableCase{"another_users_notes", Unopenable::AnotherUsersNotes, "Permission denied"}),
    nameOf<UnopenableCase>);

// Gives what the killed copies left in `listFolder` (the names of their notes and turn files, and
// the ids that the turn files hold) the machine and boot given, as a copy running elsewhere would
// have made them.
void moveOwnersTo(const QString& listFolder, const QString& machine, const QString& boot)
{
    const QString here = AtomicFile::thisPlace()->machine + '-' + AtomicFile::thisPlace()->boot;
    const QString there = machine + '-' + boot;
    for (const QString& name : QDir(listFolder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(QDir(listFolder).filePath(name));
        if (name.startsWith("saves.turn")) {
            // In place: the turn and its claim file are one file under two names.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const QByteArray moved = file.readAll().replace(here.toLatin1(), there.toLatin1());
            ASSERT_TRUE(file.resize(0) && file.seek(0) && file.write(moved) == moved.size());
            file.close();
        }
        if (name.contains(here)) {
            ASSERT_TRUE(file.rename(QDir(listFolder).filePath(QString(name).replace(here, there))));
        }
    }
}

// Where no lock works: a copy killed between the renames of its import under another host name of
// this machine, in this boot, is seen to have ended, and the next start finishes its import.
TEST_F(SharedWorkFilesTest, StartFinishesTheImportOfACopyKilledUnderAnotherHostName)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    ASSERT_NO_FATAL_FAILURE(killCopyBetweenTheRenamesOfItsImport());
    moveOwnersTo(dataFolder_.path(), "0123456789abcdef", AtomicFile::thisPlace()->boot);
    AtomicFile::finishLeftovers();
    MessageRecorder boxes;
    expectWriteReads(expectedB_);
    EXPECT_TRUE(boxes.shown().empty());
    expectWholeWithNothingLeft(expectedB_);
}

// Where no lock works: what a copy on another machine left cannot be checked from here, be it the
// turn of the sets, held when the copy was killed between the renames of its import, or an import
// that it could not put in place whole. Open and Write say so, naming it, and ask the operator; on
// the word that no copy runs there, the import is finished and the command goes on.
struct AnotherMachineCase {
    const char* name;
    bool heldTheTurn;  // else the import was left unfinished, and the copy killed later
    MsgBox::Answer answer;
};

class AnotherMachinesImport : public SharedWorkFilesTest, public testing::WithParamInterface<AnotherMachineCase> {};

TEST_P(AnotherMachinesImport, IsFinishedOnlyOnTheOperatorsWord)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    if (GetParam().heldTheTurn) {
        ASSERT_NO_FATAL_FAILURE(killCopyBetweenTheRenamesOfItsImport());
    } else {
        HeldChild copy(importLeftUnfinishedThenHeld());
        ASSERT_TRUE(copy.isHeld());
        copy.kill();
    }
    moveOwnersTo(dataFolder_.path(), "0123456789abcdef", "fedcba9876543210");
    const WorkFileContents halfInPlace = contentsIn(work_.path());
    AtomicFile::finishLeftovers();  // a start here
    ASSERT_EQ(contentsIn(work_.path()), halfInPlace);

    MessageRecorder boxes;
    boxes.queueAnswer(GetParam().answer);
    boxes.queueAnswer(GetParam().answer);
    const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString question = boxes.shown()[0].text;
    const QString named = GetParam().heldTheTurn ? dataFolder_.path() + "/saves.turn: Held by process "
                                                 : files_.progMem + ": Saved by process ";
    EXPECT_TRUE(question.startsWith("The work files are not complete: " + named)) << question.toStdString();
    const QString notes = GetParam().heldTheTurn ? QString() : " (its notes: " + dataFolder_.path() + "/unfinished-saves.";
    EXPECT_TRUE(question.contains(" on another machine, which cannot be checked from here" + notes)) << question.toStdString();
    const QString removed = GetParam().heldTheTurn ? "removes " + dataFolder_.path() + "/saves.turn and " : QString();
    EXPECT_TRUE(question.endsWith("\n\nIf no copy of the program runs there any more, choose Yes: the program then "
                                  + removed + "puts in place what it left unfinished (" + files_.progMem
                                  + " and the files saved with it). If that copy still runs, Yes can leave the work "
                                    "files mixed from two imports. Otherwise choose No, and try again once it has "
                                    "ended."))
        << question.toStdString();
    EXPECT_FALSE(question.contains("running copy")) << question.toStdString();
    EXPECT_EQ(boxes.shown()[0].buttons, MsgBox::Buttons::YesNo);
    if (GetParam().answer == MsgBox::Answer::No) {
        EXPECT_FALSE(image.has_value());
        EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
        EXPECT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(contentsIn(work_.path()), halfInPlace);
        return;
    }
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->progMem, expectedB_[0]);
    EXPECT_EQ(image->eeData, expectedB_[1]);
    EXPECT_EQ(boxes.shown().size(), 1u);
    expectWholeWithNothingLeft(expectedB_);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnotherMachinesImport,
    testing::Values(AnotherMachineCase{"turn_held_operator_does_not_vouch", true, MsgBox::Answer::No},
                    AnotherMachineCase{"turn_held_operator_vouches", true, MsgBox::Answer::Yes},
                    AnotherMachineCase{"import_left_unfinished_operator_does_not_vouch", false, MsgBox::Answer::No},
                    AnotherMachineCase{"import_left_unfinished_operator_vouches", false, MsgBox::Answer::Yes}),
    nameOf<AnotherMachineCase>);

// The id that a copy of the program made before it ended and was reaped.
QString idOfAnEndedCopy()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t copy = ::fork();
    if (copy == 0) {
        const QByteArray id = AtomicFile::newOwnedId().toLatin1();
        std::_Exit(::write(ends[1], id.constData(), static_cast<size_t>(id.size())) == id.size() ? 0 : 1);
    }
    ::close(ends[1]);
    char id[256];
    const ssize_t got = ::read(ends[0], id, sizeof id);
    ::close(ends[0]);
    ::waitpid(copy, nullptr, 0);
    return got > 0 ? QString::fromLatin1(id, got) : QString();
}

// An id that process `process` of another machine made.
QString idOnAnotherMachine(int process)
{
    return QStringLiteral("Xy12Ab34.0123456789abcdef-fedcba9876543210-4026531836-%1-98765").arg(process);
}

// The mark under which a turn (or mark) held by `id` is taken over.
QString markNameFor(const QString& id)
{
    return "saves.turn.ended-" + QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}

// Running copies of the program on one set of work files where no lock works, so that they take
// turns under saves.turn.
class TurnsWithoutLocks : public SharedWorkFilesTest {
protected:
    QString inData(const QString& name) const { return dataFolder_.filePath(name); }
    // `name` (the turn or a mark) held by `id`, made as a copy makes it: from its ticket.
    void holdAs(const QString& name, const QString& id) const
    {
        const QString ticket = inData("saves.turn.claim-" + id);
        ASSERT_TRUE(writeWholeFile(ticket, id.toLatin1()));
        ASSERT_EQ(::link(QFile::encodeName(ticket).constData(), QFile::encodeName(inData(name)).constData()), 0);
    }
    // An import of `hex` in a child that answers its boxes; whether it succeeded.
    std::function<bool()> importAnsweringOf(const char* hex)
    {
        return [this, hex] {
            MessageRecorder boxes;
            return HexImport::SplitHexFile(path(hex), files_) == 1;
        };
    }

    FileLocksAs locks_{FileLocksAs::System::WithoutLockManager};
};

// A copy that found the turn's holder ended, and was held just before it made that holder's mark,
// removes, when it goes on, no later holder's turn: not even one whose file got the ended holder's
// file number (inode), as a disk gives freed numbers out again. It waits for that holder instead.
TEST_F(TurnsWithoutLocks, ALateTakeOverNeverRemovesALaterHoldersTurn)
{
    const QString ended = idOfAnEndedCopy();
    ASSERT_FALSE(ended.isEmpty());
    ASSERT_NO_FATAL_FAILURE(holdAs("saves.turn", ended));
    // The ended holder's file lives on under a name of its own, to be given to the later turn.
    QTemporaryDir keeper;
    const QString kept = keeper.filePath("kept");
    ASSERT_EQ(::link(QFile::encodeName(inData("saves.turn")).constData(), QFile::encodeName(kept).constData()), 0);

    HeldChild late(HeldChild::Step::TurnTakeOver, 1, importAnsweringOf("a.hex"));
    ASSERT_TRUE(late.isHeld());
    {
        // Another copy takes the turn over, imports, and gives the turn back.
        MessageRecorder boxes;
        ASSERT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), 1);
    }
    ASSERT_FALSE(QFileInfo::exists(inData("saves.turn")));
    // The next holder, this running process, makes its turn in the ended holder's old file.
    const QString next = AtomicFile::newOwnedId();
    ASSERT_TRUE(writeWholeFile(kept, next.toLatin1()));
    ASSERT_EQ(::link(QFile::encodeName(kept).constData(), QFile::encodeName(inData("saves.turn")).constData()), 0);

    EXPECT_FALSE(late.letGo()) << "the late copy imported while another held the turn";
    EXPECT_EQ(readWholeFile(inData("saves.turn")), next.toLatin1());
    ASSERT_TRUE(QFile::remove(inData("saves.turn")));
    expectWholeWithNothingLeft(expectedB_);
}

// A start killed after it made the mark of an ended copy's turn, before it removed that turn:
// the next start takes both over, and finishes the import that the ended copy left.
TEST_F(TurnsWithoutLocks, StartKilledWhileTakingOverATurnLeavesItToTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(killCopyBetweenTheRenamesOfItsImport());
    const QString turnHolder = QString::fromLatin1(readWholeFile(inData("saves.turn")));
    ASSERT_NO_FATAL_FAILURE(holdAs(markNameFor(turnHolder), idOfAnEndedCopy()));

    const std::optional<QString> failure = AtomicFile::finishLeftovers();
    EXPECT_FALSE(failure.has_value()) << failure->toStdString();
    expectWholeWithNothingLeft(expectedB_);
}

// The turn held by a copy of another machine, which cannot be checked from here, and which gives
// it back a second after this copy began to wait: as long as a running copy's, it is waited for,
// and nothing is asked.
TEST_F(TurnsWithoutLocks, ACopyOfAnotherMachineIsWaitedForAsARunningOne)
{
    const QString elsewhere = idOnAnotherMachine(4242);
    ASSERT_NO_FATAL_FAILURE(holdAs("saves.turn", elsewhere));
    const QString turn = inData("saves.turn");
    const QString ownTicket = inData("saves.turn.claim-" + elsewhere);
    const pid_t otherCopy = ::fork();
    if (otherCopy == 0) {
        // Once this copy waits (its ticket is made), the other reads a while and gives the turn back.
        QElapsedTimer waited;
        waited.start();
        while (QDir(dataFolder_.path()).entryList({"saves.turn.claim-*"}).size() < 2 && waited.elapsed() < kDeadlineMs)
            QThread::msleep(1);
        QThread::msleep(1000);
        std::_Exit(QFile::remove(turn) && QFile::remove(ownTicket) ? 0 : 1);
    }
    ASSERT_GT(otherCopy, 0);
    MessageRecorder boxes;
    expectWriteReads(expectedA_);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.toStdString();
    int status = 0;
    ::waitpid(otherCopy, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectWholeWithNothingLeft(expectedA_);
}

// The turn held by a copy of another machine, and the mark over it by a second copy there that
// ended while it took the turn over (as a power cut there leaves them), still held after the wait:
// one question names both, says what Yes removes and what it costs while such a copy runs, and
// not that the work files are incomplete. On Yes the Write reads, and of the turn's files only one
// that the program never makes is left; on No nothing changes.
struct HeldElsewhereCase {
    const char* name;
    MsgBox::Answer answer;
};

class HeldElsewhere : public TurnsWithoutLocks, public testing::WithParamInterface<HeldElsewhereCase> {};

TEST_P(HeldElsewhere, OneQuestionNamesEveryHolderAndYesLeavesNoTurn)
{
    const QString turnHolder = idOnAnotherMachine(4242);
    const QString markHolder = idOnAnotherMachine(4343);
    ASSERT_NO_FATAL_FAILURE(holdAs("saves.turn", turnHolder));
    ASSERT_NO_FATAL_FAILURE(holdAs(markNameFor(turnHolder), markHolder));
    ASSERT_TRUE(writeWholeFile(inData("saves.turn.bak"), turnHolder.toLatin1()));
    const QStringList turnFiles = leftBehindIn(dataFolder_.path());

    MessageRecorder boxes;
    for (int i = 0; i < 3; ++i)
        boxes.queueAnswer(GetParam().answer);
    const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString turn = inData("saves.turn");
    const QString mark = inData(markNameFor(turnHolder));
    EXPECT_EQ(boxes.shown()[0].text,
              "Another copy of the program holds the work files: " + turn
                  + ": Held by process 4242 on another machine, which cannot be checked from here\n" + mark
                  + ": Held by process 4343 on another machine, which cannot be checked from here\n\nIf no copy of "
                    "the program runs there any more, choose Yes: the program then removes "
                  + turn + ", " + mark
                  + ". If that copy still runs, Yes can leave the work files mixed from two imports. Otherwise "
                    "choose No, and try again once it has ended.");
    EXPECT_EQ(boxes.shown()[0].buttons, MsgBox::Buttons::YesNo);
    if (GetParam().answer == MsgBox::Answer::No) {
        EXPECT_FALSE(image.has_value());
        EXPECT_EQ(leftBehindIn(dataFolder_.path()), turnFiles);
        return;
    }
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->progMem, expectedA_[0]);
    EXPECT_EQ(leftBehindIn(dataFolder_.path()), QStringList{"saves.turn.bak"});
}

INSTANTIATE_TEST_SUITE_P(Answers, HeldElsewhere,
                         testing::Values(HeldElsewhereCase{"operator_does_not_vouch", MsgBox::Answer::No},
                                         HeldElsewhereCase{"operator_vouches", MsgBox::Answer::Yes}),
                         nameOf<HeldElsewhereCase>);

// A turn whose text is no id, though it ends in the owner tag of a running copy that left an
// import unfinished: it names no copy. Write refuses, naming it, asks nothing, and touches
// nothing of that copy.
TEST_F(TurnsWithoutLocks, ATurnThatNamesNoCopyIsRefusedAndReachesNoRunningCopy)
{
    HeldChild copy(importLeftUnfinishedThenHeld());
    ASSERT_TRUE(copy.isHeld());
    const QStringList notes = QDir(dataFolder_.path()).entryList({"unfinished-saves.*"});
    ASSERT_EQ(notes.size(), 1);
    const QString tag = AtomicFile::processOf(notes[0].mid(QStringLiteral("unfinished-saves.").size()));
    ASSERT_TRUE(writeWholeFile(inData("saves.turn"), "zz." + tag.toLatin1()));
    const QStringList before = leftBehindIn(dataFolder_.path());
    const WorkFileContents halfInPlace = contentsIn(work_.path());

    MessageRecorder boxes;
    for (int i = 0; i < 3; ++i)
        boxes.queueAnswer(MsgBox::Answer::Yes);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "The work files could not be read: " + inData("saves.turn") + ": It names no copy of the program");
    EXPECT_EQ(leftBehindIn(dataFolder_.path()), before);
    EXPECT_EQ(contentsIn(work_.path()), halfInPlace);
    copy.kill();
}

int failToGiveBackTheTurn(const char*)
{
    errno = EIO;
    return -1;
}

// A copy that cannot give its turn back (a failing disk) says so with the system's cause. Other
// copies wait for it as for any running copy, and its own next command takes the turn up again,
// blaming no other copy, and gives it back.
TEST_F(TurnsWithoutLocks, ACopyThatCannotGiveItsTurnBackSaysSoAndTakesItUpAgain)
{
    MessageRecorder boxes;
    const auto system = std::exchange(AtomicFile::diskCalls().giveBackTurn, failToGiveBackTheTurn);
    const qint16 imported = HexImport::SplitHexFile(path("b.hex"), files_);
    AtomicFile::diskCalls().giveBackTurn = system;
    EXPECT_EQ(imported, 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "The work files were imported, but other copies of the program cannot use them "
                                     "yet: " + inData("saves.turn") + ": Input/output error\nThis copy tries again "
                                     "with its next Open or Write.");

    HeldChild other(HeldChild::Step::SetLockHeldElsewhere, 1, importAnsweringOf("a.hex"));
    EXPECT_TRUE(other.isHeld()) << "another copy did not wait for this one's turn";
    other.kill();

    boxes.clear();
    expectWriteReads(expectedB_);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.toStdString();
    expectWholeWithNothingLeft(expectedB_);
}

// The pointer's shape each time a save found the lock of the sets taken by another process.
std::vector<Qt::CursorShape> pointersWhileWaiting;
int (*systemLock)(int, int) = nullptr;

int lockNotingThePointer(int handle, int operation)
{
    const int locked = systemLock(handle, operation);
    const int error = errno;
    if (locked != 0 && error == EWOULDBLOCK)
        pointersWhileWaiting.push_back(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                                         : Qt::ArrowCursor);
    errno = error;
    return locked;
}

// A copy held in the middle of its import does not make another copy wait without end: while it
// waits the pointer is busy, and then Open and Write each say that the other copy was busy, that
// nothing was changed or sent, and that the command can be tried again.
TEST_F(SharedWorkFilesTest, ImportAndWriteWaitingTooLongForAnotherCopySayWhatHappened)
{
    HeldChild copyA(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(copyA.isHeld());
    const WorkFileContents halfInPlace = contentsIn(work_.path());
    systemLock = std::exchange(AtomicFile::diskCalls().lock, lockNotingThePointer);
    pointersWhileWaiting.clear();
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    AtomicFile::diskCalls().lock = systemLock;

    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, "Another running copy of the program was busy with the work files, so nothing was "
                                     "imported and the work files are as they were. Please try again.");
    EXPECT_EQ(boxes.shown()[1].text, "Another running copy of the program was busy with the work files, so nothing was "
                                     "sent to the device. Please try again.");
    ASSERT_GT(pointersWhileWaiting.size(), 4u);
    // The first try finds the lock taken; from then on the pointer is busy.
    EXPECT_EQ(std::count(pointersWhileWaiting.begin() + 1, pointersWhileWaiting.end(), Qt::BusyCursor),
              static_cast<std::ptrdiff_t>(pointersWhileWaiting.size()) - 2)
        << "the second wait's first try is the other";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(contentsIn(work_.path()), halfInPlace);
    EXPECT_TRUE(copyA.letGo());
    expectWholeWithNothingLeft(expectedB_);
}

// An import whose work files all took their places but whose folder could not be brought to the
// disk says that the work files are not complete, naming the folder, and Write takes nothing from
// them until a later try has brought the folder to the disk.
TEST_F(SharedWorkFilesTest, ImportWhoseFolderCannotBeSyncedIsNotCompleteUntilItIs)
{
    DiskCallsWatched disk;
    disk.failFolderSyncs(EIO, 2);  // the work folder and the record's pass before the renames
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown())
        EXPECT_EQ(box.text, "The work files are not complete: " + work_.path() + ": Input/output error");

    disk.failFolderSyncs(0);
    expectWriteReads(expectedB_);
    EXPECT_EQ(boxes.shown().size(), 2u);
    expectWholeWithNothingLeft(expectedB_);
}

// Work files of HEX file A, with a disk that refuses the rename onto the configuration file.
class RefusedRenameTest : public WorkFileSetTest {
protected:
    void SetUp() override
    {
        WorkFileSetTest::SetUp();
        ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
        disk_.refuseRenamesOnto(files_.config, EBUSY);
    }

    QTemporaryDir work_;
    const HexImport::WorkFiles files_ = workFilesIn(work_.path());
    DiskCallsWatched disk_;
};

// A run whose set was committed but whose last rename the disk refused, and that ended then: the
// next start, with the disk still refusing, keeps the set for a later start, which finishes it once
// the cause is gone.
TEST_F(RefusedRenameTest, ACommittedSetIsFinishedByTheFirstStartThatCan)
{
    EXPECT_EXIT(
        {
            MessageRecorder boxes;
            std::_Exit(HexImport::SplitHexFile(path("b.hex"), files_) == HexImport::WorkFileUnwritable ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    AtomicFile::finishLeftovers();
    EXPECT_EQ(readWholeFile(files_.config), expectedA_[2]) << "the refused rename is still refused";
    disk_.refuseRenamesOnto({}, 0);
    AtomicFile::finishLeftovers();
    EXPECT_EQ(contentsIn(work_.path()), expectedB_);
    EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// In the run itself: the import says that the work files are not complete, and the next import
// finishes the earlier set before it writes its own.
TEST_F(RefusedRenameTest, ACommittedSetIsFinishedBeforeTheNextImport)
{
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown()) {
        EXPECT_TRUE(box.text.startsWith("The work files are not complete: ")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("Device or resource busy")) << box.text.toStdString();
        EXPECT_EQ(box.icon, MsgBox::Icon::Exclamation);
    }

    disk_.refuseRenamesOnto({}, 0);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    EXPECT_EQ(contentsIn(work_.path()), expectedA_);
    EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// A disk that takes part of the work files, or none: the import gives -7 and names the cause in a
// box, and the work files of the earlier import stay, with nothing beside them.
struct WorkDiskCase {
    const char* name;
    qint64 roomLeft;  // free bytes left; below 0, the disk is mounted read-only
    const char* cause;
};

class WorkFileDisk : public WorkFileSetTest, public testing::WithParamInterface<WorkDiskCase> {};

TEST_P(WorkFileDisk, ImportFailsNamingTheCauseAndKeepsTheEarlierWorkFiles)
{
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(disk.path())), 1);
    ASSERT_TRUE(GetParam().roomLeft < 0 ? disk.makeReadOnly() : disk.fillLeaving(GetParam().roomLeft));

    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), workFilesIn(disk.path())), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith("The work files could not be written: ")) << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.shown()[0].text.contains(GetParam().cause)) << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(boxes.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(contentsIn(disk.path()), expectedA_);
    EXPECT_EQ(filesIn(disk.path()),
              (QStringList{".filler", "config.txt", "eedata.txt", "progmem.txt"}).mid(GetParam().roomLeft < 0 ? 1 : 0));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// Program memory takes 8 KB and EEDATA 16 KB: 14 KB left takes the first file and fails on the next.
INSTANTIATE_TEST_SUITE_P(Disks, WorkFileDisk,
                         testing::Values(WorkDiskCase{"full_after_the_first_file", 14 * 1024, "No space left on device"},
                                         WorkDiskCase{"full", 0, "No space left on device"},
                                         WorkDiskCase{"read_only", -1, "Read-only file system"}),
                         nameOf<WorkDiskCase>);

}  // namespace
