#include "core/Globals.h"
#include "core/IniReader.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/QuitSignals.h"
#include "shell/DataFolder.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The list of a save's temporary files and, when given, its record, as a run that ended while
// saving left them: each name ends in a NUL byte, and a complete record ends in "end\n".
void writeNotesOfAnEndedRun(const QString& dataFolder, const QStringList& listed, const QByteArray& record)
{
    QByteArray names;
    for (const QString& name : listed)
        names += QFile::encodeName(name) + '\0';
    ASSERT_TRUE(writeWholeFile(dataFolder + "/unfinished-saves.Ended001", names));
    if (!record.isNull()) {
        ASSERT_TRUE(writeWholeFile(dataFolder + "/committed-saves.Ended001", record));
    }
}

// A run stopped part way through replacing `path`.
void stopWhileWriting(const QString& path)
{
    stopPartWayThroughWrite([&path] { AtomicFile::write(path, QByteArray(100000, 'x')); }, 4096);
}

class LeftoverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataFolder_.isValid() && games_.isValid());
        AtomicFile::keepLeftoverListIn(dataFolder_.path());
    }
    void TearDown() override { AtomicFile::keepLeftoverListIn({}); }

    // The games folder's progmem.txt "old", and a temporary file "new" for it that the notes of an
    // ended run list and, when `committed`, commit; the temporary file.
    QString endedRunsSetOfOneFile(bool committed)
    {
        const QString temporary = games_.filePath("progmem.txt.brisquale-save-Pr0gMm");
        EXPECT_TRUE(writeWholeFile(games_.filePath("progmem.txt"), "old"));
        EXPECT_TRUE(writeWholeFile(temporary, "new"));
        writeNotesOfAnEndedRun(dataFolder_.path(), {temporary},
                               committed ? QFile::encodeName(temporary) + '\0' + "end\n" : QByteArray());
        return temporary;
    }

    QTemporaryDir dataFolder_;
    QTemporaryDir games_;
};

TEST_F(LeftoverTest, TemporaryFilesOfAKilledRunAreRemovedAndNothingElse)
{
    const QString game = games_.filePath("game.xml");
    ASSERT_TRUE(writeWholeFile(game, "<GameData>old</GameData>"));
    // Names that look like temporary files but were never written by a save, nor listed.
    const QStringList others{"game.xml.Ab12Cd", "game.xml.backup", "game.xml.brisquale-save-Ab12Cd", "notes.txt"};
    for (const QString& other : others)
        ASSERT_TRUE(writeWholeFile(games_.filePath(other), "keep"));
    stopWhileWriting(game);
    stopWhileWriting(dataFolder_.filePath("brisquale.ini"));
    ASSERT_EQ(filesIn(games_.path()).size(), 6) << filesIn(games_.path()).join(' ').toStdString();
    ASSERT_EQ(QDir(dataFolder_.path()).entryList({"brisquale.ini.brisquale-save-*"}, QDir::Files).size(), 1)
        << leftBehindIn(dataFolder_.path()).join(' ').toStdString();

    AtomicFile::finishLeftovers();
    EXPECT_EQ(filesIn(games_.path()), QStringList{"game.xml"} + others);
    EXPECT_EQ(readWholeFile(game), "<GameData>old</GameData>");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty());
}

TEST_F(LeftoverTest, CompletedAndFailedWritesLeaveNoTemporaryFileAndNoList)
{
    const QString game = games_.filePath("game.xml");
    EXPECT_EQ(AtomicFile::write(game, "<GameData/>"), std::nullopt);
    EXPECT_TRUE(AtomicFile::write(games_.path(), "<GameData/>").has_value());  // a folder cannot be replaced
    EXPECT_EQ(filesIn(games_.path()), QStringList{"game.xml"});
    EXPECT_EQ(readWholeFile(game), "<GameData/>");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty());
}

TEST_F(LeftoverTest, TemporaryFileOfANameWithALineBreakIsRemoved)
{
    stopWhileWriting(games_.filePath("Friday\nevening.xml"));
    ASSERT_EQ(filesIn(games_.path()).size(), 1);
    AtomicFile::finishLeftovers();
    EXPECT_TRUE(filesIn(games_.path()).isEmpty()) << filesIn(games_.path()).join(' ').toStdString();
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty());
}

