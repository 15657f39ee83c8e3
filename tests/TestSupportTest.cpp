// The test support's waits belong to the test that started them. Only a test's end shows whether they
// do, so probe tests run in a second run of this program and the test reads that run's report.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

namespace {

// Set for the second run: only there do the probes exist.
constexpr char kProbeSwitch[] = "BRISQUALE_WAIT_PROBES";

// What the first probe waits for; it comes in the second probe.
bool probeEventCame = false;

void actLate() { ADD_FAILURE() << "a wait of an ended test acted"; }

// The first probe's wait, on one line so that its failure can be expected there.
void startProbeWait() { whenReady([] { return probeEventCame; }, actLate); }
constexpr int kProbeWaitLine = __LINE__ - 1;

class EndsWhileWaiting : public testing::Test {
    void TestBody() override { startProbeWait(); }
};

// An innocent later test: brings the ended test's event and runs the event loop for a few looks of its
// own, time enough for a wait left over to look and act.
class ComesAfter : public testing::Test {
    void TestBody() override
    {
        probeEventCame = true;
        int looks = 0;
        EXPECT_TRUE(waitUntil([&looks] { return ++looks > 3; }));
    }
};

[[maybe_unused]] const bool probesRegistered = [] {
    if (!qEnvironmentVariableIsSet(kProbeSwitch))
        return false;
    testing::RegisterTest("WaitProbe", "EndsWhileWaiting", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new EndsWhileWaiting; });
    testing::RegisterTest("WaitProbe", "ComesAfter", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new ComesAfter; });
    return true;
}();

}  // namespace

TEST(TestWaits, OneStillPendingWhenItsTestEndsFailsThatTestNamingItsPlaceAndNeverActsLater)
{
    const TestRun run = runTestsAgain(QStringLiteral("WaitProbe.*"), {{kProbeSwitch, QStringLiteral("1")}});
    const std::string& report = run.report;

    EXPECT_EQ(run.status, QProcess::NormalExit) << report;
    EXPECT_EQ(run.exitCode, 1) << report;
    // The failure is the first probe's, reported before its result and at the wait's own line.
    const size_t firstStart = report.find("[ RUN      ] WaitProbe.EndsWhileWaiting");
    const size_t failure = report.find("TestSupportTest.cpp:" + std::to_string(kProbeWaitLine) + ": Failure");
    const size_t firstResult = report.find("[  FAILED  ] WaitProbe.EndsWhileWaiting (");
    ASSERT_NE(firstResult, std::string::npos) << report;
    EXPECT_LT(firstStart, failure) << report;
    EXPECT_LT(failure, firstResult) << report;
    EXPECT_NE(report.find("[       OK ] WaitProbe.ComesAfter"), std::string::npos) << report;
    EXPECT_EQ(report.find("a wait of an ended test acted"), std::string::npos) << report;
}
