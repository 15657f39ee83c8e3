#include "core/Globals.h"
#include "core/StringTable.h"
#include "platform/FileDialog.h"
#include "scoring/GameFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <memory>

namespace {

// The file's lines end in CR LF; the expected texts below are written with LF only.
QByteArray withCrLf(const char* text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

std::array<TeamObjectiveResult, 4> results(const QString& a, const QString& b, const QString& c)
{
    std::array<TeamObjectiveResult, 4> sets;
    sets[1] = {a, true, false};
    sets[2] = {b, false, true};
    sets[3] = {c, true, true};
    return sets;
}

class GameFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        StringTable::setLanguage(StringTable::Language::English);
        players_ = std::make_unique<PlayerTable>();
    }

    PlayerRecord& slot(int i) { return (*players_)[static_cast<std::size_t>(i)]; }

    std::unique_ptr<PlayerTable> players_;
};

TEST_F(GameFileTest, WritesTheDocumentByteForByte)
{
    PlayerRecord& red1 = slot(2);  // code 21h: Red 1
    red1.Active = true;
    red1.HitData[34] = 50;  // from Blue 1
    red1.HitData[3] = -4;   // not above 0: not listed
    red1.ShotCount = 10;
    red1.TotalDamage = 80;
    red1.AbsoluteDamage = 120;
    red1.Soldiering = -12;
    red1.HealCount = 2;
    red1.AmmoAddCount = 1;
    red1.AdminKillCount = 3;
    red1.RespawnCount = 4;
    red1.DeathCount = 5;
    red1.RunCounter = 15;
    red1.Committed = true;
    red1.RemainingHealth = 50;
    red1.RemainingClips = 4;
    red1.RemainingAmmo = 30;
    red1.SecondaryDamage = 10;
    red1.PrimaryDamage = 25;
    red1.Accuracy = 0.4567F;
    red1.Rank = 2;
    red1.MemberIndex = 7;
    red1.DallasID = "EFCDAB8967452301";
    red1.ExplosiveDamage = 6;
    red1.RadiationDamage = 8;
    red1.StunCount = 1;
    red1.PowerCheatFlag = 255;
    red1.BonusPoints = 15;
    slot(34).Active = true;  // Blue 1, hit by nobody
    slot(35).ShotCount = 9;  // inactive: not written

    const QByteArray text = GameFile::write("Free For All", results("Red", "Blue", "Yellow"), "1/2/2026 17:45",
                                            *players_);
    const QByteArray expected = withCrLf(
        "<GameData><GameHeader>    <MissionName>Free For All</MissionName>\n"
        "<Team>    <PrimaryObjectiveAchieved>1</PrimaryObjectiveAchieved>\n"
        "    <SecondryObjectiveAchieved>0</SecondryObjectiveAchieved>\n"
        "    <Name>Red</Name>\n"
        "</Team><Team>    <PrimaryObjectiveAchieved>0</PrimaryObjectiveAchieved>\n"
        "    <SecondryObjectiveAchieved>1</SecondryObjectiveAchieved>\n"
        "    <Name>Blue</Name>\n"
        "</Team><Team>    <PrimaryObjectiveAchieved>1</PrimaryObjectiveAchieved>\n"
        "    <SecondryObjectiveAchieved>1</SecondryObjectiveAchieved>\n"
        "    <Name>Yellow</Name>\n"
        "</Team>    <GameDate>1/2/2026 17:45</GameDate>\n"
        "</GameHeader><PlayerData><Player>    <Index> 2</Index>\n"
        "    <PlayerID>Red 1</PlayerID>\n"
        "<HitData><HitByPlayer>    <Index> 34</Index>\n"
        "    <PlayerID>Blue 1</PlayerID>\n"
        "    <Amount> 50</Amount>\n"
        "</HitByPlayer></HitData>    <ShotCount> 10</ShotCount>\n"
        "    <TotalDamage> 80</TotalDamage>\n"
        "    <AbsoluteDamage> 120</AbsoluteDamage>\n"
        "    <Soldiering>-12</Soldiering>\n"
        "    <HealCount> 2</HealCount>\n"
        "    <AmmoAddCount> 1</AmmoAddCount>\n"
        "    <AdminKillCount> 3</AdminKillCount>\n"
        "    <RespawnCount> 4</RespawnCount>\n"
        "    <DeathCount> 5</DeathCount>\n"
        "    <RunCounter> 15</RunCounter>\n"
        "    <Active>1</Active>\n"
        "    <Committed>1</Committed>\n"
        "    <RemainingHealth> 50</RemainingHealth>\n"
        "    <RemainingClips> 4</RemainingClips>\n"
        "    <RemainingAmmo> 30</RemainingAmmo>\n"
        "    <SecondaryDamage> 10</SecondaryDamage>\n"
        "    <PrimaryDamage> 25</PrimaryDamage>\n"
        "    <Accuracy> .4567</Accuracy>\n"
        "    <Rank> 2</Rank>\n"
        "    <MemberIndex> 7</MemberIndex>\n"
        "    <DallasID>EFCDAB8967452301</DallasID>\n"
        "    <ExplosiveDamage> 6</ExplosiveDamage>\n"
        "    <RadiationDamage> 8</RadiationDamage>\n"
        "    <StunCount> 1</StunCount>\n"
        "    <PowerCheatFlag> 255</PowerCheatFlag>\n"
        "    <BonusPoints> 15</BonusPoints>\n"
        "</Player><Player>    <Index> 34</Index>\n"
        "    <PlayerID>Blue 1</PlayerID>\n"
        "<HitData/>    <ShotCount> 0</ShotCount>\n"
        "    <TotalDamage> 0</TotalDamage>\n"
        "    <AbsoluteDamage> 0</AbsoluteDamage>\n"
        "    <Soldiering> 0</Soldiering>\n"
        "    <HealCount> 0</HealCount>\n"
        "    <AmmoAddCount> 0</AmmoAddCount>\n"
        "    <AdminKillCount> 0</AdminKillCount>\n"
        "    <RespawnCount> 0</RespawnCount>\n"
        "    <DeathCount> 0</DeathCount>\n"
        "    <RunCounter> 0</RunCounter>\n"
        "    <Active>1</Active>\n"
        "    <Committed>0</Committed>\n"
        "    <RemainingHealth> 0</RemainingHealth>\n"
        "    <RemainingClips> 0</RemainingClips>\n"
        "    <RemainingAmmo> 0</RemainingAmmo>\n"
        "    <SecondaryDamage> 0</SecondaryDamage>\n"
        "    <PrimaryDamage> 0</PrimaryDamage>\n"
        "    <Accuracy> 0</Accuracy>\n"
        "    <Rank> 0</Rank>\n"
        "    <MemberIndex> 0</MemberIndex>\n"
        "    <DallasID>0000000000000000</DallasID>\n"
        "    <ExplosiveDamage> 0</ExplosiveDamage>\n"
        "    <RadiationDamage> 0</RadiationDamage>\n"
        "    <StunCount> 0</StunCount>\n"
        "    <PowerCheatFlag> 0</PowerCheatFlag>\n"
        "    <BonusPoints> 0</BonusPoints>\n"
        "</Player></PlayerData></GameData>");
    EXPECT_EQ(text.toStdString(), expected.toStdString());
}

