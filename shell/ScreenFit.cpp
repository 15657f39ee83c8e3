#include "shell/ScreenFit.h"

#include <algorithm>

namespace {

constexpr int kScoreDisplayMargin = 290;  // twips between the score list's width and the window's
constexpr int kWindowHeightMargin = 500;  // twips left free below a fitted window
constexpr double kScoreDisplayHeightShare = 0.56;

// The designed places, for a window of the designed size: the list at the left, the panel right.
constexpr int kMargin = 10;
constexpr int kGap = 15;
constexpr QRect kPlayerRankLabel(10, 15, 300, 22);
constexpr int kListTop = 40;
constexpr int kPanelWidth = 270;
constexpr int kLabelHeight = 22;
constexpr int kLabelToControl = 25;  // from a label's top to the top of the control it names
constexpr int kLogoHeight = 70;
constexpr int kTeamScoresHeight = 110;
constexpr int kMissionHeight = 26;
constexpr int kButtonHeight = 40;
constexpr int kButtonGap = 10;
// Panel rows from the top of the client area, beside the list.
constexpr int kLogoTop = 15;
constexpr int kTeamRankTop = 95;
constexpr int kActiveMissionTop = 250;
constexpr int kGetScoresTop = 330;

int pixels(int twips)
{
    return twips / kTwipsPerPixel;
}

int scoreDisplayWidthTwips(int windowWidthTwips)
{
    return windowWidthTwips - kScoreDisplayMargin;
}

int scoreDisplayHeightTwips(int windowHeightTwips)
{
    return static_cast<int>(kScoreDisplayHeightShare * windowHeightTwips);
}

void placePanelBeside(MainWindowPlaces& places, QSize client, int listHeight)
{
    const int panelLeft = client.width() - kGap - kPanelWidth;
    places.scoreDisplay = QRect(kMargin, kListTop, panelLeft - kGap - kMargin, listHeight);
    places.logo = QRect(panelLeft, kLogoTop, kPanelWidth, kLogoHeight);
    places.teamRankLabel = QRect(panelLeft, kTeamRankTop, kPanelWidth, kLabelHeight);
    places.teamScores = QRect(panelLeft, kTeamRankTop + kLabelToControl, kPanelWidth, kTeamScoresHeight);
    places.activeMissionLabel = QRect(panelLeft, kActiveMissionTop, kPanelWidth, kLabelHeight);
    places.activeMission = QRect(panelLeft, kActiveMissionTop + kLabelToControl, kPanelWidth, kMissionHeight);
    places.getScores = QRect(panelLeft, kGetScoresTop, kPanelWidth, kButtonHeight);
    places.remoteManage = QRect(panelLeft, kGetScoresTop + kButtonHeight + kButtonGap, kPanelWidth, kButtonHeight);
}

// Three columns under the list: the team list, the mission list with the logo below it, the buttons.
void placePanelBelow(MainWindowPlaces& places, QSize client, const QRect& list)
{
    const int top = list.bottom() + 1 + kButtonGap;
    const int room = std::max(0, client.height() - kMargin - top);
    const int column = (list.width() - 2 * kGap) / 3;
    const int left[] = {list.left(), list.left() + column + kGap, list.left() + 2 * (column + kGap)};
    const int controlTop = top + kLabelToControl;
    const int controlRoom = std::max(0, room - kLabelToControl);

    places.teamRankLabel = QRect(left[0], top, column, kLabelHeight);
    places.teamScores = QRect(left[0], controlTop, column, std::min(kTeamScoresHeight, controlRoom));
    places.activeMissionLabel = QRect(left[1], top, column, kLabelHeight);
    places.activeMission = QRect(left[1], controlTop, column, kMissionHeight);
    const int logoTop = controlTop + kMissionHeight + kButtonGap;
    places.logo = QRect(left[1], logoTop, column, std::clamp(top + room - logoTop, 0, kLogoHeight));
    places.getScores = QRect(left[2], controlTop, column, kButtonHeight);
    places.remoteManage = QRect(left[2], controlTop + kButtonHeight + kButtonGap, column, kButtonHeight);
}

}  // namespace

ScreenFit fitToScreen(int screenWidth, int screenHeight)
{
    ScreenFit fit;
    if (screenWidth == 1024 && screenHeight == 768) {
        fit.maximize = true;
        return fit;
    }
    fit.warn = screenWidth < 1024 || screenHeight < 768;
    if (screenWidth < 1024)
        fit.windowWidth = screenWidth * kTwipsPerPixel;
    if (screenHeight < 768) {
        fit.windowHeight = screenHeight * kTwipsPerPixel - kWindowHeightMargin;
        fit.maximize = true;
    }
    return fit;
}

MainWindowPlaces placeMainWindowControls(QSize window, QSize client, bool fittedHeight)
{
    MainWindowPlaces places;
    places.playerRankLabel = kPlayerRankLabel;
    const bool panelBelow = window.width() < kDesignedWindowSize.width();
    const int shareOfWindow = pixels(scoreDisplayHeightTwips(window.height() * kTwipsPerPixel));
    const int listHeight = panelBelow || fittedHeight ? shareOfWindow : client.height() - kListTop - kMargin;
    if (panelBelow) {
        const QRect list(kMargin, kListTop, pixels(scoreDisplayWidthTwips(window.width() * kTwipsPerPixel)),
                         listHeight);
        places.scoreDisplay = list;
        placePanelBelow(places, client, list);
    } else {
        placePanelBeside(places, client, listHeight);
    }
    return places;
}
