#include "PageList.h"

#include "Format.h"
#include "HexContainer.h"
#include "RTLConsts.h"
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
    Cells.Erase(static_cast<size_t>(std::max(cellCount, 0)));
}

TPage& TPageList::operator[](int32_t index)
{
    if (index < 0 || index >= Count())
        throw EListError(Format(SListIndexError, index));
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
    if (offset < 0 || offset > cells)
        throw EListError(StartOutside);
    // A start at the end of the last page has no next page to go on in. A memory without pages
    // has no end to reach: an image without data fits it.
    if (offset == cells && cells > 0)
        throw EListError(Format(SListIndexError, Count()));
    size_t page = 0, cell = 0;
    // Puts the cells of Text (two characters each) from the position on, page after page, as far
    // as there are pages; answers how many it put.
    auto put = [&](std::string_view text) {
        size_t done = 0;
        while (done < text.size() / 2) {
            while (page < FPages.size() && cell >= FPages[page].Cells.size()) {
                ++page;
                cell = 0;
            }
            if (page == FPages.size())
                break;
            const size_t n = std::min(text.size() / 2 - done, FPages[page].Cells.size() - cell);
            FPages[page].Cells.Put(cell, text.substr(2 * done, 2 * n));
            cell += n;
            done += n;
        }
        return done;
    };
    put(std::string(2 * static_cast<size_t>(offset), 'F'));
    for (int32_t r = 0; r < hex.Count(); ++r) {
        // The bytes the file set in this row, then the row's unset ones.
        std::string text = hex[r].DataText();
        const size_t placed = text.size() / 2;
        text.resize(2 * THexContainer::RowSize, 'F');
        // Unset bytes past the memory are erased memory, not data.
        if (put(text) < placed)
            throw EListError(DataDoNotFit);
    }
    return true;
}
