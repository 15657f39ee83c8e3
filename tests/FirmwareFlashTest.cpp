// The Firmware Update window: its saved path, file choice, refusals, downloads to the simulated
// loader with Stop, Close and the error handling, and its launcher.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/ToolHost.h"
#include "firmware/FirmwareFlash.h"
#include "firmware/FirmwareFlashLauncher.h"
#include "platform/CommControl.h"
#include "platform/FileDialog.h"
#include "shell/frmRx.h"
#include "tests/devices/SerialLoaderDevice.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/SettingsSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int kPort = 4;

class FirmwareWindow : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 4"));
    }
    void TearDown() override { FileDialog::setChooser(nullptr); }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = DataPath + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWholeFile(path, content));
        return path;
    }

    // Opens the window on `path` with a loader of `product` on the port, powered up once the
    // download waits for it; Stop is pressed after 10 s should the download never end.
    void openOn(const QString& path, SerialLoaderDevice::Product product)
    {
        device_ = std::make_unique<SerialLoaderDevice>(product);
        ASSERT_TRUE(device_->linkAsComPort(kPort));
        window_ = std::make_unique<FirmwareFlash>();
        window_->Form_Load();
        window_->txtFileName->setText(path);
    }
    void downloadWithPowerUp()
    {
        whenReady([this] { return waitingForPowerUp(); }, [this] { device_->powerUp("\r\nready\r\n"); });
        QTimer::singleShot(kDeadlineMs, window_.get(), [this] { window_->cmdBreak_Click(); });
        window_->cmdDownload_Click();
    }
    bool waitingForPowerUp() const { return window_->cmdBreak->text() == "&Stop Waiting"; }
    void expectIdle()
    {
        EXPECT_EQ(window_->lblStatus->text(), "Idle");
        EXPECT_EQ(window_->lblDownload->text(), "Idle");
        EXPECT_TRUE(window_->cmdDownload->isEnabled());
        EXPECT_TRUE(window_->cmdBrowse->isEnabled());
        EXPECT_FALSE(window_->cmdBreak->isEnabled());
    }

    MessageRecorder messages_;
    std::unique_ptr<SerialLoaderDevice> device_;
    std::unique_ptr<FirmwareFlash> window_;
};

QByteArray recordLine(int dataBytes)
{
    QByteArray record(1, static_cast<char>(dataBytes));
    record.append(3, '\0');
    record.append(dataBytes, '\x11');
    unsigned sum = 0;
    for (const char byte : record)
        sum += static_cast<quint8>(byte);
    record.append(static_cast<char>((256 - sum % 256) % 256));
    return ":" + record.toHex().toUpper();
}

}  // namespace

TEST_F(FirmwareWindow, StartsFromTheSavedPathAndSavesWhatTheBoxHolds)
{
    {
        FirmwareFlash window;
        window.Form_Load();
        EXPECT_EQ(window.windowTitle(), "Firmware Update");
        EXPECT_EQ(window.Frame1->title(), "Source File");
        EXPECT_EQ(window.txtFileName->text(), "Select a File");
        EXPECT_FALSE(window.cmdDownload->isEnabled());
        EXPECT_FALSE(window.cmdBreak->isEnabled());
        EXPECT_EQ(window.comm().commPort(), 4);
        EXPECT_EQ(FirmwareFlash::lightColour(window.sptConnect), FirmwareFlash::kRed);
    }
    EXPECT_EQ(ReadIni("Paths", "firmware_path", "absent"), "Select a File");

    const QString file = writeFile("app.krv2", "\r\n\r\n");
    WriteIni("Paths", "firmware_path", file);
    FirmwareFlash window;
    window.Form_Load();
    EXPECT_EQ(window.txtFileName->text(), file);
    EXPECT_TRUE(window.cmdDownload->isEnabled());
    window.txtFileName->setText("typed by hand.krv");
    window.show();
    window.Close->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ReadIni("Paths", "firmware_path", "absent"), "typed by hand.krv");
}

TEST_F(FirmwareWindow, OpenFileTakesTheChoiceAndACancelPutsThePreviousChoiceBack)
{
    QString answer = "/firmware/gun.krv2";
    QString filterSeen;
    FileDialog::setChooser([&](const FileDialog::Request& request) {
        filterSeen = request.filter;
        return answer;
    });
    FirmwareFlash window;
    window.Form_Load();
    window.cmdBrowse->click();
    EXPECT_EQ(filterSeen, "KRV Files (*.KRV;*.KRV2)|*.KRV;*.KRV2| All Files (*.*)|*.*");
    EXPECT_EQ(window.txtFileName->text(), "/firmware/gun.krv2");
    EXPECT_TRUE(window.cmdDownload->isEnabled());

    window.txtFileName->setText("something else");
    answer.clear();
    window.cmdBrowse->click();
    EXPECT_EQ(window.txtFileName->text(), "/firmware/gun.krv2");
}

