/*
 * Checks two decisions made at program start: where the main window goes and whether portable mode
 * is on. The screen size and the command line are handed in as arguments, so the expected results
 * are fixed numbers. Each test runs a table of cases through one function and prints the case that
 * fails.
 */
#include "Startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StartupTest, MainWindowBoundsFollowTheGeometryRules)
{
    struct Case {
        const char* Name;
        bool FirstStart;
        TWindowBounds Saved;
        TWindowBounds Expected;
    };
    // The screen is 1280 by 1024 and the smallest window 1014 by 720. Centring gives (1280 - 1014)
    // / 2 = 133 and (1024 - 720) / 2 = 152. A window past an edge drops to the smallest size on
    // that axis and is moved to end at the edge, so its left becomes 1280 - 1014 = 266.
    const Case cases[] = {
        {"first start: centred at the smallest size", true, {10, 10, 1200, 900}, {133, 152, 1014, 720}},
        {"saved rectangle kept", false, {100, 50, 1100, 800}, {100, 50, 1100, 800}},
        {"nothing saved", false, {-1, -1, -1, -1}, {0, 0, 1014, 720}},
        {"above the screen, too small", false, {50, -20, 800, 600}, {50, 0, 1014, 720}},
        {"right edge past the screen", false, {400, 30, 1014, 720}, {266, 30, 1014, 720}},
        {"wide window past the screen", false, {100, 30, 1250, 720}, {266, 30, 1014, 720}},
        {"bottom edge past the screen", false, {0, 500, 1100, 800}, {0, 304, 1100, 720}},
        {"exactly the screen", false, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        const TWindowBounds b = MainWindowBounds(c.FirstStart, c.Saved, 1280, 1024);
        EXPECT_EQ(b, c.Expected) << c.Name << ": " << b.Left << "," << b.Top << "," << b.Width << "," << b.Height;
    }
}

TEST(StartupTest, OnlyTheExactPortableSwitchSelectsPortableMode)
{
    // The switch also counts behind other parameters, but it must match whole and in its exact
    // case.
    const struct {
        std::vector<std::string> Parameters;
        bool Portable;
    } cases[] = {
        {{"Brackenvolt.exe", "-USB"}, true},
        {{"Brackenvolt.exe", "x.hex", "-USB", "-v"}, true},
        {{"Brackenvolt.exe", "-usb"}, false},
        {{"Brackenvolt.exe", "-Usb"}, false},
        {{"Brackenvolt.exe", "/USB"}, false},
        {{"Brackenvolt.exe", "-USB2"}, false},
        {{"Brackenvolt.exe", " -USB"}, false},
        {{"Brackenvolt.exe"}, false},
    };
    for (const auto& c : cases) {
        std::string line;
        // Brackets make a leading blank visible in the failure text.
        for (const std::string& p : c.Parameters) line += "[" + p + "]";
        EXPECT_EQ(PortableSwitchIn(c.Parameters), c.Portable) << line;
    }
}

} // namespace
