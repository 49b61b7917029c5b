// Listing the entries of a folder that match a pattern: FindFirst, FindNext, FindClose.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;
inline constexpr int32_t faAnyFile = 0x3F;

// One entry found; the search it belongs to ends with FindClose or when the record goes.
struct TSearchRec {
    std::string Name;
    int32_t Attr = 0;
    int64_t Size = 0;
    int32_t Time = 0;   // local time stamp in the packed form of FileAge

    TSearchRec() = default;
    TSearchRec(const TSearchRec&) = delete;
    TSearchRec& operator=(const TSearchRec&) = delete;
    ~TSearchRec();

    void* FindHandle = nullptr;   // the system's search handle while a search is open
    int32_t ExcludeAttr = 0;
};

// 0 when an entry was found, else the system's error code (ERROR_FILE_NOT_FOUND,
// ERROR_NO_MORE_FILES, ...). Hidden, system, volume and folder entries are found only when
// attr asks for them.
int32_t FindFirst(const std::string& path, int32_t attr, TSearchRec& rec);
int32_t FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);
