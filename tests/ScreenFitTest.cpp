/*
 * Checks how the shell adapts the main window to the screen. fitToScreen turns a screen size in
 * pixels into a warning flag, a maximize flag and an optional window width and height in twips, 15
 * per pixel. placeMainWindowControls lays out the controls' rectangles for a given window and
 * client area. Several tests feed the fitted size back into the layout, so both halves are checked
 * together. expectAllUsable holds the rules every layout must meet: each control inside the client
 * area, no overlaps, and minimum sizes.
 */
#include "shell/ScreenFit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ScreenFit, Exactly1024By768IsMaximizedWithoutWarning)
{
    // The smallest screen needing no warning: it is maximized but gets no fitted size.
    const ScreenFit fit = fitToScreen(1024, 768);
    EXPECT_FALSE(fit.warn);
    EXPECT_TRUE(fit.maximize);
    EXPECT_FALSE(fit.windowWidth);
    EXPECT_FALSE(fit.windowHeight);
}

TEST(ScreenFit, LargerScreensKeepTheDesignedSize)
{
    // Each of these screens, at least 1024 × 768, keeps the designed window: no warning, no
    // maximize, no fitted size.
    for (const auto& [w, h] : {std::pair{1280, 1024}, std::pair{1920, 1080}, std::pair{1024, 800}}) {
        const ScreenFit fit = fitToScreen(w, h);
        EXPECT_FALSE(fit.warn) << w << "x" << h;
        EXPECT_FALSE(fit.maximize) << w << "x" << h;
        EXPECT_FALSE(fit.windowWidth);
        EXPECT_FALSE(fit.windowHeight);
    }
}

TEST(ScreenFit, SmallScreenFitsBothWaysAndMaximizes)
{
    const ScreenFit fit = fitToScreen(800, 600);
    EXPECT_TRUE(fit.warn);
    EXPECT_TRUE(fit.maximize);
    // The width fills the screen: 800 pixels × 15 = 12000 twips.
    EXPECT_EQ(fit.windowWidth, 800 * 15);
    // The height leaves 500 twips of the screen free: 9000 - 500 = 8500.
    EXPECT_EQ(fit.windowHeight, 600 * 15 - 500);
    // The score list of the fitted window: 290 twips narrower than it and 0.56 of its height.
    const QSize window(*fit.windowWidth / 15, *fit.windowHeight / 15);
    const MainWindowPlaces places = placeMainWindowControls(window, window - QSize(0, 25), true);
    // (12000 - 290) / 15 = 780 after integer division.
    EXPECT_EQ(places.scoreDisplay.width(), (800 * 15 - 290) / 15);
    // 0.56 × 566 × 15 = 4754.4, cut to 4754 twips, then / 15 = 316 pixels.
    EXPECT_EQ(places.scoreDisplay.height(), static_cast<int>(0.56 * window.height() * 15) / 15);
}

TEST(ScreenFit, NarrowScreenFitsWidthOnly)
{
    const ScreenFit fit = fitToScreen(800, 768);
    EXPECT_TRUE(fit.warn);
    EXPECT_FALSE(fit.maximize);
    // A height of 768 needs no fitting, so only the width is set and the window is not maximized.
    EXPECT_EQ(fit.windowWidth, 12000);
    EXPECT_FALSE(fit.windowHeight);
}

TEST(ScreenFit, LowScreenFitsHeightOnlyAndMaximizes)
{
    const ScreenFit fit = fitToScreen(1024, 600);
    EXPECT_TRUE(fit.warn);
    EXPECT_TRUE(fit.maximize);
    EXPECT_FALSE(fit.windowWidth);
    // The same height as on the 800 × 600 screen: 600 × 15 - 500.
    EXPECT_EQ(fit.windowHeight, 8500);
    const QSize window(1024, 8500 / 15);
    const MainWindowPlaces places = placeMainWindowControls(window, window - QSize(0, 25), true);
    EXPECT_EQ(places.scoreDisplay.height(), static_cast<int>(0.56 * 566 * 15) / 15);
}

// Pairs each placed rectangle with a name for failure messages.
std::vector<std::pair<const char*, QRect>> controlsOf(const MainWindowPlaces& places)
{
    return {{"Player Rank", places.playerRankLabel}, {"ScoreDisplay", places.scoreDisplay},
            {"logo", places.logo},                   {"Team Rank", places.teamRankLabel},
            {"TeamScores", places.teamScores},       {"Active Mission", places.activeMissionLabel},
            {"ActiveMission", places.activeMission}, {"GetScores", places.getScores},
            {"RemoteManage", places.remoteManage}};
}

