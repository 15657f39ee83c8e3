// The bootloader window against the simulated PIC24 bootloader, driven through its toolbar,
// status bar and menus.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "firmware/HexImport.h"
#include "firmware/frmBootload.h"
#include "platform/AtomicFile.h"
#include "platform/PicBoot.h"
#include "platform/FileDialog.h"
#include "shell/frmRx.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/devices/Pic24Bootloader.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The simulated device is linked as this COM port, which matches the commport setting that SetUp
// writes and the "COM3" shown in the port panel.
constexpr int kPort = 3;

class BootloaderWindowTest : public testing::Test {
protected:
    // Each test gets its own data folder, and the file dialog is replaced so that Open picks
    // hexPath_ without asking anyone.
    void SetUp() override
    {
        DataPath = testDataFolder();
        QDir().mkpath(DataPath);
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 3"));
        FileDialog::setChooser([this](const FileDialog::Request&) { return hexPath_; });
    }
    void TearDown() override
    {
        // The window goes first, while the chooser and the leftover-list folder it may still use
        // are in place; clearing the folder undoes the keepLeftoverListIn calls that some tests
        // make.
        window_.reset();
        FileDialog::setChooser(nullptr);
        AtomicFile::keepLeftoverListIn({});
    }

    // The device's 2 and 7 appear as "v2.7" in the version panel. The instructions at 0 and 2 are
    // what the window reads back as the reset vector "04 0C 00 00 00 00 00 00 ". The settings file
    // must exist before the window is built, because the window loads it on construction. The
    // program-starter hook only records the program and its arguments in started_, so no editor
    // really starts.
    void start(std::uint16_t deviceId = kListedDevice, const QString& bitRateIndex = QStringLiteral("6"), int deviceType = 1)
    {
        device_ = std::make_unique<Pic24Bootloader>(deviceId, 2, 7, 128);
        // A failed assertion here returns only from start(), not from the test that called it.
        ASSERT_TRUE(device_->linkAsComPort(kPort));
        device_->setInstruction(0, {0x04, 0x0C, 0x00});
        device_->setInstruction(2, {0x00, 0x00, 0x00});
        const QString ini = DataPath + QStringLiteral("/P24qp.ini");
        ASSERT_TRUE(writeWholeFile(ini, bootIniText(bitRateIndex, deviceType).toLatin1()));
        window_ = std::make_unique<frmBootload>(nullptr, ini);
        window_->setProgramStarter([this](const QString& program, const QStringList& arguments, auto) {
            started_.push_back(QStringList{program} + arguments);
        });
    }

    // The simulated device and a window whose settings name this editor line.
    void startWithEditor(const char* editorLine)
    {
        // The window that start() built is replaced by one that reads the edited settings. The new
        // window has no program-starter hook, so it really starts programs unless the test
        // installs a hook.
        start();
        const QString ini = DataPath + QStringLiteral("/P24qp.ini");
        ASSERT_TRUE(writeWholeFile(
            ini, bootIniText(QStringLiteral("6"), 1).replace(QStringLiteral("editor=myeditor --new"), editorLine).toLatin1()));
        window_ = std::make_unique<frmBootload>(nullptr, ini);
    }
    QString errorLog() const { return DataPath + QStringLiteral("/errorlog.txt"); }
    // Needs start() or startWithEditor() first. Spoiling the read-back at 0x40 makes the write's
    // verify fail there, and the error log names that address.
    void writeWithAVerifyError()
    {
        importImage();
        click("Connect");
        device_->spoilReadBack(0x40);
        click("Write");
        EXPECT_EQ(status(), QStringLiteral("Verify error received..."));
        EXPECT_TRUE(readWholeFile(errorLog()).startsWith("Verify Error at 0x40 "));
    }
    // The operator is told what could not show the log, and where the log is.
    void expectOneBoxNaming(const MessageRecorder& boxes, const char* program) const
    {
        // Exactly one box is expected, so a second box from the same failure would fail the check.
        ASSERT_EQ(boxes.shown().size(), 1u);
        const MsgBox::Request& box = boxes.shown()[0];
        EXPECT_EQ(box.icon, MsgBox::Icon::Exclamation);
        EXPECT_TRUE(box.text.contains(QLatin1String(program))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(errorLog())) << box.text.toStdString();
    }

