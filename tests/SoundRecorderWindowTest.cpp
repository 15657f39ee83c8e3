// The sound recorder window: recording and testing against the recorder simulator in both modes,
// the port, Close and one operation at a time, the preview over a stand-in player, Set Sound, the
// play lists and the launcher.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "field_tools/ISD_rec.h"
#include "platform/CommControl.h"
#include "platform/FileDialog.h"
#include "platform/MediaCommands.h"
#include "shell/frmRx.h"
#include "tests/SoundFixtures.h"
#include "tests/devices/SoundRecorderDevice.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int kPort = 7;

// A player that "plays" the files it was given a length for, by the clock; other files it
// cannot open.
class StandInPlayer : public MediaPlayerDevice {
public:
    // Shared by every StandInPlayer the factory makes. lengths says which paths can be played and
    // for how many milliseconds, opened collects each path passed to open in call order, and
    // onOpen lets a test react as a file is opened. Players hold it by reference, so it must
    // outlive them.
    struct Script {
        std::map<QString, qint64> lengths;
        std::vector<QString> opened;
        std::function<void(const QString&)> onOpen;
    };
    explicit StandInPlayer(Script& script) : script_(script) {}
    // Records the path and runs onOpen before any check, so missing and refused files also show up
    // in opened. A path that is not a file gives kFileNotFound. An existing file with no scripted
    // length gives kCannotPlay. Otherwise the length is kept and 0 returned.
    int open(const QString& path) override
    {
        script_.opened.push_back(path);
        if (script_.onOpen)
            script_.onOpen(path);
        if (!QFileInfo(path).isFile())
            return MediaCommands::kFileNotFound;
        const auto found = script_.lengths.find(path);
        if (found == script_.lengths.end())
            return MediaCommands::kCannotPlay;
        length_ = found->second;
        return 0;
    }
    qint64 lengthMs() override { return length_; }
    // Position follows the wall clock from play, capped at the length; before play or after stop
    // the invalid clock reads 0. For example, a 150 ms sound reads 150 from 150 ms on, and playing
    // turns false at that point.
    qint64 positionMs() override { return clock_.isValid() ? std::min(clock_.elapsed(), length_) : 0; }
    bool playing() override { return clock_.isValid() && clock_.elapsed() < length_; }
    void play() override { clock_.start(); }
    void stop() override { clock_.invalidate(); }
    void seekToStart() override {}

private:
    Script& script_;
    qint64 length_ = 0;
    QElapsedTimer clock_;
};

// Each test starts with port 7 in the INI, user settings redirected to a temporary folder, and a
// fresh window with 300 ms timeouts; messages_ collects the message boxes the window shows.
class SoundRecorderWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        // The value carries a leading space, and the window must still read it as port 7 to reach
        // the simulator linked at kPort.
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 7"));
        // Settings written in user scope go to the temporary folder, not the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        openWindow();
    }
    void TearDown() override
    {
        // The window is destroyed before the player factory and file chooser are cleared, so
        // anything it does while closing still meets the hooks the test installed. Clearing them
        // leaves later tests on the real player and dialog.
        window_.reset();
        MediaCommands::setDeviceFactory(nullptr);
        FileDialog::setChooser(nullptr);
    }
    void openWindow()
    {
        window_ = std::make_unique<ISD_rec>();
        // Short response timeouts keep tests that expect an unanswered request quick. Tests that
        // need full protocol timing pass {} for the defaults.
        window_->setResponseTimeouts({300, 300, 300});
    }

    template <class Widget>
    Widget* control(const char* name) const
    {
        // A missing child records a failure naming it, and null is still returned.
        auto* widget = window_->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString status() const { return control<QLabel>("StatusLabel")->text(); }
    void click(const char* name) const { control<QPushButton>(name)->click(); }
    QTreeWidget* soundList() const { return control<QTreeWidget>("SoundList"); }
    // The combo box index is taken to be the mode's enum value.
    void setMode(RecorderMode mode) const { control<QComboBox>("RecorderSelect")->setCurrentIndex(static_cast<int>(mode)); }

    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString path = folder_.filePath(name);
        writeWholeFile(path, bytes);
        return path;
    }
    // Builds the data the device is expected to hold: all but the last page of the audio, then one
    // page of 0x80 bytes. For 2000 bytes in 8 pages, that is the first 1792 bytes plus 256 bytes
    // of 0x80, 2048 in all.
    static QByteArray pagesOf(const QByteArray& audio, int pages)
    {
        return audio.left((pages - 1) * 256) + QByteArray(256, '\x80');
    }

    QTemporaryDir folder_;
    MessageRecorder messages_;
    std::unique_ptr<ISD_rec> window_;
};

