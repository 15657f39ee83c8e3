#include "core/Databases.h"
#include "shell/frmRx.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreRanking.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QString zeros(int count)
{
    return QString(count, u'0');
}

TEST(SortKeys, NumbersBecomeSixtyOneCharacterKeys)
{
    EXPECT_EQ(SortKey(" 5", kEnglish), zeros(29) + "5." + zeros(30));
    EXPECT_EQ(SortKey("-5", kEnglish), "&" + QString(29, u'9') + "4." + QString(30, u'9'));
    EXPECT_EQ(SortKey("48.00%", kEnglish), SortKey("48", kEnglish));
    EXPECT_EQ(SortKey("48,00%", QLocale(QLocale::German, QLocale::Germany)), zeros(28) + "48," + zeros(30));
    for (const char* text : {"", "Error", "N/A", "Red  4"})
        EXPECT_EQ(SortKey(text, kEnglish), "") << text;
}

TEST(SortKeys, TextOrderOfKeysIsNumberOrder)
{
    const char* ascending[] = {"N/A", "-120", "-10", "-3", "-2.5", " 0", " .5", " 3", "10.00%", " 120", "1,234"};
    for (std::size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(SortKey(ascending[i - 1], kEnglish), SortKey(ascending[i], kEnglish)) << ascending[i];
}

TEST(SortKeys, InvertDigitsMirrorsDigitsAndBlanksMinus)
{
    EXPECT_EQ(InvertDigits("-0123456789.x"), " 9876543210.x");
}

TEST(PlayerLabels, NameTheirSlots)
{
    struct Case {
        const char* label;
        std::optional<int> ranked;
        std::optional<int> clicked;
    };
    const Case cases[] = {
        {"Blue  40: Ann Lee", 169, 169},
        {"Red  32", 97, 97},
        {"Red  0", 1, 1},
        {"  Yellow  31  ", 96, std::nullopt},  // the click does not trim
        {"Green  4", std::nullopt, std::nullopt},
        {"Red", std::nullopt, std::nullopt},
        {"Yellow  32", std::nullopt, std::nullopt},
        {"Red  300", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slotOfRankedLabel(c.label), c.ranked) << c.label;
        EXPECT_EQ(slotOfClickedLabel(c.label), c.clicked) << c.label;
    }
}

class ScoreListsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The accuracy column follows the user's number format; the texts below are English ones.
        QLocale::setDefault(kEnglish);
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // An active slot whose soldiering is its bonus alone.
    static void addPlayer(int slot, int soldiering)
    {
        Players[static_cast<std::size_t>(slot)].Active = true;
        Players[static_cast<std::size_t>(slot)].BonusPoints = soldiering;
    }

    static int addMember(const QString& dallasId, const QString& nickname)
    {
        MembersRS.AddNew();
        MembersRS.setValue("DallasID", dallasId);
        MembersRS.setValue("NickName", nickname);
        EXPECT_TRUE(MembersRS.Update());
        MembersRS.MoveLast();
        return MembersRS.value("ContactID").toInt();
    }

    QStringList labels() const { return column(window_->scoreDisplay(), 1); }
    QStringList ranks() const { return column(window_->scoreDisplay(), 0); }
    void clickHeader(int column) const { emit window_->scoreDisplay()->header()->sectionClicked(column); }

    // The button goes down on the row, then the context menu is asked for there.
    void pressOnRow(int row, Qt::MouseButton button) const
    {
        QWidget* viewport = window_->scoreDisplay()->viewport();
        const QPoint onRow = window_->scoreDisplay()->visualItemRect(window_->scoreDisplay()->topLevelItem(row)).center();
        QMouseEvent press(QEvent::MouseButtonPress, onRow, viewport->mapToGlobal(onRow), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        if (button == Qt::RightButton) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, onRow, viewport->mapToGlobal(onRow));
            QApplication::sendEvent(viewport, &menu);
        }
    }
    void rightClickOnRow(int row) const { pressOnRow(row, Qt::RightButton); }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(ScoreListsTest, HighestSoldieringRanksFirst)
{
    addPlayer(1, 50);
    addPlayer(2, -10);
    addPlayer(3, 120);
    addPlayer(4, -3);
    window_->CalculateScores();
    EXPECT_EQ(labels(), (QStringList{"Red  2", "Red  0", "Red  3", "Red  1"}));
    EXPECT_EQ(ranks(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(column(window_->scoreDisplay(), 2), (QStringList{" 120", " 50", "-3", "-10"}));
    EXPECT_EQ(Players[3].Rank, 1);
    EXPECT_EQ(Players[2].Rank, 4);
}

TEST_F(ScoreListsTest, TiesGoToTheLowerSlot)
{
    addPlayer(33, 5);  // Blue 0
    addPlayer(6, 5);   // Red 5
    addPlayer(32, 5);  // Red 31
    addPlayer(1, 5);   // Red 0
    window_->CalculateScores();
    EXPECT_EQ(labels(), (QStringList{"Red  0", "Red  5", "Red  31", "Blue  0"}));
    EXPECT_EQ(Players[32].Rank, 3);
}

TEST_F(ScoreListsTest, TeamsWithEqualTotalsRankInTeamOrder)
{
    window_->CalculateScores();
    EXPECT_EQ(column(window_->teamScores(), 1), (QStringList{"Red", "Blue", "Yellow"}));
    EXPECT_EQ(column(window_->teamScores(), 0), (QStringList{"1", "2", "3"}));
}

TEST_F(ScoreListsTest, RanksReachTheHighPlayerCodes)
{
    addPlayer(169, 10);  // Blue 40, code 200
    addPlayer(97, 20);   // Red 32, code 128
    window_->CalculateScores();
    EXPECT_EQ(labels(), (QStringList{"Red  32", "Blue  40"}));
    EXPECT_EQ(Players[97].Rank, 1);
    EXPECT_EQ(Players[169].Rank, 2);
    EXPECT_EQ(column(window_->teamScores(), 1), (QStringList{"Red", "Blue", "Yellow"}));
}

TEST_F(ScoreListsTest, AccuracyHeaderOrdersByAccuracyAndRankHeaderRestores)
{
    // Soldiering order 1-5 by slot; accuracies 0.2, Error, 0.9, N/A, 0.5.
    const struct {
        int slot;
        int primaryDamage;
        int shots;
        int damageDealt;
        int bonus;
    } players[] = {{1, 10, 10, 20, 5000}, {2, 0, 10, 0, 4000}, {3, 10, 10, 90, 3000}, {4, 10, 0, 0, 2000},
                   {5, 10, 10, 50, 1000}};
    for (const auto& p : players) {
        addPlayer(p.slot, p.bonus);
        Players[static_cast<std::size_t>(p.slot)].PrimaryDamage = p.primaryDamage;
        Players[static_cast<std::size_t>(p.slot)].ShotCount = p.shots;
        Players[40].HitData[static_cast<std::size_t>(p.slot)] = p.damageDealt;
    }
    window_->CalculateScores();
    const QStringList rankOrder = labels();
    ASSERT_EQ(rankOrder, (QStringList{"Red  0", "Red  1", "Red  2", "Red  3", "Red  4"}));
    EXPECT_EQ(column(window_->scoreDisplay(), 3), (QStringList{"20.00%", "Error", "90.00%", "N/A", "50.00%"}));

    clickHeader(3);
    EXPECT_EQ(labels(), (QStringList{"Red  2", "Red  4", "Red  0", "Red  1", "Red  3"}));
    EXPECT_EQ(ranks(), (QStringList{"3", "5", "1", "2", "4"}));
    clickHeader(0);
    EXPECT_EQ(labels(), rankOrder);
    for (int slot = 1; slot <= 5; ++slot)
        EXPECT_EQ(Players[static_cast<std::size_t>(slot)].Rank, slot);
}

TEST_F(ScoreListsTest, ScoringRunRanksDescendingAfterARankHeaderClick)
{
    addPlayer(1, 10);
    addPlayer(2, 30);
    window_->CalculateScores();
    clickHeader(0);
    EXPECT_EQ(labels(), (QStringList{"Red  1", "Red  0"}));
    clickHeader(0);  // ascending again
    Players[1].BonusPoints = 40;
    window_->CalculateScores();
    EXPECT_EQ(labels(), (QStringList{"Red  0", "Red  1"}));
    EXPECT_EQ(ranks(), (QStringList{"1", "2"}));
}

TEST_F(ScoreListsTest, RightClickOnAPlayerOpensThePopupAndRescores)
{
    const int ace = addMember("00000000000000C8", "Ace");
    addPlayer(169, 10);
    Players[169].DallasID = "00000000000000C8";
    addPlayer(1, 5);
    window_->CalculateScores();
    ASSERT_EQ(labels(), (QStringList{"Blue  40: Ace", "Red  0"}));

    auto* popup = window_->findChild<QMenu*>(QStringLiteral("mnuPopup"));
    int popupsShown = 0;
    QObject::connect(popup, &QMenu::aboutToShow, popup, [&] {
        ++popupsShown;
        QTimer::singleShot(0, popup, &QMenu::close);
    });
    Players[1].BonusPoints = 50;  // shows only if the lists are scored again
    rightClickOnRow(0);

    EXPECT_EQ(window_->selectedPlayer(), 169);
    EXPECT_EQ(popupsShown, 1);
    EXPECT_EQ(labels(), (QStringList{"Red  0", "Blue  40: Ace"}));
    EXPECT_EQ(Players[169].MemberIndex, ace);
}

TEST_F(ScoreListsTest, MemberIsTheFirstHolderOfExactlyTheSlotsButton)
{
    addMember("0123456789abcdef", "Lower");
    const int ace = addMember("0123456789ABCDEF", "Ace");
    addMember("0123456789ABCDEF", "Bob");
    addPlayer(1, 5);
    Players[1].DallasID = "0123456789ABCDEF";
    addPlayer(2, 4);
    Players[2].DallasID = "0123456789ABCDEE";
    addPlayer(3, 3);
    Players[3].DallasID = "O'Neil";  // game files may hold any text
    window_->CalculateScores();
    EXPECT_EQ(labels(), (QStringList{"Red  0: Ace", "Red  1", "Red  2"}));
    EXPECT_EQ(Players[1].MemberIndex, ace);
    EXPECT_EQ(Players[2].MemberIndex, 0);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(ScoreListsTest, RightClickNamingNoPlayerOpensNothing)
{
    addPlayer(1, 5);
    window_->CalculateScores();
    auto* popup = window_->findChild<QMenu*>(QStringLiteral("mnuPopup"));
    int popupsShown = 0;
    QObject::connect(popup, &QMenu::aboutToShow, popup, [&] { ++popupsShown; });

    emit window_->scoreDisplay()->customContextMenuRequested(QPoint(5, 5));  // no row selected
    window_->scoreDisplay()->topLevelItem(0)->setText(1, "Green  4");
    rightClickOnRow(0);

    EXPECT_EQ(popupsShown, 0);
    EXPECT_EQ(window_->selectedPlayer(), 0);
    EXPECT_EQ(labels(), QStringList{"Green  4"});  // not scored again
}

TEST_F(ScoreListsTest, LeftClickOnARowChangesNothing)
{
    addPlayer(1, 5);
    window_->CalculateScores();
    auto* popup = window_->findChild<QMenu*>(QStringLiteral("mnuPopup"));
    int popupsShown = 0;
    QObject::connect(popup, &QMenu::aboutToShow, popup, [&] { ++popupsShown; });
    pressOnRow(0, Qt::LeftButton);
    EXPECT_EQ(popupsShown, 0);
    EXPECT_EQ(window_->selectedPlayer(), 0);
    EXPECT_EQ(ranks(), QStringList{"1"});
}

}  // namespace
