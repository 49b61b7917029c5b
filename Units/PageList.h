// A memory image laid out in the pages of the selected controller; building it is the test
// whether the image fits the controller's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class THexContainer;

// The cells of a page, one byte each as two hex characters. A 256 KB flash has a quarter of a
// million of them: their characters are kept side by side rather than as a string each.
class TPageCells {
public:
    size_t size() const { return FText.size() / 2; }
    // The two characters of a cell.
    std::string operator[](size_t index) const { return FText.substr(2 * index, 2); }

    // Count cells, every one "FF".
    void Erase(size_t count) { FText.assign(2 * count, 'F'); }
    // The cells from Index on take the characters of Text, two each.
    void Put(size_t index, std::string_view text) { FText.replace(2 * index, text.size(), text); }

private:
    std::string FText;
};

class TPage {
public:
    TPageCells Cells;

    void Init(int32_t cellCount);     // every cell "FF"
};

class TPageList {
public:
    int32_t PageCount = 0;   // pages of the memory, written by the main window
    int32_t PageSize = 0;    // bytes per page, written by the main window

    int32_t Count() const { return static_cast<int32_t>(FPages.size()); }
    TPage& operator[](int32_t index);
    void Clear() { FPages.clear(); }

    // Replaces the pages with PageCount pages of PageSize cells.
    void Init(int32_t pageCount, int32_t pageSize);
    // Fills the cells from Offset on with the image's bytes. EListError when Offset lies
    // outside the pages or a byte the file set lies beyond them; true otherwise.
    bool LoadFromHex(const THexContainer& hex, int32_t offset);

private:
    std::vector<TPage> FPages;
};