TEST_F(SoundRecorderWindowTest, RecordsEverySoundIntoTheSimulatorInBothModes)
{
    const QByteArray first = randomBytes(2000, 1);   // 8 pages
    const QByteArray fourth = randomBytes(512, 4);   // 2 pages
    const QString wave = soxWave(folder_.filePath(QStringLiteral("tone.wav")), recorderWaveFormat());
    const QByteArray waveBytes = readWholeFile(wave);
    const QByteArray waveAudio = waveBytes.mid(44, 1103);  // 4 pages
    // The data chunk header sits at byte 36 only in the plain 44-byte WAV header, which the
    // mid(44, ...) above assumes.
    ASSERT_EQ(waveBytes.mid(36, 4), QByteArray("data"));

    // The same recording runs once per mode, each pass with its own device and window.
    for (const auto& [mode, deviceMode] : {std::pair {RecorderMode::StandAlone, SoundRecorderDevice::Mode::StandAlone},
                                           std::pair {RecorderMode::InProduct, SoundRecorderDevice::Mode::InProduct}}) {
        SCOPED_TRACE(deviceMode == SoundRecorderDevice::Mode::StandAlone ? "Stand Alone" : "In Product");
        SoundRecorderDevice device(deviceMode);
        device.setEraseTime(100);
        ASSERT_TRUE(device.linkAsComPort(kPort));
        openWindow();
        // Uses the default timeouts rather than the fixture's 300 ms ones, so a full recording is
        // not cut off.
        window_->setResponseTimeouts({});
        setMode(mode);
        // The spaces around the path must not stop the window finding the file, as the expected
        // data for sound 0 shows. Row 1 is left without a file.
        window_->AddSoundToList(QStringLiteral("  ") + file(QStringLiteral("first.raw"), first) + QStringLiteral(" "), 0);
        window_->AddSoundToList(wave, 2);
        window_->AddSoundToList(file(QStringLiteral("fourth.pcm"), fourth), 3);

        click("RecordButton");

        EXPECT_EQ(status(), QStringLiteral("Recording Complete."));
        EXPECT_TRUE(control<QLabel>("Status2")->text().isEmpty());
        EXPECT_FALSE(window_->comm().portOpen());
        EXPECT_EQ(device.erases(), 1);
        EXPECT_EQ(device.recordingsEnded(), 1);
        EXPECT_EQ(device.crcFailures(), 0);
        EXPECT_EQ(device.wrongSpeedBytes(), 0);
        EXPECT_EQ(device.unexpectedBytes(), 0);
        // Row 1 had no file, so sound 1 gets no data.
        EXPECT_EQ(device.soundData(0), pagesOf(first, 8));
        EXPECT_EQ(device.soundData(1), QByteArray());
        EXPECT_EQ(device.soundData(2), pagesOf(waveAudio, 4));
        EXPECT_EQ(device.soundData(3), pagesOf(fourth, 2));
        if (deviceMode == SoundRecorderDevice::Mode::InProduct) {
            // In Product, the table gives each sound's first page. Sound 0 starts at 1 and takes 8
            // pages, so both the empty sound 1 and sound 2 start at 9. Sound 2's 4 pages put sound
            // 3 at 13, and its 2 pages leave 15 as the next free page. Pages 1 to 14 are written,
            // 14 in all.
            const std::vector<int> table = device.pageIndexTable();
            ASSERT_EQ(table.size(), 128U);
            EXPECT_EQ(std::vector<int>(table.begin(), table.begin() + 6), (std::vector<int> {1, 9, 9, 13, 15, 15}));
            EXPECT_EQ(device.pages().size(), 14U);
            EXPECT_EQ(device.pages().begin()->first, 1);
            EXPECT_EQ(device.pages().rbegin()->first, 14);
        } else {
            // Stand Alone announces each sound's page count by index; the empty sound 1 is not
            // announced.
            EXPECT_EQ(device.announcedPages(), (std::map<int, int> {{0, 8}, {2, 4}, {3, 2}}));
        }
        EXPECT_TRUE(messages_.texts().empty());
        // The window is destroyed before this pass's device goes out of scope.
        window_.reset();
    }
}