    // A desktop opener of our own first on PATH until the returned guard goes.
    std::shared_ptr<void> openerOnPath(const QByteArray& script) const
    {
        const QString bin = DataPath + QStringLiteral("/bin");
        QDir().mkpath(bin);
        const QString opener = bin + QStringLiteral("/xdg-open");
        EXPECT_TRUE(writeWholeFile(opener, "#!/bin/sh\n" + script));
        // The script has to be executable for the program search on PATH to start it as xdg-open.
        QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner);
        std::shared_ptr<void> pathRestored(nullptr, [path = qgetenv("PATH")](void*) { qputenv("PATH", path); });
        qputenv("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
        return pathRestored;
    }

    // The key is the object name of a toolbar action; triggering it runs that command as a toolbar
    // click would.
    void click(const char* key) { window_->Toolbar1->findChild<QAction*>(QLatin1String(key))->trigger(); }
    QString status() const { return window_->panelText(frmBootload::StatusPanel); }

    // One program row from HEX address 0 and 16 bytes of EEDATA at FE0000h.
    QByteArray imageHex()
    {
        program_ = randomBytes(256, 11);
        for (qsizetype i = 3; i < program_.size(); i += 4)
            program_[i] = 0;
        // Two 128-byte records at HEX addresses 0 and 128 fill the program row. The type-4 record
        // sets the upper address to 00FEh, so the record at 0 that follows lands at FE0000h, which
        // makes 16 EEDATA bytes of 5Ah.
        return hexRecord(0, 0, program_.left(128)) + hexRecord(0, 128, program_.mid(128))
               + hexRecord(4, 0, QByteArray("\x00\xFE", 2)) + hexRecord(0, 0, QByteArray(16, '\x5A')) + kHexEndRecord;
    }
    // The HEX file that the file dialog chooses.
    void putHexFile(const QByteArray& hex)
    {
        hexPath_ = DataPath + QStringLiteral("/image.hex");
        ASSERT_TRUE(writeWholeFile(hexPath_, hex));
    }
    void importImage()
    {
        // Open calls the file dialog, which returns hexPath_ through the chooser set in SetUp.
        putHexFile(imageHex());
        click("Open");
        EXPECT_EQ(status(), QStringLiteral("HEX file imported..."));
        EXPECT_EQ(window_->txtFileName->text(), hexPath_);
    }

    // The device holds the program and EEDATA of imageHex().
    void expectImageOnTheDevice() const
    {
        // Each device address takes two steps and four HEX bytes: at address 2 the device's
        // instruction is compared with program_[4] to program_[7]. The 64 addresses from 0 to 126
        // cover all 256 bytes.
        for (std::uint32_t address = 0; address < 128; address += 2) {
            const auto written = device_->instruction(address);
            for (std::uint32_t i = 0; i < 4; ++i)
                ASSERT_EQ(written[i], static_cast<quint8>(program_[2 * address + i])) << address;
        }
        // FE000Fh is the last of the 16 EEDATA bytes.
        EXPECT_EQ(device_->eeDataByte(0xFE000F), 0x5A);
    }

    int packetsWithCommand(quint8 command) const
    {
        int count = 0;
        for (const QByteArray& packet : device_->packets())
            count += static_cast<quint8>(packet[0]) == command ? 1 : 0;
        return count;
    }

    std::unique_ptr<SmallDisk> disk_;  // outlives the device and the window that use it
    std::unique_ptr<Pic24Bootloader> device_;
    std::unique_ptr<frmBootload> window_;
    QString hexPath_;
    QByteArray program_;
    // One entry for each start: the program, then its arguments.
    std::vector<QStringList> started_;
};

