#include "core/Player.h"
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    int code;
    int team;
    int number;
};

class PlayerCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(PlayerCodes, TakeApartAndBuild)
{
    const auto [code, team, number] = GetParam();
    EXPECT_EQ(Player::GetPlayerTeam(static_cast<std::uint8_t>(code)), team);
    EXPECT_EQ(Player::GetPlayerNumber(static_cast<std::uint8_t>(code)), number);
    EXPECT_EQ(Player::MakePlayerCode(team, number), code);
}

INSTANTIATE_TEST_SUITE_P(Banks, PlayerCodes,
                         testing::Values(CodeCase{32, 1, 0}, CodeCase{63, 1, 31}, CodeCase{128, 1, 32},
                                         CodeCase{159, 1, 63}, CodeCase{160, 1, 64}, CodeCase{191, 1, 95},
                                         CodeCase{64, 2, 0}, CodeCase{192, 2, 32}, CodeCase{255, 2, 95},
                                         CodeCase{96, 3, 0}, CodeCase{127, 3, 31}));

TEST(PlayerCode, EveryTeamNumberRoundTrips)
{
    for (int team = 1; team <= 3; ++team) {
        for (int number = 0; number <= Player::GetMaxPlayerNumber(team); ++number) {
            const std::uint8_t code = Player::MakePlayerCode(team, number);
            ASSERT_EQ(Player::GetPlayerTeam(code), team);
            ASSERT_EQ(Player::GetPlayerNumber(code), number);
            ASSERT_GE(Player::slotOfCode(code), 1);
        }
    }
}

TEST(PlayerCode, CodesBelow32NameNoNumber)
{
    for (int code = 0; code < 32; ++code) {
        EXPECT_EQ(Player::GetPlayerNumber(static_cast<std::uint8_t>(code)), 0) << code;
        EXPECT_EQ(Player::GetPlayerTeam(static_cast<std::uint8_t>(code)), 1) << code;
    }
}

TEST(PlayerCode, OutOfRangeTeamsAndNumbersGiveNoCode)
{
    EXPECT_EQ(Player::MakePlayerCode(3, 32), 0);
    EXPECT_EQ(Player::MakePlayerCode(0, 5), 0);
    EXPECT_EQ(Player::MakePlayerCode(4, 5), 0);
    EXPECT_EQ(Player::MakePlayerCode(1, 96), 0);
    EXPECT_EQ(Player::MakePlayerCode(2, 200), 0);
    EXPECT_EQ(Player::GetMaxPlayerNumber(0), 95);
    EXPECT_EQ(Player::GetMaxPlayerNumber(3), 31);
}

TEST(TeamNames, FollowTheLanguageAndMatchExactly)
{
    StringTable::setLanguage(StringTable::Language::English);
    EXPECT_EQ(Player::GetTeamName(1), "Red");
    EXPECT_EQ(Player::GetTeamName(3), "Yellow");
    EXPECT_EQ(Player::GetTeamName(0), "");
    EXPECT_EQ(Player::GetTeamName(4), "");
    EXPECT_EQ(Player::GetTeamNumber("Blue"), 2);
    EXPECT_EQ(Player::GetTeamNumber("red"), 0);
    EXPECT_EQ(Player::GetTeamNumber("Red "), 0);
    const std::array<QString, 4> names{QString(), "Red", "Blue", "Yellow"};
    EXPECT_EQ(Player::playerLabel(Player::MakePlayerCode(1, 4), names), "Red 4");
    EXPECT_EQ(Player::listedPlayerLabel(Player::MakePlayerCode(2, 40), names), "Blue  40");
    StringTable::setLanguage(StringTable::Language::SimplifiedChinese);
    EXPECT_EQ(Player::GetTeamName(2), QString::fromUtf8("蓝"));
    EXPECT_EQ(Player::GetTeamNumber(QString::fromUtf8("黄")), 3);
    StringTable::setLanguage(StringTable::Language::English);
}

}  // namespace
