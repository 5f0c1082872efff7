// The window under SDL's offscreen driver: a GL context of the asked size and the window modes the game uses.
#include "Engine/Platform/Window.h"

#include <gtest/gtest.h>

TEST(WindowTest, OffscreenWindowOpensAndChangesMode)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    if (Window.IsOpen()) GTEST_SKIP() << "another test holds the window";
    FString Error;
    ASSERT_TRUE(Window.Open(320, 200, true, Error)) << Error;
    EXPECT_TRUE(Window.IsOffscreen());
    EXPECT_EQ(Window.GetDrawableSize(), FIntPoint(320, 200));

    FIntPoint WorkPos, WorkSize;
    ASSERT_TRUE(Window.GetWorkArea(WorkPos, WorkSize));
    EXPECT_GT(WorkSize.X, 0);
    EXPECT_GT(WorkSize.Y, 0);

    Window.SetFullscreenWindowed();
    EXPECT_TRUE(Window.IsFullscreen());
    Window.SetWindowed(FIntPoint(16, 16), FIntPoint(640, 360));
    EXPECT_FALSE(Window.IsFullscreen());
    EXPECT_EQ(Window.GetSize(), FIntPoint(640, 360));

    Window.Close();
    EXPECT_FALSE(Window.IsOpen());
    EXPECT_EQ(Window.GetDrawableSize(), FIntPoint());
}
