/*
 * Test helpers built on Qt and GoogleTest. MessageRecorder swaps in a message-box responder that
 * records and answers each box, and puts back the previous responder when destroyed. waitUntil
 * blocks in a nested event loop until a condition holds. whenReady instead starts a timer-driven
 * wait, keeps it in a per-test list, and endTestWaits must be called at each test's end to report
 * and delete that test's waits. The other helpers make test data, read and write whole files, read
 * a list column and run this program again.
 */
#include "tests/support/TestSupport.h"

#include "platform/Folders.h"
#include "tests/support/QtPrinters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Conditions are looked at this often while the event loop runs.
constexpr int kLookIntervalMs = 5;

// One wait of whenReady.
struct Wait {
    explicit Wait(std::source_location start) : where(start) {}
    QTimer look;
    std::source_location where;
    // Set false by the wait's own handler once it stops; endTestWaits reports any wait still true.
    bool pending = true;
};

// The running test's waits. Ended ones stay until the test ends: a wait ends inside its own timer's
// signal, where the timer must not be deleted.
std::vector<std::unique_ptr<Wait>>& testWaits()
{
    // One list for the whole run; endTestWaits empties it between tests.
    static std::vector<std::unique_ptr<Wait>> waits;
    return waits;
}

}  // namespace

MessageRecorder::MessageRecorder()
{
    // The responder captures `this`, so a box shown after this recorder is destroyed would reach
    // freed memory; the destructor puts the previous responder back first.
    previous_ = MsgBox::setResponder([this](const MsgBox::Request& request) {
        shown_.push_back(request);
        // Queued answers are used oldest first: with No queued, the next two Yes/No boxes get No,
        // then Yes.
        if (!answers_.empty()) {
            const MsgBox::Answer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        switch (request.buttons) {
        case MsgBox::Buttons::YesNo:
        case MsgBox::Buttons::YesNoCancel: return MsgBox::Answer::Yes;
        case MsgBox::Buttons::RetryCancel: return MsgBox::Answer::Retry;
        default: return MsgBox::Answer::Ok;
        }
    });
}

MessageRecorder::~MessageRecorder()
{
    MsgBox::setResponder(std::move(previous_));
}

std::vector<QString> MessageRecorder::texts() const
{
    std::vector<QString> result;
    for (const auto& request : shown_)
        result.push_back(request.text);
    return result;
}

QString testDataFolder()
{
    return Folders::dataFolder();
}

QString missingDevice()
{
    return testDataFolder() + QStringLiteral("/no-such-tty");
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // Left uninitialized because the loop overwrites every byte; bounded(256) gives 0 to 255.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray pictureBytes(int width, int height, Qt::GlobalColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeWholeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as failure; empty content writes 0 bytes and succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

bool waitUntil(const std::function<bool()>& condition, int deadlineMs)
{
    // A condition already true returns at once, without entering the event loop.
    if (condition())
        return true;
    const QDeadlineTimer deadline(deadlineMs);
    QEventLoop loop;
    QTimer look;
    // Looked at every 5 ms inside the loop; the final check below also counts a condition that
    // came true just as the deadline passed.
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    look.start(kLookIntervalMs);
    loop.exec();
    return condition();
}

void whenReady(std::function<bool()> condition, std::function<void()> act, int deadlineMs,
               std::source_location where)
{
    // Each Wait lives on the heap, so the reference the handler captures stays valid when the
    // vector grows.
    Wait& wait = *testWaits().emplace_back(std::make_unique<Wait>(where));
    // The timer is the connection's context, so the connection goes away with its Wait.
    QObject::connect(&wait.look, &QTimer::timeout, &wait.look,
                     [&wait, deadlineMs, deadline = QDeadlineTimer(deadlineMs), condition = std::move(condition),
                      act = std::move(act)] {
                         const bool ready = condition();
                         if (!ready && !deadline.hasExpired())
                             return;
                         // Stopped before `act` runs, so `act` runs at most once even if it runs
                         // the event loop itself.
                         wait.look.stop();
                         wait.pending = false;
                         if (ready)
                             act();
                         else
                             ADD_FAILURE_AT(wait.where.file_name(), wait.where.line())
                                 << "what the test waited for here did not come within " << deadlineMs << " ms";
                     });
    wait.look.start(kLookIntervalMs);
}

void endTestWaits()
{
    for (const auto& wait : testWaits()) {
        if (wait->pending)
            ADD_FAILURE_AT(wait->where.file_name(), wait->where.line())
                << "the test ended while still waiting here";
    }
    // Deleting the timers here is outside their own signals, because the test has ended.
    testWaits().clear();
}

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

TestRun runTestsAgain(const QString& filter, const std::vector<std::pair<QString, QString>>& variables)
{
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    run.setProcessEnvironment(environment);
    // Merged, so the report holds both standard output and standard error in the order printed.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(run.waitForFinished(kDeadlineMs)) << "the second run did not end";
    return {run.exitStatus(), run.exitCode(), run.readAll().toStdString()};
}
