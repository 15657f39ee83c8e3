// The file dialogs of the tool windows: the title, folder, filter and flags each one asks with,
// and the real dialog showing what it was asked for.
#include "core/Globals.h"
#include "field_tools/ISD_rec.h"
#include "firmware/FirmwareFlash.h"
#include "firmware/frmBootload.h"
#include "platform/FileDialog.h"
#include "platform/Folders.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using FileDialog::Flag;
using FileDialog::Flags;
using FileDialog::Mode;

class FileDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, registry_.path());
        FileDialog::setChooser([this](const FileDialog::Request& request) {
            asked_ = request;
            return answer_;
        });
    }
    void TearDown() override { FileDialog::setChooser(nullptr); }

    // The request of the one dialog `act` shows.
    std::optional<FileDialog::Request> askedBy(const std::function<void()>& act)
    {
        asked_.reset();
        act();
        return asked_;
    }

    static void click(QWidget& window, const char* button)
    {
        window.findChild<QPushButton*>(QLatin1String(button))->click();
    }

    QTemporaryDir registry_;
    std::optional<FileDialog::Request> asked_;
    QString answer_;
    MessageRecorder messages_;
};

TEST_F(FileDialogs, EachAsksWithItsTitleFolderFilterAndFlags)
{
    const QString bootIni = DataPath + QStringLiteral("/P24qp.ini");
    ASSERT_TRUE(writeWholeFile(bootIni, bootIniText(QStringLiteral("6"), 1).toLatin1()));
    FirmwareFlash firmware;
    firmware.Form_Load();
    frmBootload bootloader(nullptr, bootIni);
    ISD_rec recorder;
    auto* sounds = recorder.findChild<QTreeWidget*>(QStringLiteral("SoundList"));
    sounds->setCurrentItem(sounds->topLevelItem(0));
    const QString programFolder = Folders::programFolder();
    const QString audio = QStringLiteral("Wave Files|*.wav;|PCM Files|*.pcm;|Raw Files|*.raw;");
    const QString playList = QStringLiteral("Playlist Files|*.txt|All Files|*.*");
    const Flags twelve = Flag::HideReadOnly | Flag::NoChangeDir;

    struct Case {
        const char* dialog;
        std::function<void()> open;
        Mode mode;
        QString title;
        QString filter;
        QString folder;
        Flags flags;
    };
    const Case cases[] = {
        {"firmware file", [&] { click(firmware, "cmdBrowse"); }, Mode::Open, QStringLiteral("Select a file "),
         QStringLiteral("KRV Files (*.KRV;*.KRV2)|*.KRV;*.KRV2| All Files (*.*)|*.*"), QString(), Flags()},
        {"HEX file", [&] { bootloader.cmdBrowse_Click(); }, Mode::Open, QStringLiteral("Open HEX File"),
         QStringLiteral("INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*"), QString(), Flag::HideReadOnly},
        {"audio file", [&] { click(recorder, "SetSound"); }, Mode::Open, QStringLiteral("Open Audio File"), audio,
         programFolder, twelve},
        {"play list to save", [&] { click(recorder, "SaveList"); }, Mode::Save,
         QStringLiteral("Select Play List Filename"), playList, programFolder, twelve},
        {"play list to open", [&] { click(recorder, "OpenList"); }, Mode::Open, QStringLiteral("Open Play List"),
         playList, programFolder, twelve},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dialog);
        const std::optional<FileDialog::Request> request = askedBy(test.open);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->mode, test.mode);
        EXPECT_EQ(request->title, test.title);
        EXPECT_EQ(request->filter, test.filter);
        EXPECT_EQ(request->folder, test.folder);
        EXPECT_EQ(request->flags, test.flags);
        EXPECT_EQ(request->fileName, QString());
    }
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(FileDialogs, SoundRecorderDialogsOpenInTheLastAudioFilesFolder)
{
    const QTemporaryDir sounds;
    answer_ = sounds.filePath(QStringLiteral("shot.raw"));
    ASSERT_TRUE(writeWholeFile(answer_, randomBytes(512)));
    ISD_rec recorder;
    auto* list = recorder.findChild<QTreeWidget*>(QStringLiteral("SoundList"));
    list->setCurrentItem(list->topLevelItem(0));
    click(recorder, "SetSound");
    ASSERT_EQ(ISD_rec::lastAudioFile(), answer_);

    answer_.clear();
    for (const char* button : {"SetSound", "SaveList", "OpenList"}) {
        SCOPED_TRACE(button);
        const std::optional<FileDialog::Request> request = askedBy([&] { click(recorder, button); });
        ASSERT_TRUE(request);
        EXPECT_EQ(request->folder, sounds.path());
    }
}

TEST_F(FileDialogs, TheRealDialogShowsTheTitleFolderAndProposedName)
{
    FileDialog::setChooser(nullptr);
    const QTemporaryDir folder;
    const QString workingFolder = QDir::currentPath();
    QString title;
    QString shownFolder;
    QStringList proposed;
    whenModalShows<QFileDialog>([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        shownFolder = dialog.directory().absolutePath();
        proposed = dialog.selectedFiles();
        dialog.reject();
    });
    const QString chosen = FileDialog::choose(nullptr, FileDialog::Request(Mode::Save, QStringLiteral("Text|*.txt"))
                                                            .withTitle(QStringLiteral("Select Play List Filename"))
                                                            .inFolder(folder.path())
                                                            .proposing(QStringLiteral("set.txt"))
                                                            .withFlags(Flag::HideReadOnly | Flag::NoChangeDir));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(title, QStringLiteral("Select Play List Filename"));
    EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(proposed, QStringList{folder.filePath(QStringLiteral("set.txt"))});
    EXPECT_EQ(QDir::currentPath(), workingFolder);
}

}  // namespace