TEST_F(BootloaderWindowTest, LoadsItsSettingsThenConnectsAndDisconnects)
{
    start();
    EXPECT_EQ(status(), QStringLiteral("Not connected..."));
    EXPECT_EQ(window_->panelText(frmBootload::PortPanel), QStringLiteral("COM3"));
    // Bit-rate index 6 from the settings shows as 38400 and checks only the baud item at index 5.
    EXPECT_EQ(window_->panelText(frmBootload::BitRatePanel), QStringLiteral("38400"));
    for (std::size_t i = 0; i < window_->M_FPBaud.size(); ++i)
        EXPECT_EQ(window_->M_FPBaud[i]->isChecked(), i == 5) << i;

    click("Connect");
    EXPECT_EQ(status(), QStringLiteral("Device found..."));
    EXPECT_EQ(window_->panelText(frmBootload::DevicePanel), QStringLiteral("PIC24FTEST"));
    EXPECT_EQ(window_->panelText(frmBootload::VersionPanel), QStringLiteral("v2.7"));
    EXPECT_EQ(device_->baudRate(), 38400);
    // The profile id is the decimal form of kListedDevice, the key of its DEVICELIST entry.
    EXPECT_EQ(window_->comms().profile.id, QStringLiteral("37386"));
    EXPECT_EQ(window_->comms().profile.resetVector, QStringLiteral("04 0C 00 00 00 00 00 00 "));
    EXPECT_TRUE(window_->M_MemAccess[1]->isChecked() && window_->M_MemAccess[2]->isChecked());  // devicetype 1

    click("Connect");
    EXPECT_EQ(status(), QStringLiteral("Not connected..."));
    EXPECT_EQ(window_->panelText(frmBootload::DevicePanel), QStringLiteral(" "));
    // After the disconnect, no port is held.
    EXPECT_EQ(window_->comms().PortHandle, -1);
}

TEST_F(BootloaderWindowTest, SettingThatCannotBeReadStopsTheLoadWithACoreError)
{
    // An empty bitrateindex in the settings cannot be read as a number, so loading stops with this
    // core error.
    start(kListedDevice, QString());
    EXPECT_EQ(status(), QStringLiteral("Core error:  Type mismatch"));
}

TEST_F(BootloaderWindowTest, WritesTheImportedImageAndConfirmsIt)
{
    start();
    importImage();
    click("Connect");
    click("Write");
    EXPECT_EQ(status(), QStringLiteral("Finished operation..."));
    expectImageOnTheDevice();
    EXPECT_EQ(device_->verifyOkCount(), 1);
    // A write that verifies calls no editor.
    EXPECT_TRUE(started_.empty());
}

TEST_F(BootloaderWindowTest, VerifyErrorOpensTheLogInTheEditorAndSkipsTheConfirmation)
{
    start();
    importImage();
    click("Connect");
    device_->spoilReadBack(0x40);
    click("Write");
    EXPECT_EQ(status(), QStringLiteral("Verify error received..."));
    ASSERT_EQ(started_.size(), 1u);
    // The editor line "myeditor --new" is split into the program and its argument, and the log's
    // path is added last.
    EXPECT_EQ(started_[0], (QStringList{QStringLiteral("myeditor"), QStringLiteral("--new"),
                                        DataPath + QStringLiteral("/errorlog.txt")}));
    EXPECT_TRUE(readWholeFile(DataPath + QStringLiteral("/errorlog.txt")).startsWith("Verify Error at 0x40 "));
    EXPECT_EQ(device_->verifyOkCount(), 0);
    EXPECT_EQ(packetsWithCommand(0x05), 0);  // the command ended before EEDATA
}

