// Test runner: one offscreen application for the whole run, and for every test a fresh data folder
// and the English captions and C number formats the tests expect, whatever the machine's language.
#include "core/StringTable.h"
#include "platform/MsgBox.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

class FreshDataFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        // Tests of another language or number format choose it themselves.
        QLocale::setDefault(QLocale::c());
        StringTable::setLanguage(StringTable::Language::English);
        folder_ = std::make_unique<QTemporaryDir>();
        ::setenv("XDG_DATA_HOME", folder_->path().toLocal8Bit().constData(), 1);
        // A box that no test answers must fail the test, not wait for a person.
        MsgBox::setResponder([](const MsgBox::Request& request) {
            ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
            return MsgBox::Answer::Cancel;
        });
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        // Listeners hear of a test's end last added first: failures reported here still count for the
        // test and are printed with it.
        endTestWaits();
        MsgBox::setResponder(nullptr);
        folder_.reset();
    }
    std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Windows are tried on a small screen of 800 x 600 pixels, where they must fit whole.
    QTemporaryDir platformFolder;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile screen(platformFolder.filePath(QStringLiteral("screen.json")));
        if (screen.open(QIODevice::WriteOnly)) {
            screen.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            screen.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    // The system's own messages (a disk's "No space left on device") in English, whatever the machine's.
    std::setlocale(LC_MESSAGES, "C");
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshDataFolder);
    return RUN_ALL_TESTS();
}
