#include "PageList.h"

#include "HexContainer.h"
#include "SysUtils.h"

#include <algorithm>

namespace {

const char* const StartOutside = "Dei Startposition liegt au\xDF" "erhalb des Flashspeichers!\r\n"
                                 "Laufende Operation wird abgebrochen!";
const char* const DataDoNotFit = "Die Daten passen nicht in den gew\xE4" "hlten Controller!\r\n"
                                 "Bitte w\xE4" "hlen Sie einen anderen!";

}  // namespace

void TPage::Init(int32_t cellCount)
{
    Cells.assign(static_cast<size_t>(std::max(cellCount, 0)), "FF");
}

TPage& TPageList::operator[](int32_t index)
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FPages[static_cast<size_t>(index)];
}

void TPageList::Init(int32_t pageCount, int32_t pageSize)
{
    // Exactly the memory's pages: an image one page larger than the memory does not fit.
    FPages.assign(static_cast<size_t>(std::max(pageCount, 0)), TPage{});
    for (auto& page : FPages)
        page.Init(pageSize);
}

bool TPageList::LoadFromHex(const THexContainer& hex, int32_t offset)
{
    int64_t cells = 0;
    for (const auto& page : FPages)
        cells += static_cast<int64_t>(page.Cells.size());
    if (offset < 0 || offset >= cells)
        throw EListError(StartOutside);
    size_t page = 0, cell = 0;
    auto advance = [&] {
        while (page < FPages.size() && cell >= FPages[page].Cells.size()) {
            ++page;
            cell = 0;
        }
    };
    for (int32_t i = 0; i < offset; ++i, ++cell) {
        advance();
        FPages[page].Cells[cell] = "FF";
    }
    for (int32_t r = 0; r < hex.Count(); ++r) {
        const THexLine& row = hex[r];
        const size_t placed = row.DataText().size() / 2;   // bytes the file set in this row
        for (int32_t b = 1; b <= static_cast<int32_t>(THexContainer::RowSize); ++b) {
            advance();
            if (page == FPages.size()) {
                if (static_cast<size_t>(b) <= placed)
                    throw EListError(DataDoNotFit);
                continue;   // unset bytes past the memory are erased memory, not data
            }
            FPages[page].Cells[cell++] = row.GetByteText(b);
        }
    }
    return true;
}