TEST_F(BootloaderWindowTest, VerifyErrorNamesTheLogWhenNothingCanShowIt)
{
    // The programs really started: an editor that does not exist, and a desktop opener that finds
    // no program for the log (as xdg-open without a desktop does, exit code 3).
    const auto pathRestored = openerOnPath("echo \"no method available for opening '$1'\" >&2\nexit 3\n");

    // The configured editor, and the desktop's opener when none is configured; through the window's
    // hook, which says the start failed, or through the real start.
    const struct {
        const char* editorLine;
        const char* program;
        bool hooked;
    } cases[] = {{"editor=myeditor --new", "myeditor", true},
                 {"editor=", "xdg-open", true},
                 {"editor=no-such-editor", "no-such-editor", false},
                 {"editor=", "xdg-open", false}};
    // Each case builds a new window and device and writes with a verify error. A hooked start
    // fails at once through failed(); an unhooked one starts the named program for real, where
    // no-such-editor cannot start and the opener script exits with code 3.
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.editorLine) + (test.hooked ? " hooked" : " started"));
        startWithEditor(test.editorLine);
        QStringList tried;
        if (test.hooked) {
            window_->setProgramStarter(
                [&tried](const QString& program, const QStringList& arguments, const std::function<void()>& failed) {
                    tried = QStringList{program} + arguments;
                    failed();
                });
        }
        MessageRecorder boxes;
        writeWithAVerifyError();
        // The box may only come once the failed start has been reported, so the test waits for it.
        EXPECT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }));

        if (test.hooked) {
            EXPECT_EQ(tried.value(0), QLatin1String(test.program));
            // The log's path is the last argument given to the program.
            EXPECT_EQ(tried.value(tried.size() - 1), errorLog());
        }
        expectOneBoxNaming(boxes, test.program);
        window_.reset();
        // The device goes too, so that the next case's start() links a new one to the same port.
        device_.reset();
    }
}

// The desktop's opener hands the log to an editor that runs on after the opener has ended and
// warns on its output now and then, as desktop programs do.
TEST_F(BootloaderWindowTest, WhatTheDesktopOpenerStartsOutlivesItAndCanWriteItsOutput)
{
    const QString marker = DataPath + QStringLiteral("/editor warned");
    // The opener exits at once with code 0. Its background subshell writes to stdout and stderr
    // ten times, 0.2 s apart, and only then creates the marker, so the marker appears only if that
    // subshell lived on and could write after the opener ended.
    const auto pathRestored = openerOnPath(
        "( for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.2; echo \"editor: warning $i\"; echo \"editor: warning $i\" >&2; done\n"
        "  : > '" + marker.toLocal8Bit() + "' ) &\n"
        "exit 0\n");
    startWithEditor("editor=");
    writeWithAVerifyError();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
}

// Set for the second run of this program in which the window starts the opener and the run ends.
constexpr char kOpenerProbeFolder[] = "BRISQUALE_OPENER_PROBE_FOLDER";

// The shell script and the probe run agree on these files in the given folder.
QString openerProbeFile(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

// The desktop opener that the probe's window starts: it says it runs, then waits for the word to
// go on (no longer than a test waits) and says it lived to see it.
QByteArray waitingOpener(const QString& folder)
{
    const QByteArray started = openerProbeFile(folder, "opener started").toLocal8Bit();
    const QByteArray go = openerProbeFile(folder, "go").toLocal8Bit();
    const QByteArray lived = openerProbeFile(folder, "opener lived").toLocal8Bit();
    // The loop waits kDeadlineMs / 50 rounds of 0.05 s, about one test deadline (a 5000 ms
    // deadline gives 100 rounds). "opener lived" is created only if "go" appeared within that
    // time.
    return ": > '" + started + "'\ni=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt " + QByteArray::number(kDeadlineMs / 50)
           + " ]; do sleep 0.05; i=$((i+1)); done\n[ -e '" + go + "' ] && : > '" + lived + "'\nexit 0\n";
}

class OpenerProbe : public BootloaderWindowTest {
    // Runs only in the second run of this program: it waits until the opener has started, then
    // closes the window, and the run ends while the opener still waits.
    void TestBody() override
    {
        const QString folder = qEnvironmentVariable(kOpenerProbeFolder);
        startWithEditor("editor=");
        writeWithAVerifyError();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(openerProbeFile(folder, "opener started")); }));
        window_.reset();
    }
};

