// Esc pressed while a tool window's operation runs: only the sound recorder gives the key a
// meaning (it unloads the window); every other tool window stays open and goes on.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "field_tools/BoxConfig.h"
#include "field_tools/ChargeiButton.h"
#include "field_tools/ISD_rec.h"
#include "field_tools/RemoteManage.h"
#include "firmware/FirmwareFlash.h"
#include "firmware/frmBootload.h"
#include "platform/CommControl.h"
#include "platform/Tmex.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/devices/GunFleet.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/devices/Pic24Bootloader.h"
#include "tests/devices/SerialLoaderDevice.h"
#include "tests/devices/SoundRecorderDevice.h"
#include "tests/devices/UtilityBox.h"
#include "tests/support/FakeToolHost.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kPort = 5;

void pressEscape(QWidget& window)
{
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// A tool window with its device on the port, and the operation that runs in it.
class Scene {
public:
    virtual ~Scene() = default;
    virtual QDialog& window() = 0;
    // Starts the operation and calls `whileRunning` once while it is under way; returns when the
    // operation has ended or, for windows that wait for their device in the background, at once.
    virtual void run(const std::function<void()>& whileRunning) = 0;
    // The operation still runs and nothing has told it to end.
    virtual bool underWay() = 0;
    // Ends the operation the way the window's Part offers.
    virtual void stop() = 0;
};

class FirmwareScene : public Scene {
public:
    FirmwareScene()
    {
        EXPECT_TRUE(device_.linkAsComPort(kPort));
        const QString file = DataPath + QStringLiteral("/app.krv");
        EXPECT_TRUE(writeWholeFile(file, ":040000001122334452\r\n"));
        window_.Form_Load();
        window_.txtFileName->setText(file);
    }
    QDialog& window() override { return window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        // The device is never powered up: the download waits for it.
        whenReady([this] { return window_.cmdBreak->isEnabled(); }, whileRunning);
        window_.cmdDownload_Click();
    }
    bool underWay() override { return !window_.AbortRequested && window_.comm().portOpen(); }
    void stop() override { window_.cmdBreak->click(); }

private:
    SerialLoaderDevice device_{SerialLoaderDevice::Product::RecordLoader};
    FirmwareFlash window_;
};

class BootloaderScene : public Scene {
public:
    BootloaderScene()
    {
        EXPECT_TRUE(device_.linkAsComPort(kPort));
        EXPECT_TRUE(writeWholeFile(ini_, bootIniText(QStringLiteral("6"), 1).toLatin1()));
        window_ = std::make_unique<frmBootload>(nullptr, ini_);
        click("Connect");
    }
    QDialog& window() override { return *window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        window_->comms().showStatus = [whileRunning, called = false](const QString&) mutable {
            if (!std::exchange(called, true))
                whileRunning();
        };
        click("Erase");
    }
    bool underWay() override { return window_->comms().BusyFlag != 0; }
    void stop() override { window_->cmdBreak_Click(); }

private:
    void click(const char* key) { window_->Toolbar1->findChild<QAction*>(QLatin1String(key))->trigger(); }

    QString ini_ = DataPath + QStringLiteral("/P24qp.ini");
    Pic24Bootloader device_{kListedDevice, 2, 7, 128};
    std::unique_ptr<frmBootload> window_;
};

class RemoteManageScene : public Scene {
public:
    RemoteManageScene() { EXPECT_TRUE(fleet_.linkAsComPort(kPort)); }
    QDialog& window() override { return window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        whenReady([this] { return window_.comm().portOpen(); }, whileRunning);
        window_.SearchGunsButton_Click();
    }
    bool underWay() override { return window_.comm().portOpen() && window_.isVisible(); }
    void stop() override { window_.Close_Click(); }

private:
    GunFleetDevice fleet_;
    FakeToolHost host_;
    RemoteManage window_{host_};
};

class SoundRecorderScene : public Scene {
public:
    SoundRecorderScene()
    {
        device_.leaveOutAcknowledgement(1);
        EXPECT_TRUE(device_.linkAsComPort(kPort));
        // No time-out: only Stop, Close or Esc end the wait for the start's acknowledgement.
        window_.setResponseTimeouts({});
    }
    QDialog& window() override { return window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        whenReady([this] { return device_.receivedBytes().size() >= 2; }, whileRunning);
        record()->click();
    }
    bool underWay() override { return !record()->isEnabled(); }
    void stop() override { window_.findChild<QPushButton*>(QStringLiteral("Close"))->click(); }

private:
    QPushButton* record() { return window_.findChild<QPushButton*>(QStringLiteral("RecordButton")); }

    SoundRecorderDevice device_{SoundRecorderDevice::Mode::StandAlone};
    ISD_rec window_;
};

class BoxConfigScene : public Scene {
public:
    BoxConfigScene()
    {
        box_.setAnswer(UtilityBox::Answer::Silent);
        EXPECT_TRUE(box_.linkAsComPort(kPort));
    }
    QDialog& window() override { return window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        whenReady([this] { return window_.comm().portOpen(); }, whileRunning);
        window_.findChild<QPushButton*>(QStringLiteral("ProgramButton"))->click();
    }
    bool underWay() override { return window_.comm().portOpen(); }
    void stop() override { window_.Close_Click(); }

private:
    UtilityBox box_;
    BoxConfig window_;
};

class ChargingScene : public Scene {
public:
    ChargingScene()
    {
        EXPECT_TRUE(adapter_.linkAsComPort(kPort));
        EXPECT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=5\nPortType=5\n"));
    }
    QDialog& window() override { return window_; }
    void run(const std::function<void()>& whileRunning) override
    {
        // Polling the reader is the window's operation; it runs from the window's activation on.
        whenReady([this] { return underWay(); }, whileRunning);
    }
    bool underWay() override { return window_.findChild<QTimer*>()->isActive(); }
    void stop() override { window_.Close_Click(); }

private:
    OneWireAdapter adapter_;
    ChargeiButton window_;
};

struct Case {
    const char* window;
    std::function<std::unique_ptr<Scene>()> make;
    bool escapeEnds;
};

template <class S>
std::unique_ptr<Scene> make()
{
    return std::make_unique<S>();
}

}  // namespace