TEST_F(FirmwareWindow, FilesAndPortsItCannotUseAreRefusedBeforeAnyByteIsSent)
{
    const QString broken = writeFile("broken.krv2", "\r\n\r\nGG\r\n");
    struct Case {
        QString path;
        QString commport;
        std::vector<QString> messages;
    };
    const Case cases[] = {
        {writeFile("capitals.KRV", ":00000001FF\r\n"), "4", {"Error, no KRV file found"}},
        {writeFile("capitals.KRV2", "\r\n\r\n"), "4", {"Error, no KRV file found"}},
        {broken, "4", {"Failed to load the KRV2 file."}},
        {DataPath + "/missing.krv", "4", {"Error Occured, File not found", "53"}},
        {writeFile("good.krv", ":00000001FF\r\n"), "0", {"Error Occured, Invalid port number", "8002"}},
        // A port number beyond 16 bits names no port either.
        {writeFile("good.krv", ":00000001FF\r\n"), "99999", {"Error Occured, Invalid port number", "8002"}},
    };
    for (const Case& test : cases) {
        WriteIni("comm", "commport", test.commport);
        openOn(test.path, SerialLoaderDevice::Product::RecordLoader);
        messages_.clear();
        window_->cmdDownload_Click();
        EXPECT_EQ(messages_.texts(), test.messages) << test.path.toStdString();
        EXPECT_EQ(messages_.shown().front().icon, MsgBox::Icon::Exclamation);
        if (test.messages.size() == 2) {
            EXPECT_EQ(messages_.shown()[1].icon, MsgBox::Icon::None);
            EXPECT_EQ(window_->lblStatus->text(), "Error");
            EXPECT_EQ(window_->lblDownload->text(), "Idle");
            EXPECT_TRUE(window_->cmdDownload->isEnabled());
        }
        EXPECT_FALSE(window_->comm().portOpen());
        EXPECT_TRUE(device_->receivedBytes().isEmpty());
    }
}

TEST_F(FirmwareWindow, DownloadsAnImageAndShowsItComplete)
{
    QByteArray file = "1\r\n\r\n";
    for (int line = 0; line < 64; ++line)
        file += QByteArray(96, "0123456789ABCDEF"[line % 16]) + "\r\n";
    openOn(writeFile("gun.krv2", file), SerialLoaderDevice::Product::PageLoader);
    // The loader hears nothing but at 19200 bit/s: a line set up otherwise would never complete.
    downloadWithPowerUp();

    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(window_->lblDownload->text(), "Download Complete!");
    EXPECT_EQ(window_->lblStatus->text(), "Loaded 128 code words");
    EXPECT_EQ(FirmwareFlash::lightColour(window_->sptConnect), FirmwareFlash::kGreen);
    EXPECT_EQ(FirmwareFlash::lightColour(window_->sptComplete), FirmwareFlash::kGreen);
    EXPECT_EQ(window_->lblDownloadBarFG->width(), window_->lblDownloadBarBG->width());
    EXPECT_FALSE(window_->cmdBreak->isEnabled());
    EXPECT_TRUE(window_->cmdDownload->isEnabled());
    EXPECT_FALSE(window_->comm().portOpen());
    EXPECT_EQ(device_->flash().left(2 * 1536),
              QByteArray(reinterpret_cast<const char*>(window_->image().PageImage.data()), 2 * 1536));
}