// The probe is registered during static initialisation, and only when the folder variable is set,
// so an ordinary run never lists it.
[[maybe_unused]] const bool openerProbeRegistered = [] {
    if (!qEnvironmentVariableIsSet(kOpenerProbeFolder))
        return false;
    // The factory returns the fixture's type, because the probe is registered as a test of that
    // fixture.
    testing::RegisterTest("OpenerProbe", "WindowClosesAndTheProgramEndsWhileTheOpenerRuns", nullptr, nullptr, __FILE__,
                          __LINE__, []() -> BootloaderWindowTest* { return new OpenerProbe; });
    return true;
}();

TEST_F(BootloaderWindowTest, OpenerStillRunningLivesOnWhenTheWindowClosesAndTheProgramEnds)
{
    const QString folder = DataPath;
    const auto pathRestored = openerOnPath(waitingOpener(folder));
    // The second run of this program runs only the probe, with the probe folder in its
    // environment.
    const TestRun run = runTestsAgain(QStringLiteral("OpenerProbe.*"), {{QLatin1String(kOpenerProbeFolder), folder}});
    // It must report exactly one passed test and end normally with exit code 0.
    ASSERT_NE(run.report.find("[  PASSED  ] 1 test"), std::string::npos) << run.report;
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.report;
    EXPECT_EQ(run.exitCode, 0) << run.report;

    // "go" is created only after that run has ended, so "opener lived" proves that the opener
    // outlived both the window and the process that started it.
    ASSERT_TRUE(writeWholeFile(openerProbeFile(folder, "go"), QByteArray()));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(openerProbeFile(folder, "opener lived")); }));
}

// The import's outcome in the window's status, the work files in a data folder of their own disk.
struct ImportCase {
    const char* name;
    bool validHex;
    bool readOnlyDisk;
    const char* status;
};

// gtest prints the case by its name.
void PrintTo(const ImportCase& import, std::ostream* out)
{
    *out << import.name;
}

