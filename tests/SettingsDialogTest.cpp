#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/Settings.h"
#include "tests/devices/PtyDevice.h"
#include "tests/support/SettingsSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the openings of the watched files from its making on. Looking a file up (stat, links)
// is no opening.
class OpenWatch {
public:
    explicit OpenWatch(const QStringList& paths) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& path : paths)
            watching_ = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0 && watching_;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd_ >= 0 && watching_; }
    int opens() const
    {
        int count = 0;
        alignas(inotify_event) std::array<char, 4096> buffer {};
        for (ssize_t size; (size = ::read(fd_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                count += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd_;
    bool watching_ = true;
};

class SettingsDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
    }

    QStringList listed(const Settings& dialog) const
    {
        QStringList lines;
        for (int row = 0; row < dialog.portList()->count(); ++row)
            lines << dialog.portList()->item(row)->text();
        return lines;
    }

    MessageRecorder messages_;
};

TEST_F(SettingsDialogTest, ShowsTheStoredPortAndThePortsPresent)
{
    WriteIni("comm", "commport", " 7");
    PtyDevice first;
    PtyDevice third;
    ASSERT_TRUE(first.linkAsComPort(61));
    ASSERT_TRUE(third.linkAsComPort(63));
    Settings dialog;
    EXPECT_EQ(dialog.portBox()->text(), "7");
    const QStringList lines = listed(dialog);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Available Comm Ports List");
    EXPECT_EQ(lines[1], "(for display only, enter value above)");
    EXPECT_TRUE(lines.contains("Comm 61"));
    EXPECT_TRUE(lines.contains("Comm 63"));
    EXPECT_FALSE(lines.contains("Comm 62"));
    EXPECT_LT(lines.indexOf("Comm 61"), lines.indexOf("Comm 63"));
}

TEST_F(SettingsDialogTest, ListingThePortsOpensNoDevice)
{
    // Opening a serial port switches its modem lines, which resets many devices on USB adapters.
    PtyDevice linked;
    ASSERT_TRUE(linked.linkAsComPort(62));
    const OpenWatch watch({linked.slavePath()});
    ASSERT_TRUE(watch.watching());
    Settings dialog;
    EXPECT_TRUE(listed(dialog).contains("Comm 62"));
    EXPECT_EQ(watch.opens(), 0);

    // The watch itself sees an opening.
    QFile device(linked.slavePath());
    ASSERT_TRUE(device.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    EXPECT_EQ(watch.opens(), 1);
}

struct BadPortCase {
    const char* typed;
    const char* message;
};

class RejectedPorts : public SettingsDialogTest, public testing::WithParamInterface<BadPortCase> {};

TEST_P(RejectedPorts, KeepTheDialogOpenAndStoreNothing)
{
    WriteIni("comm", "commport", " 2");
    Settings dialog;
    dialog.show();
    dialog.portBox()->setText(QString::fromLatin1(GetParam().typed));
    dialog.SaveExit_Click();
    dialog.Cancel_Click();
    ASSERT_EQ(messages_.texts().size(), 2U);
    EXPECT_EQ(messages_.texts()[0], GetParam().message);
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Critical);
    EXPECT_EQ(messages_.shown()[0].title, "Brisquale");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RejectedPorts,
    testing::Values(BadPortCase{"abc", "Please enter a valid number"}, BadPortCase{"", "Please enter a valid number"},
                    BadPortCase{"0", "Please enter a valid number (greater than 0)"},
                    BadPortCase{"0.4", "Please enter a valid number (greater than 0)"},
                    BadPortCase{"-3", "Please enter a valid number (greater than 0)"},
                    BadPortCase{"40000", "Please enter a valid number (no greater than 32767)"},
                    BadPortCase{"1e99", "Please enter a valid number (no greater than 32767)"}));

TEST_F(SettingsDialogTest, SaveRoundsHalfEvenAndStoresWithALeadingBlank)
{
    for (const auto& [typed, stored] : {std::pair{"2.5", " 2"}, std::pair{"3.5", " 4"}, std::pair{"3", " 3"},
                                        std::pair{"32767", " 32767"}}) {
        Settings dialog;
        dialog.show();
        dialog.portBox()->setText(QString::fromLatin1(typed));
        dialog.SaveExit_Click();
        EXPECT_FALSE(dialog.isVisible()) << typed;
        QFile file(DataPath + "/brisquale.ini");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QByteArray("commport=") + stored)) << typed;
    }
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(SettingsDialogTest, CancelStoresNothingAndTheTextStaysForTheNextOpening)
{
    QWidget owner;
    Settings* dialog = new Settings(&owner);
    dialog->show();
    dialog->portBox()->setText("9");
    dialog->Cancel_Click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadIni("comm", "commport", "none"), "none");
    EXPECT_EQ(owner.findChild<Settings*>(), dialog);
    EXPECT_EQ(owner.findChild<Settings*>()->portBox()->text(), "9");
}

// A data folder on a small disk that refuses the settings file's replacement in one way.
struct UnstorableCase {
    const char* name;
    bool (*refuse)(SmallDisk& disk);
    bool accessRulesApply;
    const char* cause;
};

void PrintTo(const UnstorableCase& unstorable, std::ostream* out)
{
    *out << unstorable.name;
}

class UnstorablePort : public SettingsDialogTest, public testing::WithParamInterface<UnstorableCase> {};

TEST_P(UnstorablePort, IsReportedWithItsCauseAndTheDialogStaysOpen)
{
    SmallDisk disk(1 << 20);
    const QByteArray before = "[comm]\r\ncommport= 2\r\n";
    ASSERT_TRUE(settingsFileOn(disk, before));
    Settings dialog;
    dialog.show();
    dialog.portBox()->setText("5");
    ASSERT_TRUE(GetParam().refuse(disk));
    {
        std::optional<FileAccessRulesApply> rules;
        if (GetParam().accessRulesApply)
            rules.emplace();
        dialog.SaveExit_Click();
    }
    EXPECT_TRUE(oneUnstoredSettingsMessage(messages_.shown(), QLatin1String(GetParam().cause)));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.portBox()->text(), "5");
    EXPECT_EQ(readWholeFile(settingsFilePath()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, UnstorablePort,
    testing::Values(
        UnstorableCase{"ReadOnlyDisk", [](SmallDisk& disk) { return disk.makeReadOnly(); }, false,
                       "Read-only file system"},
        UnstorableCase{"FullDisk", [](SmallDisk& disk) { return disk.fillLeaving(0); }, false,
                       "No space left on device"},
        UnstorableCase{"WriteProtectedFolder",
                       [](SmallDisk& disk) {
                           return QFile::setPermissions(disk.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                       },
                       true, "Permission denied"},
        UnstorableCase{"WriteProtectedFile",
                       [](SmallDisk&) { return QFile::setPermissions(settingsFilePath(), QFileDevice::ReadOwner); },
                       true, "Permission denied"}),
    [](const testing::TestParamInfo<UnstorableCase>& info) { return std::string(info.param.name); });

}  // namespace