// Every control stands whole inside the client area, none covers another, and the lists and
// buttons keep a usable size.
void expectAllUsable(const MainWindowPlaces& places, QSize client)
{
    const auto controls = controlsOf(places);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [name, place] = controls[i];
        // The client rectangle starts at (0, 0), so contains() checks every edge of the control
        // against the client area.
        EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(place)) << name;
        EXPECT_GE(place.height(), 22) << name;
        EXPECT_GE(place.width(), 150) << name;
        // Starting j after i checks each pair exactly once.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(place.intersects(controls[j].second)) << name << " and " << controls[j].first;
    }
    // Beyond the common minimum of 22 pixels, the two lists and the two buttons need these
    // heights.
    EXPECT_GE(places.scoreDisplay.height(), 200);
    EXPECT_GE(places.teamScores.height(), 100);
    EXPECT_GE(places.getScores.height(), 40);
    EXPECT_GE(places.remoteManage.height(), 40);
}

TEST(MainWindowPlaces, EveryControlIsUsableOnEveryScreenTheWindowIsFittedTo)
{
    const struct {
        const char* what;
        QSize window;
        // True for the windows on the 800 × 600 and 1024 × 600 screens, whose height fitToScreen
        // sets.
        bool fittedHeight;
    } cases[] = {
        {"800 x 600 at start-up", {800, 566}, true},
        {"800 x 600 maximized", {800, 600}, true},
        {"800 x 600 maximized under a title bar", {800, 570}, true},
        {"800 x 768", {800, 700}, false},
        {"1024 x 600 maximized", {1024, 570}, true},
        {"designed size", kDesignedWindowSize, false},
        {"1920 x 1080 maximized", {1920, 1050}, false},
        {"resized low on a large screen", {1400, 480}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QSize client = c.window - QSize(0, 25);  // below the menu bar
        const MainWindowPlaces places = placeMainWindowControls(c.window, client, c.fittedHeight);
        expectAllUsable(places, client);
        // The team panel counts as beside the list when it starts to the right of the list's last
        // column.
        const bool panelBeside = places.teamScores.left() > places.scoreDisplay.right();
        // Side by side exactly when the window is at least as wide as the designed window.
        EXPECT_EQ(panelBeside, c.window.width() >= kDesignedWindowSize.width());
        if (panelBeside) {
            // The panel keeps to the right edge; the list takes the rest of the width.
            EXPECT_EQ(places.getScores.right(), client.width() - 16);
            EXPECT_EQ(places.scoreDisplay.right() + 16, places.teamScores.left());
        }
    }
}

TEST(MainWindowPlaces, DesignedWindowHasTheDesignedPlaces)
{
    const MainWindowPlaces places =
        placeMainWindowControls(kDesignedWindowSize, kDesignedWindowSize - QSize(0, 25), false);
    // The list is 625 pixels high: 700 - 25 - 50.
    EXPECT_EQ(places.scoreDisplay, QRect(10, 40, 714, 700 - 25 - 50));
    EXPECT_EQ(places.logo, QRect(739, 15, 270, 70));
    EXPECT_EQ(places.teamScores, QRect(739, 120, 270, 110));
    EXPECT_EQ(places.activeMission, QRect(739, 275, 270, 26));
    EXPECT_EQ(places.remoteManage, QRect(739, 380, 270, 40));
}

// A window fitted to a screen narrower than 1024 pixels, whatever its width, has the score list
// 290 twips narrower than itself; 1024 and wider keep the panel beside the list.
TEST(MainWindowPlaces, EveryWindowNarrowerThan1024HasTheListAcrossIt)
{
    // Widths on both sides of the 1024 boundary, including 1009 and 1010 just under it.
    for (const int width : {800, 1009, 1010, 1015, 1023, 1024, 1280}) {
        SCOPED_TRACE(width);
        const QSize window(width, 700);
        const MainWindowPlaces places = placeMainWindowControls(window, window - QSize(0, 25), false);
        if (width < 1024) {
            // For 1009: (15135 - 290) / 15 = 989 after integer division.
            EXPECT_EQ(places.scoreDisplay.width(), (width * 15 - 290) / 15);
            // The team panel then sits below the list instead of beside it.
            EXPECT_GT(places.teamScores.top(), places.scoreDisplay.bottom());
        } else {
            EXPECT_GT(places.teamScores.left(), places.scoreDisplay.right());
        }
    }
}

}  // namespace
