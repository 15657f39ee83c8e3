#pragma once

#include <optional>

// How the main window fits a screen: sizes in twips (15 per pixel), the window's own unit.
constexpr int kTwipsPerPixel = 15;

struct ScreenFit {
    bool warn = false;      // show the resolution warning
    bool maximize = false;
    std::optional<int> windowWidth;        // with the left edge at 0
    std::optional<int> scoreDisplayWidth;
    std::optional<int> windowHeight;       // with the top edge at 0
    std::optional<int> scoreDisplayHeight;
};

// The fitting for a screen of `screenWidth` x `screenHeight` pixels. Exactly 1024 x 768 is maximized;
// a smaller dimension is fitted (with a warning); larger screens keep the designed size.
ScreenFit fitToScreen(int screenWidth, int screenHeight);