// A file with LF line ends sends the device the same bytes as its CR LF original.
TEST_F(FirmwareWindow, CrLfAndLfCopiesOfAFileSendTheSameBytes)
{
    QByteArray image = "0\r\n0\r\n";
    for (int line = 0; line < 16; ++line)
        image += QByteArray(96, "0123456789ABCDEF"[line % 16]) + "\r\n";
    struct Case {
        const char* name;
        QByteArray crLfFile;
        SerialLoaderDevice::Product product;
    };
    const Case cases[] = {
        {"box.krv", recordLine(8) + "\r\n\r\n" + recordLine(16) + "\r\n" + recordLine(4) + "\r\n",
         SerialLoaderDevice::Product::RecordLoader},
        {"gun.krv2", image, SerialLoaderDevice::Product::PageLoader},
    };
    for (const Case& test : cases) {
        QByteArray sent[2];
        for (const bool lf : {false, true}) {
            const QByteArray content = lf ? QByteArray(test.crLfFile).replace("\r\n", "\n") : test.crLfFile;
            openOn(writeFile(QLatin1String(lf ? "lf-" : "crlf-") + QLatin1String(test.name), content), test.product);
            downloadWithPowerUp();
            EXPECT_EQ(window_->lblDownload->text(), "Download Complete!") << test.name << (lf ? " LF" : " CR LF");
            sent[lf] = device_->receivedBytes();
        }
        EXPECT_FALSE(sent[0].isEmpty()) << test.name;
        EXPECT_TRUE(sent[0] == sent[1]) << test.name;
    }
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(FirmwareWindow, StopAndCloseEndADownloadWithTheirMessages)
{
    const QString records = writeFile("box.krv", recordLine(8) + "\r\n" + recordLine(8) + "\r\n");
    {
        // Nobody powers the device up: Stop ends the wait for the announcement.
        openOn(records, SerialLoaderDevice::Product::RecordLoader);
        EXPECT_EQ(window_->cmdBreak->text(), "&Abort");
        whenReady([this] { return waitingForPowerUp(); }, [this] {
            EXPECT_FALSE(window_->cmdDownload->isEnabled());
            EXPECT_FALSE(window_->cmdBrowse->isEnabled());
            window_->cmdBreak->click();
        });
        window_->cmdDownload_Click();
        EXPECT_EQ(messages_.texts(), std::vector<QString>{"The device did not enter load mode."});
        expectIdle();
    }
    {
        messages_.clear();
        openOn(records, SerialLoaderDevice::Product::RecordLoader);
        device_->fallSilentAt(1);
        QObject::connect(device_.get(), &SerialLoaderDevice::packetAnswered, window_.get(), [this] {
            whenReady([this] { return window_->lblStatus->text() == "Loaded 6 code words"; }, [this] {
                EXPECT_EQ(window_->cmdBreak->text(), "Abort");
                window_->Close->click();
            });
        });
        window_->show();
        downloadWithPowerUp();
        EXPECT_EQ(messages_.texts(), std::vector<QString>{"The device did not finish loading. You are likely to "
                                                          "experience unexpected program execution."});
        EXPECT_FALSE(window_->isVisible());
        EXPECT_FALSE(window_->comm().portOpen());
        EXPECT_EQ(ReadIni("Paths", "firmware_path", "absent"), records);
    }
}

TEST_F(FirmwareWindow, AnUnusableRecordEndsWithTheErrorReportAfterTheRecordsBeforeIt)
{
    const QString path = writeFile("long.krv", recordLine(4) + "\r\n" + recordLine(47) + "\r\n" + recordLine(4));
    openOn(path, SerialLoaderDevice::Product::RecordLoader);
    downloadWithPowerUp();
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Error Occured, Subscript out of range", "9"}));
    EXPECT_EQ(window_->lblStatus->text(), "Error");
    EXPECT_EQ(window_->lblCurrentBuffer->text(), "Buffer Empty");
    EXPECT_FALSE(window_->comm().portOpen());
    ASSERT_EQ(device_->records().size(), 1u);
    EXPECT_EQ(device_->packetsReceived(), 1);
}

namespace {

class RecordingHost : public ToolHost {
public:
    QWidget* toolParent() override { return &parent; }
    void closeMainPort() override { ++portClosings; }
    void restoreMainPortSettings() override {}
    void rescoreLoadedGame() override {}
    void decodeScoreRecord() override {}
    QWidget parent;
    int portClosings = 0;
};

}  // namespace

TEST_F(FirmwareWindow, LauncherClosesTheMainPortFirstAndUnloadsTheWindow)
{
    RecordingHost host;
    int portClosingsWhileShown = -1;
    whenModalShows<FirmwareFlash>([&](FirmwareFlash& window) {
        portClosingsWhileShown = host.portClosings;
        EXPECT_EQ(window.txtFileName->text(), "Select a File");
        window.Close->click();
    });
    showFirmwareFlash(host);
    EXPECT_EQ(portClosingsWhileShown, 1);
    EXPECT_EQ(host.parent.findChild<FirmwareFlash*>(), nullptr);

    frmRx mainWindow;
    EXPECT_TRUE(mainWindow.findChild<QAction*>("mnuFirmwareUpdate")->isEnabled());
}

namespace {

struct UnstorablePathCase {
    const char* name;
    const char* typed;
    bool readOnlyDisk;
    const char* cause;
};

void PrintTo(const UnstorablePathCase& unstorable, std::ostream* out)
{
    *out << unstorable.name;
}

class UnstorableFirmwarePath : public FirmwareWindow, public testing::WithParamInterface<UnstorablePathCase> {};

}  // namespace

TEST_P(UnstorableFirmwarePath, IsReportedOnceWhenTheWindowCloses)
{
    SmallDisk disk(1 << 20);
    const QByteArray before = "[Paths]\r\nfirmware_path=/x/old.krv2\r\n";
    ASSERT_TRUE(settingsFileOn(disk, before));
    ASSERT_TRUE(!GetParam().readOnlyDisk || disk.makeReadOnly());
    RecordingHost host;
    // Closing writes the path, and so does the unloading after it: one message for the two.
    whenModalShows<FirmwareFlash>([](FirmwareFlash& window) {
        window.txtFileName->setText(QLatin1String(GetParam().typed));
        window.Close->click();
    });
    showFirmwareFlash(host);
    EXPECT_TRUE(oneUnstoredSettingsMessage(messages_.shown(), QLatin1String(GetParam().cause)));
    EXPECT_EQ(readWholeFile(settingsFilePath()), before);
    EXPECT_EQ(ReadIni("comm", "trace", "absent"), "absent");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnstorableFirmwarePath,
    testing::Values(UnstorablePathCase{"ReadOnlyDisk", "/x/new.krv2", true, "Read-only file system"},
                    UnstorablePathCase{"NameWithALineBreak", "/x/a\n[comm]\ntrace=1.krv2", false,
                                       "The value of firmware_path holds a line break"}),
    [](const testing::TestParamInfo<UnstorablePathCase>& info) { return std::string(info.param.name); });