// A second copy of the program that starts while this one saves leaves the save alone.
TEST_F(LeftoverTest, ASaveHeldWhileAnotherCopyStartsEndsWhole)
{
    const QString game = games_.filePath("game.xml");
    ASSERT_TRUE(writeWholeFile(game, "<GameData>old</GameData>"));
    const bool saved = holdAtDiskSync(
        1, [&game] { return !AtomicFile::write(game, "<GameData>new</GameData>"); },
        [] { AtomicFile::finishLeftovers(); });  // the other copy's start-up
    EXPECT_TRUE(saved);
    EXPECT_EQ(readWholeFile(game), "<GameData>new</GameData>");
    EXPECT_EQ(filesIn(games_.path()), QStringList{"game.xml"});
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// What a save that waits for the disk asks of it, in order: the new names reach the disk before the
// save counts as done, and those of a set before it is committed.
struct DiskOrderCase {
    const char* name;
    // Saves into the games folder, or beside the list in the data folder.
    std::function<bool(const QString& games, const QString& data)> save;  // whether it was saved
    QStringList calls;
};

void PrintTo(const DiskOrderCase& order, std::ostream* out)
{
    *out << order.name;
}

class DiskOrder : public LeftoverTest, public testing::WithParamInterface<DiskOrderCase> {};

TEST_P(DiskOrder, NewNamesReachTheDiskBeforeTheSaveIsDone)
{
    DiskCallsWatched disk;
    EXPECT_TRUE(GetParam().save(games_.path(), dataFolder_.path()));
    EXPECT_EQ(disk.calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, DiskOrder,
    testing::Values(
        DiskOrderCase{"game_file",
                      [](const QString& games, const QString&) { return !AtomicFile::write(games + "/game.xml", "<GameData/>"); },
                      {"sync data", "rename", "sync folder"}},
        DiskOrderCase{"score_sheet_made_again_from_its_game",
                      [](const QString& games, const QString&) {
                          return !AtomicFile::write(games + "/sheet.doc", "sheet", AtomicFile::Sync::ToSystem);
                      },
                      {"rename"}},
        DiskOrderCase{"set_beside_the_list",
                      [](const QString&, const QString& data) {
                          return !AtomicFile::writeTogether({{data + "/a.txt", "a"}, {data + "/b.txt", "b"}});
                      },
                      {"sync data", "sync data", "sync data", "sync folder", "rename", "rename", "sync folder"}},
        DiskOrderCase{"set_in_a_folder_of_its_own",
                      [](const QString& games, const QString&) {
                          return !AtomicFile::writeTogether({{games + "/a.txt", "a"}, {games + "/b.txt", "b"}});
                      },
                      {"sync data", "sync data", "sync folder", "sync data", "sync folder", "rename", "rename",
                       "sync folder"}}),
    [](const testing::TestParamInfo<DiskOrderCase>& info) { return std::string(info.param.name); });

// A folder whose new names cannot be brought to the disk fails the save that waits for them,
// naming the folder, though its file is new.
TEST_F(LeftoverTest, FolderThatCannotBeSyncedFailsTheSaveNamingTheFolder)
{
    DiskCallsWatched disk;
    disk.failFolderSyncs(EIO);
    const std::optional<QString> failure = AtomicFile::write(games_.filePath("game.xml"), "<GameData/>");
    EXPECT_EQ(failure, games_.path() + ": Input/output error");
    EXPECT_EQ(filesIn(games_.path()), QStringList{"game.xml"});
}

// A set whose files took their places but whose folders are not on the disk yet is not finished:
// it stays unfinished, its record kept, until a later try has brought every folder of it to the
// disk; only then can it be read.
TEST_F(LeftoverTest, SetIsFinishedOnlyOnceItsFoldersAreOnTheDisk)
{
    DiskCallsWatched disk;
    disk.failFolderSyncs(EIO, 2);  // the games folder and the record's pass; those after the renames fail
    const QStringList files{games_.filePath("a.txt"), dataFolder_.filePath("b.txt")};
    const auto setFailure = AtomicFile::writeTogether({{files[0], "a"}, {files[1], "b"}});
    ASSERT_TRUE(setFailure.has_value());
    EXPECT_EQ(setFailure->cause, games_.path() + ": Input/output error");
    EXPECT_EQ(setFailure->kind, AtomicFile::SetFailure::Kind::Unfinished);
    EXPECT_EQ(readWholeFile(files[0]), "a");
    EXPECT_EQ(readWholeFile(files[1]), "b");

    std::vector<std::optional<QByteArray>> contents;
    const auto unread = AtomicFile::readTogether(files, contents);
    ASSERT_TRUE(unread.has_value());
    EXPECT_EQ(unread->kind, AtomicFile::SetFailure::Kind::Unfinished);
    EXPECT_EQ(unread->cause, games_.path() + ": Input/output error");
    EXPECT_EQ(contents, (std::vector<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(leftBehindIn(dataFolder_.path()).filter("committed-saves.").size(), 1);

    disk.failFolderSyncs(0);
    disk.forgetCalls();
    EXPECT_EQ(AtomicFile::readTogether(files, contents), std::nullopt);
    EXPECT_EQ(contents, (std::vector<std::optional<QByteArray>>{QByteArray("a"), QByteArray("b")}));
    EXPECT_EQ(disk.calls(), (QStringList{"sync folder", "sync folder"}));
    EXPECT_EQ(leftBehindIn(dataFolder_.path()), (QStringList{"b.txt"}));
}

// The same for a committed set of an ended run that a start finishes: all of its files were
// renamed by that run, and only the folder sync is left.
TEST_F(LeftoverTest, StartFinishesAnEndedRunsSetOnlyOnceItsFolderIsOnTheDisk)
{
    const QString file = games_.filePath("progmem.txt");
    ASSERT_TRUE(writeWholeFile(file, "new"));
    const QString temporary = file + ".brisquale-save-Pr0gMm";
    writeNotesOfAnEndedRun(dataFolder_.path(), {temporary}, QFile::encodeName(temporary) + '\0' + "end\n");
    DiskCallsWatched disk;
    disk.failFolderSyncs(EIO);
    EXPECT_EQ(AtomicFile::finishLeftovers(), games_.path() + ": Input/output error");
    EXPECT_EQ(leftBehindIn(dataFolder_.path()), (QStringList{"committed-saves.Ended001", "unfinished-saves.Ended001"}));

    disk.failFolderSyncs(0);
    EXPECT_EQ(AtomicFile::finishLeftovers(), std::nullopt);
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// The list and the record of a data folder copied from elsewhere, or made up: whatever they name,
// only the program's own temporary files beside the file they were written for are removed, or
// renamed over that file.
enum class Entry { File, LinkToAFileElsewhere, Folder };

struct CraftedCase {
    const char* name;
    const char* fileName;  // in the games folder
    Entry entry;
    bool listedRelative = false;  // listed by its name alone, from the games folder as current folder
};

void PrintTo(const CraftedCase& crafted, std::ostream* out)
{
    *out << crafted.name;
}

class CraftedLeftovers : public LeftoverTest, public testing::WithParamInterface<CraftedCase> {};

TEST_P(CraftedLeftovers, NamedFileIsNeitherRemovedNorRenamed)
{
    const CraftedCase& crafted = GetParam();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString game = games_.filePath("game.xml");
    ASSERT_TRUE(writeWholeFile(game, "<GameData>old</GameData>"));
    const QString named = games_.filePath(crafted.fileName);
    const QString thesis = elsewhere.filePath("thesis");
    switch (crafted.entry) {
    case Entry::File:
        ASSERT_TRUE(writeWholeFile(named, "keep"));
        break;
    case Entry::LinkToAFileElsewhere:
        ASSERT_TRUE(writeWholeFile(thesis, "keep"));
        ASSERT_TRUE(QFile::link(thesis, named));
        break;
    case Entry::Folder:
        ASSERT_TRUE(QDir().mkpath(named));
        ASSERT_TRUE(writeWholeFile(named + "/inside", "keep"));
        break;
    }
    const QString listed = crafted.listedRelative ? QString(crafted.fileName) : named;
    writeNotesOfAnEndedRun(dataFolder_.path(), {listed}, QFile::encodeName(listed) + '\0' + "end\n");

    const QString current = QDir::currentPath();
    QDir::setCurrent(games_.path());
    AtomicFile::finishLeftovers();
    QDir::setCurrent(current);

    const QFileInfo info(named);
    switch (crafted.entry) {
    case Entry::File:
        EXPECT_EQ(readWholeFile(named), "keep");
        break;
    case Entry::LinkToAFileElsewhere:
        EXPECT_TRUE(info.isSymLink());
        EXPECT_EQ(readWholeFile(thesis), "keep");
        break;
    case Entry::Folder:
        EXPECT_TRUE(info.isDir() && !info.isSymLink());
        EXPECT_EQ(readWholeFile(named + "/inside"), "keep");
        break;
    }
    EXPECT_EQ(readWholeFile(game), "<GameData>old</GameData>");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CraftedLeftovers,
    testing::Values(CraftedCase{"backup_of_a_thesis", "thesis.backup", Entry::File},
                    CraftedCase{"makefile_of_a_platform", "Makefile.linux1", Entry::File},
                    CraftedCase{"dot_and_six_characters", "game.xml.Ab12Cd", Entry::File},
                    CraftedCase{"mark_with_five_characters", "game.xml.brisquale-save-Ab12C", Entry::File},
                    CraftedCase{"mark_with_seven_characters", "game.xml.brisquale-save-Ab12Cd3", Entry::File},
                    CraftedCase{"mark_without_a_file_name", ".brisquale-save-Ab12Cd", Entry::File},
                    CraftedCase{"marked_link_to_a_file_elsewhere", "game.xml.brisquale-save-Ab12Cd", Entry::LinkToAFileElsewhere},
                    CraftedCase{"marked_folder", "game.xml.brisquale-save-Ab12Cd", Entry::Folder},
                    CraftedCase{"marked_name_without_its_folder", "game.xml.brisquale-save-Ab12Cd", Entry::File, true}),
    [](const testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

// What a run killed while it wrote two files as one left; the next start makes both new or leaves
// both old, and removes every temporary file.
enum class Record { Complete, CutShort, None };

struct UnfinishedSetCase {
    const char* name;
    Record record;       // of the temporary files of the set, all of them written
    bool firstRenamed;   // the run had put the first file in place before it was killed
    bool bothNew;
};

void PrintTo(const UnfinishedSetCase& set, std::ostream* out)
{
    *out << set.name;
}

class UnfinishedSet : public LeftoverTest, public testing::WithParamInterface<UnfinishedSetCase> {};

TEST_P(UnfinishedSet, StartUpFinishesTheSetOrUndoesIt)
{
    const UnfinishedSetCase& set = GetParam();
    const QString files[] = {games_.filePath("progmem.txt"), games_.filePath("eedata.txt")};
    const QString temporaries[] = {files[0] + ".brisquale-save-Pr0gMm", files[1] + ".brisquale-save-EeD4ta"};
    QByteArray record;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(writeWholeFile(files[i], "old"));
        ASSERT_TRUE(writeWholeFile(temporaries[i], "new"));
        record += QFile::encodeName(temporaries[i]) + '\0';
    }
    record += "end\n";
    writeNotesOfAnEndedRun(dataFolder_.path(), {temporaries[0], temporaries[1]},
                           set.record == Record::Complete   ? record
                           : set.record == Record::CutShort ? record.chopped(2)
                                                            : QByteArray());
    if (set.firstRenamed) {
        ASSERT_TRUE(QFile::remove(files[0]) && QFile::rename(temporaries[0], files[0]));
    }

    AtomicFile::finishLeftovers();
    const QByteArray expected = set.bothNew ? "new" : "old";
    EXPECT_EQ(readWholeFile(files[0]), expected);
    EXPECT_EQ(readWholeFile(files[1]), expected);
    EXPECT_EQ(filesIn(games_.path()), (QStringList{"eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, UnfinishedSet,
                         testing::Values(UnfinishedSetCase{"all_written_none_renamed", Record::Complete, false, true},
                                         UnfinishedSetCase{"all_written_first_renamed", Record::Complete, true, true},
                                         UnfinishedSetCase{"record_cut_short", Record::CutShort, false, false},
                                         UnfinishedSetCase{"not_all_written", Record::None, false, false}),
                         [](const testing::TestParamInfo<UnfinishedSetCase>& info) { return std::string(info.param.name); });

// A record that exists but cannot be read may commit a set: nothing of the set is removed until a
// start can read it, and that start finishes the set.
TEST_F(LeftoverTest, RecordThatCannotBeReadKeepsItsSetForALaterStart)
{
    const QString file = games_.filePath("progmem.txt");
    const QString temporary = endedRunsSetOfOneFile(true);
    const QString record = dataFolder_.filePath("committed-saves.Ended001");
    ASSERT_TRUE(QFile::setPermissions(record, QFile::WriteOwner));
    {
        FileAccessRulesApply rules;
        const std::optional<QString> unfinished = AtomicFile::finishLeftovers();
        ASSERT_TRUE(unfinished.has_value());
        EXPECT_TRUE(unfinished->contains("Permission denied")) << unfinished->toStdString();
    }
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(readWholeFile(temporary), "new");

    ASSERT_TRUE(QFile::setPermissions(record, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(AtomicFile::finishLeftovers(), std::nullopt);
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_EQ(filesIn(games_.path()), QStringList{"progmem.txt"});
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// A temporary file of an ended run that cannot be removed yet stays listed for a later start, and
// keeps no set from being written.
TEST_F(LeftoverTest, LeftoverThatCannotBeRemovedYetHoldsNoSetBack)
{
    SmallDisk disk(64 * 1024);
    ASSERT_TRUE(disk.isValid());
    const QString temporary = disk.filePath("game.xml.brisquale-save-G4m3Xx");
    ASSERT_TRUE(writeWholeFile(temporary, "<GameData>half"));
    writeNotesOfAnEndedRun(dataFolder_.path(), {temporary}, QByteArray());
    ASSERT_TRUE(disk.makeReadOnly());

    EXPECT_EQ(AtomicFile::writeTogether({{games_.filePath("a.txt"), "a"}, {games_.filePath("b.txt"), "b"}}), std::nullopt);
    EXPECT_EQ(readWholeFile(games_.filePath("b.txt")), "b");
    EXPECT_TRUE(QFile::exists(temporary));
    EXPECT_EQ(leftBehindIn(dataFolder_.path()), QStringList{"unfinished-saves.Ended001"});
}

// Runs `work` in a child process (a copy of this one): whether it ended within the deadline,
// reporting success. A child still running then is killed.
bool endsInTime(const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(work() ? 0 : 1);
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > kDeadlineMs) {
            ADD_FAILURE() << "the child did not end";
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        QThread::msleep(10);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FIFO in the place of a record holds up neither a start nor a set nor a read: each goes on at
// once, keeping the set whose record cannot be read and naming it.
TEST_F(LeftoverTest, FifoInThePlaceOfARecordHoldsNothingUp)
{
    const QString file = games_.filePath("progmem.txt");
    const QString temporary = endedRunsSetOfOneFile(false);
    const QString record = dataFolder_.filePath("committed-saves.Ended001");
    ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);

    EXPECT_TRUE(endsInTime([&] {
        const QString cause = record + ": Not a plain file";
        const std::optional<QString> start = AtomicFile::finishLeftovers();
        const auto set = AtomicFile::writeTogether({{games_.filePath("a.txt"), "a"}, {games_.filePath("b.txt"), "b"}});
        std::vector<std::optional<QByteArray>> contents;
        const auto read = AtomicFile::readTogether({file}, contents);
        return start == cause && set && set->cause == cause && set->kind == AtomicFile::SetFailure::Kind::Unfinished
               && read && read->cause == cause;
    }));
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(readWholeFile(temporary), "new");
}

// Where no lock works, a turn file of any size is read no further than an id can be long: a huge
// one holds up neither a start nor a set nor a read, and the set and the read refuse, naming it.
TEST_F(LeftoverTest, HugeTurnFileIsReadNoFurtherThanAnId)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    const QString turn = dataFolder_.filePath("saves.turn");
    QFile huge(turn);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(64) << 30));
    huge.close();

    EXPECT_TRUE(endsInTime([&] {
        const QString cause = turn + ": It names no copy of the program";
        const std::optional<QString> start = AtomicFile::finishLeftovers();
        const auto set = AtomicFile::writeTogether({{games_.filePath("a.txt"), "a"}});
        std::vector<std::optional<QByteArray>> contents;
        const auto read = AtomicFile::readTogether({games_.filePath("a.txt")}, contents);
        return !start && set && set->cause == cause && read && read->cause == cause;
    }));
    EXPECT_FALSE(QFileInfo::exists(games_.filePath("a.txt")));
}

// A list naming bytes that are no text: no file whose name merely reads alike is removed.
TEST_F(LeftoverTest, EntryOfBytesThatAreNoTextIsNotTakenForAnotherFile)
{
    const QByteArray listed = QFile::encodeName(games_.path()) + "/\xFFx.brisquale-save-Ab12Cd";
    const QString readAlike = QFile::decodeName(listed);
    ASSERT_NE(QFile::encodeName(readAlike), listed);
    ASSERT_TRUE(writeWholeFile(readAlike, "keep"));
    ASSERT_TRUE(writeWholeFile(dataFolder_.filePath("unfinished-saves.Ended001"), listed + '\0'));

    AtomicFile::finishLeftovers();
    EXPECT_EQ(readWholeFile(readAlike), "keep");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// With no list folder kept, sets and reads look for no notes: not even those in the working
// folder, here also the root folder of the copy, are acted on.
TEST_F(LeftoverTest, WithoutAListFolderNoNotesAreLookedFor)
{
    const QString file = games_.filePath("x.txt");
    ASSERT_TRUE(writeWholeFile(file, "old"));
    ASSERT_TRUE(writeWholeFile(file + ".brisquale-save-Ab12Cd", "new"));
    const QByteArray entry = QByteArray("/x.txt.brisquale-save-Ab12Cd") + '\0';
    writeNotesOfAnEndedRun(games_.path(), {"/x.txt.brisquale-save-Ab12Cd"}, entry + "end\n");
    AtomicFile::keepLeftoverListIn({});

    EXPECT_TRUE(endsInTime([this] {
        if (::chroot(QFile::encodeName(games_.path()).constData()) != 0 || ::chdir("/") != 0)
            return false;
        const QStringList read{"/x.txt"};
        const std::vector<AtomicFile::Content> written{{"/y.txt", "y"}, {"/z.txt", "z"}};
        std::vector<std::optional<QByteArray>> contents;
        const bool readAlone = !AtomicFile::readTogether(read, contents) && contents[0] == "old";
        return readAlone && !AtomicFile::writeTogether(written);
    }));
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(readWholeFile(file + ".brisquale-save-Ab12Cd"), "new");
    EXPECT_TRUE(QFile::exists(games_.filePath("committed-saves.Ended001")));
}

// A start while another copy holds the lock of the sets leaves an ended run's committed set for a
// later start, and says why.
TEST_F(LeftoverTest, StartWhileAnotherCopyHoldsTheLockSaysWhyASetWaits)
{
    const QString file = games_.filePath("progmem.txt");
    const QString temporary = endedRunsSetOfOneFile(true);
    HeldChild otherCopy([this] {
        const int handle = ::open(QFile::encodeName(dataFolder_.filePath("saves.lock")).constData(), O_RDWR | O_CREAT, 0600);
        if (::flock(handle, LOCK_EX) != 0)
            return false;
        HeldChild::holdHere();
        return true;
    });
    ASSERT_TRUE(otherCopy.isHeld());

    EXPECT_EQ(AtomicFile::finishLeftovers(),
              dataFolder_.path() + ": Another running copy of the program was busy with its sets of files");
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_TRUE(otherCopy.letGo());
    EXPECT_EQ(AtomicFile::finishLeftovers(), std::nullopt);
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// A disk that takes part of a write, or none of it: the write fails with the system's own words for
// the cause, and the file and its folder are as they were.
struct RefusingDiskCase {
    const char* name;
    qint64 roomLeft;  // free bytes left on the disk; below 0, the disk is mounted read-only
    const char* cause;
};

void PrintTo(const RefusingDiskCase& refusing, std::ostream* out)
{
    *out << refusing.name;
}

class RefusingDisk : public testing::TestWithParam<RefusingDiskCase> {};

TEST_P(RefusingDisk, WriteFailsNamingTheCauseAndKeepsTheOldFile)
{
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    const QString game = disk.filePath("game.xml");
    ASSERT_TRUE(writeWholeFile(game, "<GameData>old</GameData>"));
    ASSERT_TRUE(GetParam().roomLeft < 0 ? disk.makeReadOnly() : disk.fillLeaving(GetParam().roomLeft));

    const std::optional<QString> failure = AtomicFile::write(game, QByteArray(64 * 1024, 'n'));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(GetParam().cause)) << failure->toStdString();
    EXPECT_EQ(readWholeFile(game), "<GameData>old</GameData>");
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".filler", "game.xml"}).mid(GetParam().roomLeft < 0 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Disks, RefusingDisk,
                         testing::Values(RefusingDiskCase{"full_part_way", 16 * 1024, "No space left on device"},
                                         RefusingDiskCase{"full", 0, "No space left on device"},
                                         RefusingDiskCase{"read_only", -1, "Read-only file system"}),
                         [](const testing::TestParamInfo<RefusingDiskCase>& info) { return info.param.name; });

TEST(QuitSignalsTest, SignalsWaitForTheHandlerAndReachItInTheEventLoop)
{
    int calls = 0;
    {
        QuitSignals quitSignals;
        std::raise(SIGTERM);  // before a handler: kept, and the process lives on
        QCoreApplication::processEvents();
        quitSignals.whenCaught([&calls] { ++calls; });
        EXPECT_EQ(calls, 0);
        for (int i = 0; i < 100 && calls == 0; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(calls, 1);
        std::raise(SIGINT);
        for (int i = 0; i < 100 && calls == 1; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(calls, 2);
    }
}

// The program itself, started as an operator starts it, then asked to stop.
class ProgramStopTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Default files in place and a large screen: start-up shows no message box.
        MessageRecorder messages;
        ASSERT_EQ(DataFolder::setUp(Folders::localAppDataFolder(), Folders::programFolder()), std::nullopt);
        ASSERT_TRUE(QDir().mkpath(tempFolder()));
        ASSERT_TRUE(writeWholeFile(root_.filePath("screen.json"),
                                   R"({"screens": [{"name": "big", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
    }

    QString tempFolder() const { return root_.filePath("tmp"); }

    QStringList wordFolders() const
    {
        return QDir(tempFolder()).entryList({"brisquale-word-*"}, QDir::Dirs | QDir::Hidden);
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", tempFolder());
        environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + root_.filePath("screen.json"));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_.start(QCoreApplication::applicationDirPath() + "/brisquale", QStringList());
        ASSERT_TRUE(program_.waitForStarted());
        // The word processor's working folder is made at the end of start-up.
        QElapsedTimer waited;
        waited.start();
        while (wordFolders().isEmpty() && program_.state() == QProcess::Running && waited.elapsed() < 30000)
            QThread::msleep(20);
        ASSERT_EQ(wordFolders().size(), 1);
    }

    QTemporaryDir root_;
    QProcess program_;
};

TEST_P(ProgramStopTest, EndsThroughItsShutDownAndStartsByRemovingLeftovers)
{
    const QString dataFolder = Folders::dataFolder();
    const QString settings = dataFolder + "/brisquale.ini";
    const QByteArray settingsBefore = readWholeFile(settings);
    AtomicFile::keepLeftoverListIn(dataFolder);
    stopWhileWriting(settings);
    AtomicFile::keepLeftoverListIn({});
    ASSERT_GT(filesIn(dataFolder).size(), 5);

    start();
    EXPECT_EQ(filesIn(dataFolder), (QStringList{"brisquale.ini", "members.mdb", "scenarios.mdb", "score_card.doc"}));
    EXPECT_EQ(readWholeFile(settings), settingsBefore);

    ::kill(static_cast<pid_t>(program_.processId()), GetParam());
    ASSERT_TRUE(program_.waitForFinished(30000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_TRUE(wordFolders().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStopTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

}  // namespace
