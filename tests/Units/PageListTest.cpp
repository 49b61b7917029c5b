#include "Format.h"
#include "Globals.h"
#include "HexContainer.h"
#include "PageList.h"
#include "RTLConsts.h"

#include <gtest/gtest.h>

#include <fstream>

// A page's cells against the texts they should hold, cell by cell.
bool operator==(const TPageCells& cells, const std::vector<std::string>& texts)
{
    if (texts.size() != cells.size()) return false;
    for (size_t i = 0; i < texts.size(); ++i)
        if (cells[i] != texts[i]) return false;
    return true;
}

namespace {

// An image of Size bytes 0, 1, 2, ... loaded from a HEX file, fitted to a memory of MemorySize bytes.
THexContainer Image(size_t size, int32_t memorySize)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i);
    const std::string path = Utility->GetTempDir() + "pages.hex";
    EXPECT_TRUE(THexContainer::SaveToIntelHex(data, path));
    THexContainer hex;
    hex.LoadFromFile(path);
    hex.SetSize(memorySize - 1);
    return hex;
}

std::string ListErrorOf(TPageList& pages, const THexContainer& hex, int32_t offset)
{
    try {
        pages.LoadFromHex(hex, offset);
    } catch (const EListError& e) {
        return e.Message();
    }
    return "";
}

const std::string DataDoNotFit = "Die Daten passen nicht in den gew\xE4hlten Controller!\r\nBitte w\xE4hlen Sie einen anderen!";
const std::string StartOutside =
    "Dei Startposition liegt au\xDF" "erhalb des Flashspeichers!\r\nLaufende Operation wird abgebrochen!";

}  // namespace

TEST(PageList, InitMakesTheMemorysPagesErased)
{
    TPageList pages;
    pages.Init(4, 128);
    ASSERT_EQ(pages.Count(), 4);
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_EQ(pages[p].Cells, std::vector<std::string>(128, "FF"));
    pages.Init(0, 128);
    EXPECT_EQ(pages.Count(), 0);
}

// The fit test accepts exactly the memory: a byte more is refused, also within what would be a spare page.
TEST(PageList, FitTestAcceptsExactlyTheMemorySize)
{
    struct Case {
        size_t ImageSize;
        int32_t MemorySize, PageSize;
        bool Fits;
    } cases[] = {
        {512, 512, 128, true}, {513, 512, 128, false}, {640, 512, 128, false}, {0, 512, 128, true},
        {100, 512, 128, true}, {40, 40, 8, true},      {41, 40, 8, false},     {1, 64, 4, true},
        // A controller without EEPROM: only an image without data fits.
        {0, 0, 4, true},       {1, 0, 4, false},
    };
    for (const auto& c : cases) {
        auto hex = Image(c.ImageSize, c.MemorySize);
        TPageList pages;
        pages.Init(c.MemorySize / c.PageSize, c.PageSize);
        EXPECT_EQ(ListErrorOf(pages, hex, 0), c.Fits ? "" : DataDoNotFit) << c.ImageSize << " into " << c.MemorySize;
        if (!c.Fits)
            continue;
        for (int32_t a = 0; a < c.MemorySize; ++a) {
            const std::string& cell = pages[a / c.PageSize].Cells[static_cast<size_t>(a % c.PageSize)];
            ASSERT_EQ(cell, static_cast<size_t>(a) < c.ImageSize ? IntToHex(static_cast<uint8_t>(a), 2) : "FF") << a;
        }
    }
}

TEST(PageList, OffsetShiftsTheImageAndMustLieInTheMemory)
{
    auto hex = Image(32, 64);
    TPageList pages;
    pages.Init(4, 16);
    EXPECT_EQ(ListErrorOf(pages, hex, 16), "");
    EXPECT_EQ(pages[0].Cells, std::vector<std::string>(16, "FF"));
    EXPECT_EQ(pages[1].Cells[0], "00");
    EXPECT_EQ(pages[2].Cells[15], "1F");
    // A start at the end of the last page has no next page: the list's index error.
    EXPECT_EQ(ListErrorOf(pages, hex, 64), Format(SListIndexError, 4));
    EXPECT_EQ(ListErrorOf(pages, hex, 65), StartOutside);
    EXPECT_EQ(ListErrorOf(pages, hex, -1), StartOutside);
    EXPECT_EQ(ListErrorOf(pages, hex, 48), DataDoNotFit);   // 64 bytes from 48 on run past the memory
}
