// A memory image laid out in the pages of the selected controller; building it is the test
// whether the image fits the controller's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class THexContainer;

class TPage {
public:
    std::vector<std::string> Cells;   // one byte each as two hex characters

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