TEST_F(GameFileTest, GameWithoutActiveSlotsWritesAnEmptyPlayerDataAndReadsBackEmpty)
{
    const QByteArray text = GameFile::write("None", results("Red", "Blue", "Yellow"), "", *players_);
    EXPECT_TRUE(text.endsWith("<GameDate></GameDate>\r\n</GameHeader><PlayerData/></GameData>"));
    const auto game = GameFile::read(text);
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->GameDate, "");
    for (const PlayerRecord& player : *game->Players)
        EXPECT_FALSE(player.Active);
}

void expectSameSlot(const PlayerRecord& a, const PlayerRecord& b)
{
    EXPECT_EQ(a.HitData, b.HitData);
    EXPECT_EQ(a.ShotCount, b.ShotCount);
    EXPECT_EQ(a.TotalDamage, b.TotalDamage);
    EXPECT_EQ(a.AbsoluteDamage, b.AbsoluteDamage);
    EXPECT_EQ(a.Soldiering, b.Soldiering);
    EXPECT_EQ(a.HealCount, b.HealCount);
    EXPECT_EQ(a.AmmoAddCount, b.AmmoAddCount);
    EXPECT_EQ(a.AdminKillCount, b.AdminKillCount);
    EXPECT_EQ(a.RespawnCount, b.RespawnCount);
    EXPECT_EQ(a.RemainingHealth, b.RemainingHealth);
    EXPECT_EQ(a.RemainingClips, b.RemainingClips);
    EXPECT_EQ(a.RemainingAmmo, b.RemainingAmmo);
    EXPECT_EQ(a.DeathCount, b.DeathCount);
    EXPECT_EQ(a.SecondaryDamage, b.SecondaryDamage);
    EXPECT_EQ(a.PrimaryDamage, b.PrimaryDamage);
    EXPECT_EQ(a.Accuracy, b.Accuracy);
    EXPECT_EQ(a.RunCounter, b.RunCounter);
    EXPECT_EQ(a.Active, b.Active);
    EXPECT_EQ(a.Rank, b.Rank);
    EXPECT_EQ(a.DallasID, b.DallasID);
    EXPECT_EQ(a.MemberIndex, b.MemberIndex);
    EXPECT_EQ(a.Committed, b.Committed);
    EXPECT_EQ(a.BonusPoints, b.BonusPoints);
    EXPECT_EQ(a.ExplosiveDamage, b.ExplosiveDamage);
    EXPECT_EQ(a.RadiationDamage, b.RadiationDamage);
    EXPECT_EQ(a.StunCount, b.StunCount);
    EXPECT_EQ(a.PowerCheatFlag, b.PowerCheatFlag);
}

