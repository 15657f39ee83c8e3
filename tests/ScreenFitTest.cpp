#include "shell/ScreenFit.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenFit, Exactly1024By768IsMaximizedWithoutWarning)
{
    const ScreenFit fit = fitToScreen(1024, 768);
    EXPECT_FALSE(fit.warn);
    EXPECT_TRUE(fit.maximize);
    EXPECT_FALSE(fit.windowWidth);
    EXPECT_FALSE(fit.windowHeight);
}

TEST(ScreenFit, LargerScreensKeepTheDesignedSize)
{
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
    EXPECT_EQ(fit.windowWidth, 800 * 15);
    EXPECT_EQ(fit.scoreDisplayWidth, 800 * 15 - 290);
    EXPECT_EQ(fit.windowHeight, 600 * 15 - 500);
    EXPECT_EQ(fit.scoreDisplayHeight, static_cast<int>(0.56 * (600 * 15 - 500)));
}

TEST(ScreenFit, NarrowScreenFitsWidthOnly)
{
    const ScreenFit fit = fitToScreen(800, 768);
    EXPECT_TRUE(fit.warn);
    EXPECT_FALSE(fit.maximize);
    EXPECT_EQ(fit.windowWidth, 12000);
    EXPECT_FALSE(fit.windowHeight);
}

TEST(ScreenFit, LowScreenFitsHeightOnlyAndMaximizes)
{
    const ScreenFit fit = fitToScreen(1024, 600);
    EXPECT_TRUE(fit.warn);
    EXPECT_TRUE(fit.maximize);
    EXPECT_FALSE(fit.windowWidth);
    EXPECT_EQ(fit.windowHeight, 8500);
    EXPECT_EQ(fit.scoreDisplayHeight, 4760);
}

}  // namespace
