// Programs started with ProgramStarter::startChecked, with the system's process handles and without
// them: how their end is reported, that they are reaped, and that they outlive this program.
#include "platform/ProgramStarter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <tuple>

#include <sys/wait.h>

namespace {

// Sets whether process handles are used for one test, and turns them back on at its end.
class ProcessHandles {
public:
    explicit ProcessHandles(bool available) { ProgramStarter::setProcessHandlesAvailable(available); }
    ~ProcessHandles() { ProgramStarter::setProcessHandlesAvailable(true); }
    ProcessHandles(const ProcessHandles&) = delete;
    ProcessHandles& operator=(const ProcessHandles&) = delete;
};

std::string handlesName(bool available)
{
    return available ? "with_process_handles" : "without_process_handles";
}

// Whether `pid` has ended and been reaped: it is no child of this process any more. Looks without
// reaping it.
bool reaped(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// The process id a started shell wrote to `path`; 0 until the whole line is there.
pid_t writtenPid(const QString& path)
{
    const QByteArray line = readWholeFile(path);
    return line.endsWith('\n') ? static_cast<pid_t>(line.trimmed().toInt()) : 0;
}

// How the started program ends: the shell's last command, and how many reports that is worth.
struct Ending {
    const char* name;
    const char* lastCommand;
    int reports;
};

constexpr Ending kEndings[] = {
    {"exit_code_0", "exit 0", 0},
    {"exit_code_1", "exit 1", 1},
    {"killed", "kill -KILL $$", 1},
};

class ProgramStarterEnd : public testing::TestWithParam<std::tuple<bool, Ending>> {};

TEST_P(ProgramStarterEnd, AnUnsuccessfulEndIsReportedOnceFromTheEventLoopAndTheProgramIsReaped)
{
    const auto& [handlesAvailable, ending] = GetParam();
    const ProcessHandles handles(handlesAvailable);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pidFile = folder.filePath(QStringLiteral("pid"));

    // Shared with the report, which must not outlive the test's own variables.
    struct Reports {
        int count = 0;
        bool allFromMainThread = true;
    };
    const auto reports = std::make_shared<Reports>();
    ProgramStarter::startChecked(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; %2").arg(pidFile, QLatin1String(ending.lastCommand))},
        [reports] {
            ++reports->count;
            reports->allFromMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    EXPECT_EQ(reports->count, 0) << "reported before the event loop ran";

    pid_t pid = 0;
    ASSERT_TRUE(waitUntil([&] { return (pid = writtenPid(pidFile)) > 0; }));
    EXPECT_TRUE(waitUntil([&] { return reaped(pid) && reports->count >= ending.reports; }))
        << "reaped: " << reaped(pid) << ", reports: " << reports->count;
    // A second report would already be on its way.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports->count, ending.reports);
    EXPECT_TRUE(reports->allFromMainThread);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramStarterEnd, testing::Combine(testing::Bool(), testing::ValuesIn(kEndings)),
                         [](const testing::TestParamInfo<std::tuple<bool, Ending>>& info) {
                             return handlesName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Set for the second run of this program, which starts a waiting program and ends while it runs.
constexpr char kProbeFolder[] = "BRISQUALE_STARTER_PROBE_FOLDER";
constexpr char kProbeHandles[] = "BRISQUALE_STARTER_PROBE_HANDLES";

QString probeFile(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

// Says it runs, then waits for the word to go on (no longer than a test waits) and says it lived to
// see it; ends with a failure, which the ended program can no longer hear of.
QString waitingScript(const QString& folder)
{
    return QStringLiteral(": > '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt %3 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "[ -e '%2' ] && : > '%4'\nexit 1\n")
        .arg(probeFile(folder, "started"), probeFile(folder, "go"), QString::number(kDeadlineMs / 50),
             probeFile(folder, "lived"));
}

class StarterProbe : public testing::Test {
    void TestBody() override
    {
        const QString folder = qEnvironmentVariable(kProbeFolder);
        ProgramStarter::setProcessHandlesAvailable(qEnvironmentVariable(kProbeHandles) == QLatin1String("1"));
        ProgramStarter::startChecked(QStringLiteral("sh"), {QStringLiteral("-c"), waitingScript(folder)}, [] {});
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(probeFile(folder, "started")); }));
    }
};

[[maybe_unused]] const bool starterProbeRegistered = [] {
    if (!qEnvironmentVariableIsSet(kProbeFolder))
        return false;
    testing::RegisterTest("StarterProbe", "ProgramEndsWhileTheStartedOneRuns", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new StarterProbe; });
    return true;
}();

TEST(ProgramStarter, StartedProgramLivesOnWhenThisProgramEndsAndThisProgramEndsNormally)
{
    for (const bool handlesAvailable : {true, false}) {
        SCOPED_TRACE(handlesName(handlesAvailable));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const TestRun run = runTestsAgain(
            QStringLiteral("StarterProbe.*"),
            {{QLatin1String(kProbeFolder), folder.path()},
             {QLatin1String(kProbeHandles), handlesAvailable ? QStringLiteral("1") : QStringLiteral("0")}});
        ASSERT_NE(run.report.find("[  PASSED  ] 1 test"), std::string::npos) << run.report;
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.report;
        EXPECT_EQ(run.exitCode, 0) << run.report;

        ASSERT_TRUE(writeWholeFile(probeFile(folder.path(), "go"), QByteArray()));
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(probeFile(folder.path(), "lived")); }));
    }
}

}  // namespace