TEST_F(GameFileTest, RoundTripKeepsEverySlotFieldAndTheHeader)
{
    // Extreme and negative values in every field of a few slots, and one full hit list.
    for (int i : {1, 2, 97, 169, 224}) {
        PlayerRecord& p = slot(i);
        p.Active = true;
        p.ShotCount = 2147483647;
        p.TotalDamage = -2147483647 - 1;
        p.AbsoluteDamage = i * 7;
        p.Soldiering = -i;
        p.HealCount = 1;
        p.AmmoAddCount = 2;
        p.AdminKillCount = 3;
        p.RespawnCount = 4;
        p.RemainingHealth = -5;
        p.RemainingClips = 6;
        p.RemainingAmmo = 7;
        p.DeathCount = 8;
        p.SecondaryDamage = 9;
        p.PrimaryDamage = 10;
        p.Accuracy = static_cast<float>(i % 8) / 8;  // values that 7 digits give back exactly
        p.RunCounter = 75;
        p.Rank = -32768;
        p.DallasID = "0123456789ABCDEF";
        p.MemberIndex = i * 1000;
        p.Committed = i % 2 == 0;
        p.BonusPoints = -7;
        p.ExplosiveDamage = 11;
        p.RadiationDamage = 12;
        p.StunCount = 13;
        p.PowerCheatFlag = 200;
    }
    for (int hitter = 1; hitter <= kPlayerSlots; ++hitter)
        slot(224).HitData[static_cast<std::size_t>(hitter)] = hitter * 3;

    const auto sets = results("Red", QString::fromUtf8("蓝 & <Blue>"), "");
    const auto game = GameFile::read(GameFile::write("Operation Dawn", sets, "14.03.2026 09:05", *players_));
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->MissionName, "Operation Dawn");
    EXPECT_EQ(game->GameDate, "14.03.2026 09:05");
    ASSERT_EQ(game->Teams.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(game->Teams[k].TeamName, sets[k + 1].TeamName);
        EXPECT_EQ(game->Teams[k].PrimaryCompleted, sets[k + 1].PrimaryCompleted);
        EXPECT_EQ(game->Teams[k].SecondaryCompleted, sets[k + 1].SecondaryCompleted);
    }
    for (int i = 1; i <= kPlayerSlots; ++i) {
        SCOPED_TRACE(i);
        expectSameSlot((*game->Players)[static_cast<std::size_t>(i)], slot(i));
    }
}

