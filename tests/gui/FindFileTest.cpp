/*
 * Builds a small directory tree under the temp path and checks what FindFirst and FindNext report
 * for it: the names that match a pattern and an attribute mask, then the size and time in the
 * record. Both return 0 for a hit and nonzero when nothing more matches, which ends the loop
 * below.
 */
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <set>

namespace {

TEST(FindFileTest, ListsMatchingEntriesAndHonoursTheAttributeMask)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + "gui_findfile_test\\";
    ForceDirectories(dir + "sub");
    std::ofstream(dir + "a.dll") << "1234";
    std::ofstream(dir + "b.dll") << "";
    std::ofstream(dir + "c.txt") << "";
    std::ofstream(dir + "h.dll") << "";
    // The hidden file tells the masks apart: mask 0 leaves it out, faAnyFile lists it.
    SetFileAttributesA((dir + "h.dll").c_str(), FILE_ATTRIBUTE_HIDDEN);

    auto names = [&](const std::string& pattern, int32_t attr) {
        std::set<std::string> found;
        TSearchRec rec;
        for (int32_t r = FindFirst(dir + pattern, attr, rec); r == 0; r = FindNext(rec)) found.insert(rec.Name);
        FindClose(rec);
        return found;
    };
    EXPECT_EQ(names("*.dll", 0), (std::set<std::string>{"a.dll", "b.dll"}));
    EXPECT_EQ(names("*.dll", faAnyFile), (std::set<std::string>{"a.dll", "b.dll", "h.dll"}));
    EXPECT_EQ(names("*.*", faAnyFile), (std::set<std::string>{".", "..", "a.dll", "b.dll", "c.txt", "h.dll", "sub"}));
    EXPECT_TRUE(names("*.none", faAnyFile).empty());

    TSearchRec rec;
    ASSERT_EQ(FindFirst(dir + "a.dll", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Size, 4);
    EXPECT_EQ(rec.Time, FileAge(dir + "a.dll"));
    EXPECT_NE(FindNext(rec), 0);
    EXPECT_NE(FindFirst(dir + "missing\\*.*", faAnyFile, rec), 0);

    SetFileAttributesA((dir + "h.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    // RemoveDirectoryA fails on a directory that still has entries, so the files and sub go first.
    for (const char* f : {"a.dll", "b.dll", "c.txt", "h.dll"}) DeleteFileA((dir + f).c_str());
    RemoveDirectoryA((dir + "sub").c_str());
    RemoveDirectoryA(dir.c_str());
}

} // namespace