class BootloaderImport : public BootloaderWindowTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(BootloaderImport, StatusSaysWhetherTheWorkFilesWereWritten)
{
    // A 256 KiB disk of its own, which can be made read-only. DataPath must point there before
    // start(), so that the settings and the work files live on it.
    disk_ = std::make_unique<SmallDisk>(256 * 1024);
    ASSERT_TRUE(disk_->isValid());
    DataPath = disk_->path();
    start();
    // A line that is not a record makes the file fail its check.
    putHexFile(GetParam().validHex ? imageHex() : QByteArray("no record\r\n") + kHexEndRecord);
    if (GetParam().readOnlyDisk) {
        // The disk is made read-only after the HEX file is written but before Open, so only the
        // work files are refused.
        ASSERT_TRUE(disk_->makeReadOnly());
    }
    // The import's own boxes are the import's: only answered here.
    MessageRecorder boxes;
    click("Open");
    EXPECT_EQ(status(), QLatin1String(GetParam().status));
    EXPECT_EQ(window_->txtFileName->text(), hexPath_);
    // progmem.txt exists only when the import succeeded.
    EXPECT_EQ(QFile::exists(DataPath + QStringLiteral("/progmem.txt")), GetParam().status == std::string("HEX file imported..."));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, BootloaderImport,
    testing::Values(ImportCase{"imported", true, false, "HEX file imported..."},
                    ImportCase{"failed_check", false, false, "Invalid HEX file..."},
                    ImportCase{"work_files_unwritable", true, true, "Work files not written..."}),
    [](const testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// An import whose work files were committed but not all put in place: Write takes nothing from them,
// says why, and its status line says that nothing was sent; once the disk lets the set be finished,
// it writes the whole new image.
TEST_F(BootloaderWindowTest, WriteWaitsUntilTheImportedWorkFilesAreComplete)
{
    AtomicFile::keepLeftoverListIn(DataPath);  // as start-up does
    start();
    DiskCallsWatched disk;
    // Every rename onto eedata.txt fails with EIO, so the import cannot finish its set of work
    // files.
    disk.refuseRenamesOnto(DataPath + QStringLiteral("/eedata.txt"), EIO);
    MessageRecorder boxes;
    putHexFile(imageHex());
    click("Open");
    EXPECT_EQ(status(), QStringLiteral("Work files not written..."));
    click("Connect");
    // Only the boxes that Write shows count.
    boxes.clear();
    click("Write");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith("The work files are not complete: ")) << boxes.shown()[0].text.toStdString();
    // The box gives the system's message for EIO.
    EXPECT_TRUE(boxes.shown()[0].text.contains("Input/output error")) << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(packetsWithCommand(PicBoot::WriteFlash) + packetsWithCommand(PicBoot::WriteEeData), 0);
    EXPECT_EQ(status(), QStringLiteral("Nothing was sent to the device..."));

    // An empty path and zero lift the refusal.
    disk.refuseRenamesOnto({}, 0);
    click("Write");
    EXPECT_EQ(status(), QStringLiteral("Finished operation..."));
    expectImageOnTheDevice();
}

// Another copy of the program imports while this one writes the device: the device gets the
// program memory and EEDATA of the import that the work files held when Write began.
TEST_F(BootloaderWindowTest, WriteSendsOneImportWhileAnotherCopyImports)
{
    AtomicFile::keepLeftoverListIn(DataPath);  // as start-up does
    start();
    importImage();
    click("Connect");
    const QString otherHex = DataPath + QStringLiteral("/other.hex");
    ASSERT_TRUE(writeWholeFile(otherHex, hexRecord(0, 0, randomBytes(128, 12)) + hexRecord(4, 0, QByteArray("\x00\xFE", 2))
                                             + hexRecord(0, 0, QByteArray(16, '\xA5')) + kHexEndRecord));
    const HexImport::WorkFiles files{DataPath + QStringLiteral("/progmem.txt"), DataPath + QStringLiteral("/eedata.txt"),
                                     DataPath + QStringLiteral("/config.txt")};
    bool otherImported = false;
    // On the first WriteFlash packet only, another copy imports other.hex into the same work files
    // while Write runs; otherImported stops the import from happening twice.
    QObject::connect(device_.get(), &Pic24Bootloader::packetReceived, device_.get(), [&](quint8 command) {
        if (command != PicBoot::WriteFlash || otherImported)
            return;
        HeldChild otherCopy([&] {
            MessageRecorder boxes;
            return HexImport::SplitHexFile(otherHex, files) == 1;
        });
        // letGo() gives whether the other copy's import returned 1.
        otherImported = otherCopy.letGo();
    });
    click("Write");
    EXPECT_TRUE(otherImported);
    EXPECT_EQ(status(), QStringLiteral("Finished operation..."));
    // The device still gets imageHex()'s data, yet eedata.txt now holds the other import's A5h
    // bytes, so Write used what the work files held when it began.
    expectImageOnTheDevice();
    EXPECT_TRUE(readWholeFile(files.eeData).contains("A5 A5"));
}

TEST_F(BootloaderWindowTest, DeviceWithoutAProfileIsRefusedForWriteAndErase)
{
    // ID 1234h is not in DEVICELIST, so the device panel stays empty and no profile can be used.
    start(0x1234);
    importImage();
    click("Connect");
    EXPECT_EQ(status(), QStringLiteral("Device found..."));
    EXPECT_EQ(window_->panelText(frmBootload::DevicePanel), QString());
    const std::size_t packets = device_->packets().size();
    click("Write");
    EXPECT_EQ(status(), QStringLiteral("No usable device profile..."));
    click("Erase");
    EXPECT_EQ(status(), QStringLiteral("No usable device profile..."));
    // Neither refused command sent a packet.
    EXPECT_EQ(device_->packets().size(), packets);
}

TEST_F(BootloaderWindowTest, EraseAsksAboutTheConfigurationWordOfDeviceType2)
{
    // Device type 2 is what makes Erase ask about the configuration word.
    start(kListedDevice, QStringLiteral("6"), 2);
    click("Connect");
    MessageRecorder boxes;
    boxes.queueAnswer(MsgBox::Answer::Cancel);
    click("Erase");
    EXPECT_EQ(status(), QStringLiteral("Operation aborted..."));
    EXPECT_TRUE(device_->eraseCalls().empty());

    boxes.queueAnswer(MsgBox::Answer::No);
    click("Erase");
    EXPECT_EQ(status(), QStringLiteral("Finished operation..."));
    // The first box is the cancelled question; the second is the one answered No.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, QStringLiteral("Erase Flash Configuration Word?"));
    EXPECT_EQ(boxes.shown()[1].buttons, MsgBox::Buttons::YesNoCancel);
    // 1FFFh - 400h + 1 addresses of 128 a block: 56 blocks from 0, the last 1024 addresses kept.
    ASSERT_EQ(device_->eraseCalls().size(), 1u);
    EXPECT_EQ(device_->eraseCalls()[0].blocks, 56);
}

TEST_F(BootloaderWindowTest, CommandsNeverOverlapAndAbortStaysLive)
{
    start();
    importImage();
    click("Connect");
    // Asked for while the write runs: Erase and a disconnect are refused, Abort ends the write.
    bool asked = false;
    // The first status during the write schedules the clicks. The zero timer runs them from the
    // event loop while the write is still running, so they arrive in the middle of the command.
    window_->comms().showStatus = [this, &asked](const QString&) {
        if (asked)
            return;
        asked = true;
        QTimer::singleShot(0, window_.get(), [this] {
            click("Erase");
            click("Connect");
            click("Abort");
        });
    };
    click("Write");
    EXPECT_TRUE(asked);
    EXPECT_EQ(status(), QStringLiteral("Operation aborted..."));
    EXPECT_TRUE(device_->eraseCalls().empty());
    // The refused disconnect leaves the port open and the Connect action checked.
    EXPECT_GT(window_->comms().PortHandle, 0);
    EXPECT_TRUE(window_->Toolbar1->findChild<QAction*>(QStringLiteral("Connect"))->isChecked());
    EXPECT_EQ(device_->verifyOkCount(), 0);
}

TEST_F(BootloaderWindowTest, CloseEndsTheRunningWriteCommandAndHidesTheWindow)
{
    start();
    importImage();
    click("Connect");
    window_->show();
    // The first status during the write clicks Close.
    window_->comms().showStatus = [this](const QString&) { window_->Close->click(); };
    click("Write");
    // The program-memory block was the last: EEDATA and the confirmation are not sent.
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(packetsWithCommand(0x05), 0);
    EXPECT_EQ(device_->verifyOkCount(), 0);
}

TEST_F(BootloaderWindowTest, ConnectionIsTracedWhenTheSettingsAskForIt)
{
    // The trace setting must be written before start() for the window to read it.
    WriteIni(QStringLiteral("comm"), QStringLiteral("trace"), QStringLiteral("1"));
    start();
    click("Connect");
    click("Connect");
    const QStringList traces = QDir(DataPath + QStringLiteral("/traces")).entryList(QDir::Files);
    // One connect and disconnect give one trace file.
    ASSERT_EQ(traces.size(), 1);
    EXPECT_TRUE(traces[0].startsWith(QStringLiteral("bootloader")));
    // The version request went out first.
    EXPECT_TRUE(readWholeFile(DataPath + QStringLiteral("/traces/") + traces[0]).contains("> 55 55 00 02 FE 04"));
}

TEST_F(BootloaderWindowTest, RightClicksOnPanelsFourAndFiveOpenThePortAndBitRateMenus)
{
    start();
    window_->show();
    const auto rightClick = [this](int panel) {
        // Status-bar labels are named Panel plus the panel's number.
        QLabel* label = window_->StatusBar1->findChild<QLabel*>(QStringLiteral("Panel%1").arg(panel));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(label, &press);
    };
    rightClick(frmBootload::PortPanel);
    EXPECT_TRUE(window_->M_PortSettings->isVisible());
    window_->M_PortSettings->hide();
    rightClick(frmBootload::BitRatePanel);
    EXPECT_TRUE(window_->M_BitRateSettings->isVisible());
    window_->M_BitRateSettings->hide();
    // A right click on the status panel opens the program menu.
    rightClick(frmBootload::StatusPanel);
    EXPECT_TRUE(window_->M_Program->isVisible());
    window_->M_Program->hide();

    // The baud item at index 7 sets 115200 and becomes the only checked one.
    window_->M_FPBaud[7]->trigger();
    EXPECT_EQ(window_->panelText(frmBootload::BitRatePanel), QStringLiteral("115200"));
    for (std::size_t i = 0; i < window_->M_FPBaud.size(); ++i)
        EXPECT_EQ(window_->M_FPBaud[i]->isChecked(), i == 7) << i;
    // The port item at index 1 selects COM2.
    window_->M_FPPort[1]->trigger();
    EXPECT_EQ(window_->panelText(frmBootload::PortPanel), QStringLiteral("COM2"));
}

TEST_F(BootloaderWindowTest, RunStartsTheApplicationAndDisconnects)
{
    start();
    click("Connect");
    click("Run");
    EXPECT_EQ(status(), QStringLiteral("Run mode is set..."));
    EXPECT_EQ(window_->comms().PortHandle, -1);
    // The device starts running after the window has let go, so the test waits for it.
    EXPECT_TRUE(waitUntil([this] { return device_->running(); }));
}

// The device stalls on the device-ID read until the reset-vector read has gone out, so every answer
// to the ID read comes after that read gave up: the reset-vector read passes them over.
TEST_F(BootloaderWindowTest, ResetVectorReadPassesOverTheLateAnswersOfTheDeviceIdRead)
{
    start();
    const QByteArray resetVectorRead("\x01\x02\x00\x00\x00", 5);
    // The device holds back its answers to the device-ID read until resume().
    device_->stallOn(QByteArray("\x01\x01\x00\x00\xFF", 5));
    QObject::connect(device_.get(), &Pic24Bootloader::packetReceived, device_.get(), [this, resetVectorRead] {
        // It resumes only once the last packet received is the reset-vector read.
        if (device_->packets().back() == resetVectorRead)
            device_->resume();
    });
    click("Connect");
    EXPECT_EQ(status(), QStringLiteral("Device found..."));
    // The ID read gave up, so the profile id is "0", while the reset vector still comes from the
    // right answer.
    EXPECT_EQ(window_->comms().profile.id, QStringLiteral("0"));
    EXPECT_EQ(window_->comms().profile.resetVector, QStringLiteral("04 0C 00 00 00 00 00 00 "));
}

// The P24qp.ini shipped in the program folder knows the device the rehearsal program plays.
TEST_F(BootloaderWindowTest, ShippedSettingsKnowTheSimulatedDevice)
{
    device_ = std::make_unique<Pic24Bootloader>(1037, 1, 0, 1024);
    ASSERT_TRUE(device_->linkAsComPort(kPort));
    // Built with no settings path, the window uses the settings in the program folder, which name
    // this device and choose 57600.
    window_ = std::make_unique<frmBootload>();
    click("Connect");
    EXPECT_EQ(status(), QStringLiteral("Device found..."));
    EXPECT_EQ(window_->panelText(frmBootload::DevicePanel), QStringLiteral("PIC24FJ128GA010"));
    EXPECT_EQ(device_->baudRate(), 57600);
    EXPECT_TRUE(window_->comms().profile.usable());
}

TEST(BootloaderMenuEntry, FollowsFirmwareUpdateAndIsEnabled)
{
    // The main window needs a data folder as well.
    DataPath = testDataFolder();
    frmRx window;
    const QMenu* tools = window.findChild<QMenu*>(QStringLiteral("mnuTools"));
    const QList<QAction*> items = tools->actions();
    const auto firmware = std::find_if(items.begin(), items.end(), [](QAction* item) {
        return item->objectName() == u"mnuFirmwareUpdate";
    });
    ASSERT_NE(firmware, items.end());
    // Checked before the entry after the firmware update is used.
    ASSERT_NE(firmware + 1, items.end());
    EXPECT_EQ((*(firmware + 1))->objectName(), QStringLiteral("mnuBootloader"));
    EXPECT_EQ((*(firmware + 1))->text(), QStringLiteral("Firmware Update - Type &B"));
    EXPECT_TRUE((*(firmware + 1))->isEnabled());
}

}  // namespace