TEST_F(GameFileTest, ReadingFillsDefaultsAndFollowsTheLeafLookup)
{
    const auto game = GameFile::read(
        "<GameData><GameHeader><Team><Index>9</Index><PrimaryObjectiveAchieved> 1</PrimaryObjectiveAchieved>"
        "<SecondryObjectiveAchieved>0</SecondryObjectiveAchieved></Team></GameHeader>"
        "<PlayerData><Player><Index> 2.5</Index><PlayerID>nonsense</PlayerID>"
        "<HitData><HitByPlayer><Index>40</Index><Amount>17</Amount></HitByPlayer>"
        "<HitByPlayer><Index>41</Index></HitByPlayer></HitData>"
        "<Active>1</Active><Accuracy>.25</Accuracy></Player></PlayerData></GameData>");
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->MissionName, "None");
    EXPECT_EQ(game->GameDate, "N/A");
    ASSERT_EQ(game->Teams.size(), 1U);
    EXPECT_EQ(game->Teams[0].TeamName, "Error");
    EXPECT_TRUE(game->Teams[0].PrimaryCompleted);
    EXPECT_FALSE(game->Teams[0].SecondaryCompleted);

    const PlayerRecord& player = (*game->Players)[2];  // 2.5 rounds to the even 2
    EXPECT_TRUE(player.Active);
    EXPECT_EQ(player.Accuracy, 0.25F);
    EXPECT_EQ(player.DallasID, "0");
    EXPECT_EQ(player.ShotCount, 0);
    EXPECT_EQ(player.HitData[40], 17);
    EXPECT_EQ(player.HitData[41], 0);
    EXPECT_FALSE((*game->Players)[3].Active);
}

struct MalformedCase {
    const char* what;
    QByteArray document;
};

QByteArray gameWith(const char* header, const char* players)
{
    return QByteArray("<GameData><GameHeader>") + header + "</GameHeader><PlayerData>" + players
           + "</PlayerData></GameData>";
}

QByteArray playerWith(const char* fields)
{
    return gameWith("", (QByteArray("<Player><Index>5</Index>") + fields + "</Player>").constData());
}

QByteArray nested(int depth)
{
    return gameWith("", (QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth)).constData());
}

class MalformedGameFile : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedGameFile, IsRejected)
{
    EXPECT_FALSE(GameFile::read(GetParam().document).has_value());
}

