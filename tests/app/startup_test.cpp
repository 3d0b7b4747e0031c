// The start without a display: which platforms and variables let a window open, the
// platform asked for in QT_QPA_PLATFORM.
#include "startup.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(StartupTest, DisplayIsNeededOnlyByTheDesktopPlatforms)
{
    struct Case { const char* platform; const char* display; const char* wayland; bool available; };
    const Case cases[] = {
        {"", ":0", "", true},
        {"", "", "wayland-0", true},
        {"", "", "", false},
        {"xcb", ":0", "", true},
        {"xcb", "", "wayland-0", false},  // X11 asked for, and no X display
        {"wayland", "", "wayland-0", true},
        {"wayland-egl", ":0", "", false},
        {"wayland;xcb", ":0", "", true},  // the second choice is there
        {"xcb:nograb", "", "", false},    // options after the name
        {"offscreen", "", "", true},
        {"vnc:size=800x600", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " DISPLAY=" + c.display + " WAYLAND_DISPLAY=" + c.wayland);
        EXPECT_EQ(DisplayAvailable(c.platform, c.display, c.wayland), c.available);
    }
}

TEST(StartupTest, TheEnvironmentDecidesAndAMissingDisplayIsOneLine)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CanOpenWindow());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zolt-simulator: cannot open a window: no display (set DISPLAY, or start it from a desktop)\n");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(CanOpenWindow());
}

}  // namespace