TEST_F(SoundRecorderWindowTest, TestStopsAtTheSoundTheDeviceDoesNotAcknowledge)
{
    SoundRecorderDevice device(SoundRecorderDevice::Mode::InProduct);
    // Sounds 0 to 2 are answered and sound 3 is not. The test run must stop there, with one
    // timeout message and the port closed.
    device.leaveOutAcknowledgement(3);
    ASSERT_TRUE(device.linkAsComPort(kPort));
    setMode(RecorderMode::InProduct);

    click("Test");

    EXPECT_EQ(device.testedSounds(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(status(), QStringLiteral("Test of sound 3 failed."));
    EXPECT_EQ(messages_.texts(), (std::vector<QString> {
                                     QStringLiteral("Timed out waiting for response from device. Check connections and retry")}));
    EXPECT_FALSE(window_->comm().portOpen());
    EXPECT_EQ(device.wrongSpeedBytes(), 0);
}

TEST_F(SoundRecorderWindowTest, TheWindowPaintsThroughThePauseAfterEachTestedSound)
{
    // Counts the window's paints from the device's playing of the first sound to its playing of
    // the second: a stretch that holds the second's pause after the first's acknowledgement.
    class PaintCounter : public QObject {
    public:
        // counting is switched on when the device reports playing sound 0, and off at sound 1.
        bool counting = false;
        int paints = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (counting && event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } painted;

    SoundRecorderDevice device(SoundRecorderDevice::Mode::StandAlone);
    ASSERT_TRUE(device.linkAsComPort(kPort));
    window_->setResponseTimeouts({});
    // Only the first two rows are kept, so the run tests sounds 0 and 1.
    while (soundList()->topLevelItemCount() > 2)
        delete soundList()->takeTopLevelItem(2);
    window_->show();
    window_->installEventFilter(&painted);
    QObject::connect(&device, &SoundRecorderDevice::soundTested, &painted,
                     [&](int index) { painted.counting = index == 0; });
    // Whatever changes on the screen meanwhile asks for a paint, as often as the window can show it.
    QTimer repaint;
    // A 10 ms timer keeps asking for paints, and only a window that goes on handling events during
    // the pause can answer them.
    QObject::connect(&repaint, &QTimer::timeout, window_.get(), [this] { window_->update(); });
    repaint.start(10);

    click("Test");

    EXPECT_EQ(status(), QStringLiteral("Testing complete."));
    EXPECT_EQ(device.testedSounds(), (std::vector<int> {0, 1}));
    // A window that sleeps through the pause is painted at most once or twice in that stretch.
    EXPECT_GE(painted.paints, 10);
    // The pause is as long as the device expects.
    ASSERT_EQ(device.received().size(), 6U);
    ASSERT_FALSE(device.sent().empty());
    // Measured on the device's own timestamps, from the first item it sent to the fourth it
    // received.
    EXPECT_GE(device.received()[3].atMs - device.sent()[0].atMs, SoundRecorderProtocol::kTestSettleMs);
}

TEST_F(SoundRecorderWindowTest, APortThatCannotBeOpenedIsReportedAndNothingStarts)
{
    QDir().mkpath(DataPath + QStringLiteral("/ports"));
    // A plain file linked as ports/COM8 under DataPath, with the INI pointing at port 8, gives a
    // port that cannot be opened.
    QFile::link(file(QStringLiteral("not-a-port"), "x"), DataPath + QStringLiteral("/ports/COM8"));
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral("8"));
    openWindow();
    window_->AddSoundToList(file(QStringLiteral("a.raw"), randomBytes(1000)), 0);
    // Each operation must show exactly one message naming COM8, leave the status at Idle, and
    // enable its button again.
    for (const char* operation : {"RecordButton", "Test"}) {
        messages_.clear();
        click(operation);
        ASSERT_EQ(messages_.shown().size(), 1U) << operation;
        EXPECT_TRUE(messages_.texts()[0].startsWith(QStringLiteral("Unable to open Comms port COM8"))) << operation;
        EXPECT_EQ(status(), QStringLiteral("Idle"));
        EXPECT_TRUE(control<QPushButton>(operation)->isEnabled());
    }
}

TEST_F(SoundRecorderWindowTest, CloseEndsAWaitAndNoOtherOperationStartsMeanwhile)
{
    SoundRecorderDevice device(SoundRecorderDevice::Mode::StandAlone);
    device.leaveOutAcknowledgement(1);
    ASSERT_TRUE(device.linkAsComPort(kPort));
    window_->setResponseTimeouts({});
    window_->show();
    bool disabledMeanwhile = false;
    // Once the device holds two bytes, the window is waiting for the answer the device leaves out.
    // The handler checks that all three buttons are disabled, clicks Test and Preview (which must
    // start nothing), then clicks Close.
    whenReady([&] { return device.receivedBytes().size() >= 2; }, [&] {
        disabledMeanwhile = !control<QPushButton>("Test")->isEnabled() && !control<QPushButton>("Preview")->isEnabled()
                            && !control<QPushButton>("RecordButton")->isEnabled();
        click("Test");
        click("Preview");
        click("Close");
    });
    QElapsedTimer clock;
    clock.start();
    click("RecordButton");

    // The default response timeout is the bound, so finishing sooner shows Close ended the wait.
    EXPECT_LT(clock.elapsed(), SoundRecorderTimeouts{}.responseMs) << "Close ended the wait for the answer";
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_FALSE(window_->isVisible());
    // Only the two bytes sent before Close reached the device, so the clicks on Test and Preview
    // sent nothing.
    EXPECT_EQ(device.receivedBytes(), QByteArray("\x02\x03", 2));
    // The start was not acknowledged, so the port is still open: unloading says goodbye.
    window_->Form_Unload();
    ASSERT_TRUE(device.waitForReceived(4, kDeadlineMs));
    // Unloading adds two more bytes and closes the port.
    EXPECT_EQ(device.receivedBytes(), QByteArray("\x02\x03\x0D\x00", 4));
    EXPECT_TRUE(device.closedByProgram());
}

TEST_F(SoundRecorderWindowTest, PreviewShowsThePlayersErrorsAndGoesOnToTheNextRow)
{
    StandInPlayer::Script script;
    const QString playable = file(QStringLiteral("shot.wav"), "RIFF");
    const QString longSound = file(QStringLiteral("long.wav"), "RIFF");
    script.lengths = {{playable, 150}, {longSound, 60000}};
    // The long sound would play for a minute. Clicking Close 50 ms after it opens ends the
    // preview, which the 8000 ms bound checks.
    script.onOpen = [&](const QString& path) {
        if (path == longSound)
            QTimer::singleShot(50, window_.get(), [this] { click("Close"); });
    };
    MediaCommands::setDeviceFactory([&script] { return std::make_unique<StandInPlayer>(script); });
    const QString missing = folder_.filePath(QStringLiteral("gone.raw"));
    const QString refused = file(QStringLiteral("noise.raw"), randomBytes(300));
    window_->AddSoundToList(missing, 0);
    window_->AddSoundToList(playable, 1);
    window_->AddSoundToList(refused, 2);
    window_->AddSoundToList(longSound, 3);

    QElapsedTimer clock;
    clock.start();
    // Rows are opened in order: the missing file gives error 3, the unscripted one error 4, and
    // the playable one plays its 150 ms. Each error moves on to the next row.
    click("Preview");

    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(script.opened, (std::vector<QString> {missing, playable, refused, longSound}));
    EXPECT_EQ(messages_.texts(),
              (std::vector<QString> {QStringLiteral("Error 3\r\nThe media file cannot be found."),
                                     QStringLiteral("Error 4\r\nThe media file is not in a format the player can play.")}));
    // Preview is enabled again after Close.
    EXPECT_TRUE(control<QPushButton>("Preview")->isEnabled());
}

TEST_F(SoundRecorderWindowTest, QtPlayerRefusesWhatItCannotPlayWithoutWaitingForever)
{
    // No device factory is set in this test, so MediaCommands uses its own player.
    MediaCommands media;
    EXPECT_EQ(media.send(QStringLiteral("open \"") + folder_.filePath(QStringLiteral("none.wav")) + "\" alias music"),
              MediaCommands::kFileNotFound);
    QElapsedTimer clock;
    clock.start();
    // Random bytes are not playable, and the open must fail in under 6000 ms rather than wait.
    EXPECT_NE(media.send(QStringLiteral("open \"") + file(QStringLiteral("noise.raw"), randomBytes(3000)) + "\" alias music"), 0);
    EXPECT_LT(clock.elapsed(), 6000);
    QString reply;
    // The failed open left the alias unopened, so status and stop give kNotOpen; an unknown verb
    // gives kUnknownCommand.
    EXPECT_EQ(media.send(QStringLiteral("status music position"), &reply), MediaCommands::kNotOpen);
    EXPECT_EQ(media.send(QStringLiteral("stop music")), MediaCommands::kNotOpen);
    EXPECT_EQ(media.send(QStringLiteral("dance")), MediaCommands::kUnknownCommand);
}

TEST_F(SoundRecorderWindowTest, SetSoundChecksTheFileAndKeepsItAsTheLastAudioFile)
{
    int asked = 0;
    QString chosen;
    FileDialog::setChooser([&](const FileDialog::Request&) {
        ++asked;
        return chosen;
    });
    // No row is selected yet, so the chooser is not asked and a message is shown instead.
    click("SetSound");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(messages_.texts(), (std::vector<QString> {QStringLiteral("Choose the sound event in the list first.")}));

    messages_.clear();
    soundList()->setCurrentItem(soundList()->topLevelItem(1));
    chosen = soxWave(folder_.filePath(QStringLiteral("tone.wav")), recorderWaveFormat(), 1.0);
    click("SetSound");
    EXPECT_EQ(soundList()->topLevelItem(1)->text(1), chosen);
    EXPECT_EQ(ISD_rec::lastAudioFile(), chosen);
    EXPECT_TRUE(control<QLabel>("Utilisation")->text().startsWith(QStringLiteral("Sound Chip Utilisation: ")));
    EXPECT_TRUE(messages_.texts().empty());

    const QString first = chosen;
    // A 22050 Hz, 16-bit, mono wave is refused. The row keeps the earlier file, but lastAudioFile
    // still moves to the refused one.
    chosen = soxWave(folder_.filePath(QStringLiteral("wide.wav")), {"-r", "22050", "-b", "16", "-c", "1"});
    click("SetSound");
    EXPECT_EQ(soundList()->topLevelItem(1)->text(1), first);
    EXPECT_EQ(ISD_rec::lastAudioFile(), chosen);
    EXPECT_EQ(messages_.texts(), (std::vector<QString> {QStringLiteral(
                                     "Sound File Format error: Only Mono, 8 bit, 22khz wave files supported.")}));

    messages_.clear();
    // An empty choice acts as cancel: nothing changes and no message appears.
    chosen.clear();
    click("SetSound");
    EXPECT_EQ(soundList()->topLevelItem(1)->text(1), first);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(SoundRecorderWindowTest, PlayListsSaveEveryRowAndOpenIntoTheRowsInOrder)
{
    const int rows = soundList()->topLevelItemCount();
    ASSERT_GT(rows, 3);
    // 11025 bytes each, half a second at 22050 bytes a second.
    const QString a = file(QStringLiteral("a.raw"), randomBytes(22050 / 2));
    const QString c = file(QStringLiteral("c.raw"), randomBytes(22050 / 2));
    window_->AddSoundToList(a, 0);
    window_->AddSoundToList(c, 2);
    QString chosen = folder_.filePath(QStringLiteral("set.txt"));
    FileDialog::setChooser([&](const FileDialog::Request&) { return chosen; });
    // Saving writes one quoted path per row with CRLF endings, and the empty row as "", so the
    // line count equals the row count.
    click("SaveList");
    const QByteArray saved = readWholeFile(chosen);
    EXPECT_TRUE(saved.startsWith("\"" + a.toUtf8() + "\"\r\n\"\"\r\n\"" + c.toUtf8() + "\"\r\n"));
    EXPECT_EQ(saved.count("\r\n"), rows);

    openWindow();
    click("OpenList");
    // The empty line is skipped on opening, so c moves up to the second row and the rows after it
    // are empty.
    EXPECT_EQ(window_->rowFiles().mid(0, 3), (QStringList {a, c, QString()}));
    // 43 + 43 pages of 256 bytes at 22050 a second.
    EXPECT_EQ(control<QLabel>("Utilisation")->text(),
              SoundFiles::utilisationText(86.0 * 256 / 22050, ISD_rec::kChipCapacity, QLocale()));

    QStringList many;
    // Fifty more lines than there are rows: only as many as there are rows are loaded, with no
    // message.
    for (int value = 0; value < rows + 50; ++value)
        many.append(QStringLiteral("\"%1\"").arg(a));
    writeWholeFile(chosen, many.join(QStringLiteral("\r\n")).toUtf8());
    click("OpenList");
    EXPECT_EQ(window_->rowFiles().count(a), rows);
    EXPECT_TRUE(messages_.texts().empty());

    chosen = folder_.path();  // a folder can be neither read nor written as a play list
    click("OpenList");
    click("SaveList");
    EXPECT_EQ(messages_.texts(), (std::vector<QString> {QStringLiteral("Unable to read the play list file."),
                                                        QStringLiteral("Unable to write the play list file.")}));
}

// The end-to-end tests count on the simulator to catch a wrong check byte.
TEST(SoundRecorderSimulator, AnswersNothingForAFrameWithAWrongCrc)
{
    // DataPath is set as the fixture's SetUp does, since this plain test has no fixture.
    DataPath = testDataFolder();
    SoundRecorderDevice device(SoundRecorderDevice::Mode::InProduct);
    ASSERT_TRUE(device.linkAsComPort(kPort));
    CommControl port;
    port.setCommPort(kPort);
    port.setSettings(QStringLiteral("19200,N,8,1"));
    // setPortOpen returns false once the port opens, as this assertion relies on.
    ASSERT_FALSE(port.setPortOpen(true));
    const QByteArray data = randomBytes(256, 9);
    // A frame with 256 data bytes and a wrong check byte. The device must stay silent for 300 ms,
    // count one CRC failure and store no page.
    port.writeBytes(QByteArray("\x01\x00\x05\x00", 4) + data + '\x00');
    EXPECT_EQ(port.readByteWithin(300).end, ByteStream::WaitEnd::TimedOut);
    EXPECT_EQ(device.crcFailures(), 1);
    EXPECT_TRUE(device.pages().empty());
    // A later frame is still answered, with 0xAA, and recorded as a test of sound 4, so the bad
    // frame leaves the device able to read the next.
    port.writeBytes(QByteArray("\x0E\x00\x04", 3));
    const ByteStream::TimedRead answer = port.readByteWithin(1000);
    EXPECT_TRUE(answer);
    EXPECT_EQ(answer.byte, 0xAA);
    EXPECT_EQ(device.testedSounds(), std::vector<int> {4});
}

TEST(SoundRecorderLauncher, UnloadsTheWindowAndSetsTheMainPortBack)
{
    MessageRecorder messages;
    frmRx window;
    ASSERT_TRUE(window.Form_Load());
    // The main window's port is set to 57600 before the recorder opens; after the recorder closes
    // it must read 19200,N,8,1.
    window.comm().setSettings(QStringLiteral("57600,N,8,1"));
    auto* entry = window.findChild<QAction*>(QStringLiteral("mnuSoundRecorder"));
    ASSERT_TRUE(entry->isEnabled());
    bool shown = false;
    // The modal recorder's title is checked and the recorder is closed from inside, so trigger
    // returns.
    whenModalShows<ISD_rec>([&shown](ISD_rec& recorder) {
        shown = recorder.windowTitle() == QStringLiteral("Sound Recorder");
        recorder.findChild<QPushButton*>(QStringLiteral("Close"))->click();
    });
    entry->trigger();
    EXPECT_TRUE(shown);
    // After closing, no recorder remains among the main window's children.
    EXPECT_EQ(window.findChild<ISD_rec*>(), nullptr);
    EXPECT_EQ(window.comm().settings(), QStringLiteral("19200,N,8,1"));
}

}  // namespace