const char* const kTeam = "<Team><PrimaryObjectiveAchieved>0</PrimaryObjectiveAchieved>"
                          "<SecondryObjectiveAchieved>0</SecondryObjectiveAchieved></Team>";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedGameFile,
    testing::Values(
        MalformedCase{"empty", ""}, MalformedCase{"text", "just some text"},
        MalformedCase{"not well formed", "<GameData><GameHeader></GameData>"},
        MalformedCase{"two roots", "<GameData><GameHeader/></GameData><GameData><GameHeader/></GameData>"},
        MalformedCase{"text before the root", "junk<GameData><GameHeader/></GameData>"},
        MalformedCase{"text after the root", "<GameData><GameHeader/></GameData>junk"},
        MalformedCase{"other root", "<Game><GameHeader/></Game>"},
        MalformedCase{"no header", "<GameData><PlayerData/></GameData>"},
        MalformedCase{"header not below root", "<GameData><x><GameHeader/></x></GameData>"},
        MalformedCase{"team without primary flag",
                      gameWith("<Team><SecondryObjectiveAchieved>0</SecondryObjectiveAchieved></Team>", "")},
        MalformedCase{"team flag not a number",
                      gameWith("<Team><PrimaryObjectiveAchieved>yes</PrimaryObjectiveAchieved>"
                               "<SecondryObjectiveAchieved>0</SecondryObjectiveAchieved></Team>",
                               "")},
        MalformedCase{"fourth team", gameWith((QByteArray(kTeam).repeated(4)).constData(), "")},
        MalformedCase{"player index 0", gameWith("", "<Player><Index>0</Index></Player>")},
        MalformedCase{"player index 225", gameWith("", "<Player><Index>225</Index></Player>")},
        MalformedCase{"player without index", gameWith("", "<Player><Active>1</Active></Player>")},
        MalformedCase{"player index text", gameWith("", "<Player><Index>five</Index></Player>")},
        MalformedCase{"hit index 225",
                      playerWith("<HitData><HitByPlayer><Index>225</Index><Amount>1</Amount></HitByPlayer></HitData>")},
        MalformedCase{"hit amount beyond 32 bits",
                      playerWith("<HitData><HitByPlayer><Index>3</Index><Amount>2147483648</Amount>"
                                 "</HitByPlayer></HitData>")},
        MalformedCase{"number with trailing text", playerWith("<ShotCount>12abc</ShotCount>")},
        MalformedCase{"empty number", playerWith("<ShotCount></ShotCount>")},
        MalformedCase{"count beyond 32 bits", playerWith("<ShotCount>-2147483649</ShotCount>")},
        MalformedCase{"rank beyond 16 bits", playerWith("<Rank>32768</Rank>")},
        MalformedCase{"power flag above a byte", playerWith("<PowerCheatFlag>256</PowerCheatFlag>")},
        MalformedCase{"negative power flag", playerWith("<PowerCheatFlag>-1</PowerCheatFlag>")},
        MalformedCase{"accuracy beyond single precision", playerWith("<Accuracy>1e39</Accuracy>")},
        MalformedCase{"flag not a number", playerWith("<Committed>true</Committed>")},
        MalformedCase{"deeply nested", nested(100)},
        // Documents that are not well-formed XML, though the game inside them would read.
        MalformedCase{"bad UTF-8", gameWith("<MissionName>Alpha \xC3\x28</MissionName>", "")},
        MalformedCase{"UTF-8 of a surrogate", gameWith("<MissionName>\xED\xA0\x80</MissionName>", "")},
        MalformedCase{"undefined entity", gameWith("<MissionName>&alpha;</MissionName>", "")},
        MalformedCase{"bare ampersand", gameWith("<MissionName>Search & Destroy</MissionName>", "")},
        MalformedCase{"bare less-than", gameWith("<GameDate>1 < 2</GameDate>", "")},
        MalformedCase{"duplicate attribute", gameWith("<MissionName a=\"1\" a=\"2\">Alpha</MissionName>", "")},
        MalformedCase{"control character", gameWith("<MissionName>Al\x01pha</MissionName>", "")},
        MalformedCase{"reference to a control character", gameWith("<MissionName>Al&#1;pha</MissionName>", "")},
        MalformedCase{"reference to U+FFFE", gameWith("<MissionName>&#xFFFE;</MissionName>", "")},
        MalformedCase{"mismatched end tag", gameWith("<MissionName>Alpha</Missionname>", "")}),
    [](const testing::TestParamInfo<MalformedCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST_F(GameFileTest, ElementTextIsItsWholeTextContent)
{
    const auto game = GameFile::read(gameWith(
        "<MissionName>Free<!-- a note --> For<![CDATA[ All]]></MissionName>"
        "<Team><PrimaryObjectiveAchieved>1<!-- done --></PrimaryObjectiveAchieved>"
        "<SecondryObjectiveAchieved><![CDATA[0]]></SecondryObjectiveAchieved>"
        "<Name>R<!---->e<?note?>d &amp; <![CDATA[<Blue>]]></Name></Team>"
        "<GameDate> </GameDate>",
        "<Player><Index>1<!-- x -->2</Index><ShotCount><![CDATA[ 4]]>5</ShotCount></Player>"));
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->MissionName, "Free For All");
    EXPECT_EQ(game->GameDate, " ");
    ASSERT_EQ(game->Teams.size(), 1U);
    EXPECT_TRUE(game->Teams[0].PrimaryCompleted);
    EXPECT_FALSE(game->Teams[0].SecondaryCompleted);
    EXPECT_EQ(game->Teams[0].TeamName, "Red & <Blue>");
    EXPECT_EQ((*game->Players)[12].ShotCount, 45);
}

