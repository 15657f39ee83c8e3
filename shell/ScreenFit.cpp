#include "shell/ScreenFit.h"

namespace {
constexpr int kScoreDisplayMargin = 290;  // twips between the score list's width and the window's
constexpr int kWindowHeightMargin = 500;  // twips left free below a fitted window
}  // namespace

ScreenFit fitToScreen(int screenWidth, int screenHeight)
{
    ScreenFit fit;
    if (screenWidth == 1024 && screenHeight == 768) {
        fit.maximize = true;
        return fit;
    }
    fit.warn = screenWidth < 1024 || screenHeight < 768;
    if (screenWidth < 1024) {
        fit.windowWidth = screenWidth * kTwipsPerPixel;
        fit.scoreDisplayWidth = *fit.windowWidth - kScoreDisplayMargin;
    }
    if (screenHeight < 768) {
        fit.windowHeight = screenHeight * kTwipsPerPixel - kWindowHeightMargin;
        fit.scoreDisplayHeight = static_cast<int>(0.56 * *fit.windowHeight);
        fit.maximize = true;
    }
    return fit;
}
