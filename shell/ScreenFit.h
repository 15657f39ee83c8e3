#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// How the main window fits a screen: sizes in twips (15 per pixel), the window's own unit.
constexpr int kTwipsPerPixel = 15;

struct ScreenFit {
    bool warn = false;      // show the resolution warning
    bool maximize = false;
    std::optional<int> windowWidth;   // with the left edge at 0
    std::optional<int> windowHeight;  // with the top edge at 0
};

// The fitting for a screen of `screenWidth` x `screenHeight` pixels. Exactly 1024 x 768 is maximized;
// a smaller dimension is fitted (with a warning); larger screens keep the designed size.
ScreenFit fitToScreen(int screenWidth, int screenHeight);

// Where the main window's controls stand in its client area, in pixels.
struct MainWindowPlaces {
    QRect playerRankLabel;
    QRect scoreDisplay;
    QRect logo;
    QRect teamRankLabel;
    QRect teamScores;
    QRect activeMissionLabel;
    QRect activeMission;
    QRect getScores;
    QRect remoteManage;
};

// The designed size of the main window, in pixels: as wide as the narrowest screen that needs no
// fitting, since every narrower window has the score list across it.
constexpr QSize kDesignedWindowSize(1024, 700);

// The controls of a window of `window` pixels whose client area (below the menu bar) is `client`.
// A window as wide as designed or wider holds the panel (team list, mission list, buttons) right of
// the score list, which takes the rest of the area. A narrower window holds the score list across
// it, 290 twips narrower than the window, and the panel below the list. With the panel below, and
// whenever the window was fitted to a low screen (`fittedHeight`), the list is 0.56 of the
// window's height.
MainWindowPlaces placeMainWindowControls(QSize window, QSize client, bool fittedHeight);