TEST_F(GameFileTest, TextsKeepCarriageReturnsAndLoseWhatXmlCannotHold)
{
    const struct {
        QString written;
        QString readBack;
    } cases[] = {
        {"Line 1\rLine 2", "Line 1\rLine 2"},
        {"CR LF\r\nLF\nend\r", "CR LF\r\nLF\nend\r"},
        {"\r", "\r"},
        {QString("Bell\aNul") + QChar(0) + "Esc\x1B Tab\t VT\v FF\f", "BellNulEsc Tab\t VT FF"},
        {QString::fromUtf8("\xEF\xBF\xBE\xEF\xBF\xBFnon-characters ") + QChar(0xD800) + "lone"
             + QChar(0xDC00) + "surrogates " + QString::fromUtf8("\xF0\x9F\x8E\xAF"),
         "non-characters lonesurrogates " + QString::fromUtf8("\xF0\x9F\x8E\xAF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        slot(7).Active = true;
        slot(7).DallasID = c.written;
        const QByteArray text = GameFile::write(c.written, results(c.written, "Blue", "Yellow"), c.written, *players_);
        const auto game = GameFile::read(text);
        ASSERT_TRUE(game.has_value()) << text.toStdString();
        EXPECT_EQ(game->MissionName, c.readBack);
        EXPECT_EQ(game->GameDate, c.readBack);
        EXPECT_EQ(game->Teams[0].TeamName, c.readBack);
        EXPECT_EQ((*game->Players)[7].DallasID, c.readBack);
    }
}

TEST_F(GameFileTest, HugeDocumentIsRejected)
{
    const QByteArray padding = QByteArray("<!--") + QByteArray(33 * 1024 * 1024, 'x') + "-->";
    EXPECT_FALSE(GameFile::read(gameWith("", padding.constData())).has_value());
}

TEST_F(GameFileTest, ModestExtraNestingIsNoReasonToReject)
{
    EXPECT_TRUE(GameFile::read(nested(10)).has_value());
}

TEST_F(GameFileTest, DeclarationCommentsAndLineBreaksAroundTheRootAreAccepted)
{
    EXPECT_TRUE(GameFile::read("<?xml version=\"1.0\"?>\r\n<!-- kept -->\r\n<GameData><GameHeader/></GameData>\r\n")
                    .has_value());
}

TEST_F(GameFileTest, MissingOrUnreadableFileIsNoGame)
{
    QTemporaryDir dir;
    EXPECT_FALSE(GameFile::load(dir.filePath("absent.xml")).has_value());
    EXPECT_FALSE(GameFile::load(dir.path()).has_value());
}

// A failed save reports why and leaves an existing file as it was.
class GameFileSaveTest : public GameFileTest {
protected:
    void SetUp() override
    {
        GameFileTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        oldFile_ = dir_.filePath("game.xml");
        QFile file(oldFile_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldContent);
    }

    QByteArray oldFileContent() const
    {
        QFile file(oldFile_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static constexpr const char* kOldContent = "<GameData>the old game</GameData>";
    QTemporaryDir dir_;
    QString oldFile_;
};

TEST_F(GameFileSaveTest, ReplacesAnExistingFile)
{
    EXPECT_EQ(GameFile::save(oldFile_, "<GameData/>"), std::nullopt);
    EXPECT_EQ(oldFileContent(), "<GameData/>");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"game.xml"});
}

TEST_F(GameFileSaveTest, PathThatCannotBeWrittenIsReported)
{
    for (const QString& path : {dir_.filePath("no such folder/game.xml"), oldFile_ + "/game.xml", dir_.path()}) {
        SCOPED_TRACE(path.toStdString());
        const auto failure = GameFile::save(path, "<GameData/>");
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->isEmpty());
        EXPECT_EQ(oldFileContent(), kOldContent);
    }
}

TEST_F(GameFileSaveTest, WriteThatRunsOutOfSpaceKeepsTheOldFile)
{
    // A file-size limit makes writes fail part-way, as a full disk does, even for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto failure = GameFile::save(oldFile_, QByteArray(100000, ' ').prepend("<GameData>").append("</GameData>"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failure.has_value());
    EXPECT_EQ(oldFileContent(), kOldContent);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"game.xml"});
}

TEST(FileDialogFilter, TranslatesDescriptionPatternPairs)
{
    const struct {
        QString filter;
        const char* shown;
    } cases[] = {
        {GameFile::dialogFilter(), "XML Files (*.xml)"},
        {"Pictures|*.jpg;*.bmp|All Files|*.*", "Pictures (*.jpg *.bmp);;All Files (*.*)"},
        {"KRV Files (*.KRV;*.KRV2)|*.KRV;*.KRV2| All Files (*.*)|*.*", "KRV Files (*.KRV *.KRV2);;All Files (*.*)"},
        {"Photo Files(*.bmp,*.jpg,*.gif)|*.bmp;*.jpg;*.gif", "Photo Files(*.bmp,*.jpg,*.gif) (*.bmp *.jpg *.gif)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDialog::qtFilter(c.filter), c.shown) << c.filter.toStdString();
}

}  // namespace