TEST(EscapeKey, EndsARunningOperationOnlyInTheSoundRecorder)
{
    const Case cases[] = {
        {"FirmwareFlash", make<FirmwareScene>, false},    {"frmBootload", make<BootloaderScene>, false},
        {"RemoteManage", make<RemoteManageScene>, false}, {"BoxConfig", make<BoxConfigScene>, false},
        {"ChargeiButton", make<ChargingScene>, false},    {"ISD_rec", make<SoundRecorderScene>, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.window);
        // Each window on a data folder and a port of its own.
        const QTemporaryDir folder;
        ::setenv("XDG_DATA_HOME", folder.path().toLocal8Bit().constData(), 1);
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QString::number(kPort));
        MessageRecorder messages;

        const std::unique_ptr<Scene> scene = test.make();
        QDialog& window = scene->window();
        window.show();
        bool pressed = false;
        bool visibleAfter = false;
        bool underWayAfter = false;
        bool stoppedAtTheDeadline = false;
        // An operation that neither Esc nor the test ended meanwhile is ended here, late.
        QTimer::singleShot(kDeadlineMs, &window, [&] {
            stoppedAtTheDeadline = true;
            scene->stop();
        });
        scene->run([&] {
            pressEscape(window);
            pressed = true;
            visibleAfter = window.isVisible();
            underWayAfter = scene->underWay();
            if (!test.escapeEnds)
                QTimer::singleShot(0, &window, [&] { scene->stop(); });
        });
        EXPECT_TRUE(waitUntil([&] { return pressed && !scene->underWay(); }));

        ASSERT_TRUE(pressed);
        EXPECT_FALSE(scene->underWay());
        EXPECT_FALSE(stoppedAtTheDeadline);
        if (test.escapeEnds) {
            EXPECT_FALSE(visibleAfter);
        } else {
            EXPECT_TRUE(visibleAfter);
            EXPECT_TRUE(underWayAfter);
        }
    }
}
