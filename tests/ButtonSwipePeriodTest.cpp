// The membership-button reader's polling pace against a serial 1-Wire adapter fed by the port's
// lines, which is freshly powered at every open of the port.
#include "missions_members/ButtonSwipe.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kPort = 12;
constexpr std::size_t kSessions = 8;
constexpr qint64 kLongestMedianPeriodMs = 120;

TEST(MembershipButtonReaderPace, OneSessionPerTickWithAnAdapterFreshlyPoweredAtEachOpen)
{
    OneWireAdapter adapter;
    adapter.powerFromPort();
    ASSERT_TRUE(adapter.linkAsComPort(kPort));
    ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=12\nPortType=5\n"));

    ButtonSwipe reader;
    reader.show();
    const bool polled = waitUntil([&adapter] { return adapter.lineOpens().size() >= kSessions; });
    reader.Cancel_Click();
    EXPECT_TRUE(waitUntil([&reader] { return !reader.isVisible(); }));
    ASSERT_TRUE(polled);

    // Each session met a freshly powered adapter and readied it (a failed start would have shown
    // the driver message, which fails the test).
    EXPECT_EQ(static_cast<std::size_t>(adapter.calibrations()), adapter.lineOpens().size());
    std::vector<qint64> periods;
    for (std::size_t i = 1; i < kSessions; ++i)
        periods.push_back(adapter.lineOpens()[i] - adapter.lineOpens()[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_LE(periods[periods.size() / 2], kLongestMedianPeriodMs)
        << "the timer ticks every " << ButtonSwipe::kPollIntervalMs << " ms";
}

}  // namespace
