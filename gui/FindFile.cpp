/*
 * Lists the folder entries that match a pattern, keeping the system's search handle and a mask of
 * unwanted attributes in the caller's TSearchRec. FindFirst sets the mask and opens the search,
 * FindNext continues it, and both pass over entries the mask rejects. The handle is closed by
 * FindClose, which the destructor and an unsuccessful FindFirst also call.
 */
#include "FindFile.h"

#include <windows.h>

namespace {

// Takes the entry into rec, or tells that it is to be skipped.
bool Accept(const WIN32_FIND_DATAA& data, TSearchRec& rec)
{
    if (static_cast<int32_t>(data.dwFileAttributes) & rec.ExcludeAttr) return false;
    rec.Name = data.cFileName;
    rec.Attr = static_cast<int32_t>(data.dwFileAttributes);
    rec.Size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    FILETIME local;
    WORD date = 0, time = 0;
    rec.Time = FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToDosDateTime(&local, &date, &time)
                   ? static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time)
                   : 0;
    return true;
}

int32_t NextAccepted(TSearchRec& rec)
{
    WIN32_FIND_DATAA data;
    while (FindNextFileA(rec.FindHandle, &data))
        if (Accept(data, rec)) return 0;
    return static_cast<int32_t>(GetLastError());
}

} // namespace

TSearchRec::~TSearchRec() { FindClose(*this); }

int32_t FindFirst(const std::string& path, int32_t attr, TSearchRec& rec)
{
    FindClose(rec);
    // With attr = faDirectory the mask becomes 0x0E: folders pass, hidden, system and volume
    // entries do not. Read-only and archive bits never enter the mask, so they exclude nothing.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    WIN32_FIND_DATAA data;
    HANDLE handle = FindFirstFileA(path.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
    rec.FindHandle = handle;
    if (Accept(data, rec)) return 0;
    int32_t result = NextAccepted(rec);
    // The error code is already in result, so closing the handle cannot change it.
    if (result != 0) FindClose(rec);
    return result;
}

int32_t FindNext(TSearchRec& rec)
{
    if (!rec.FindHandle) return ERROR_NO_MORE_FILES;
    return NextAccepted(rec);
}

void FindClose(TSearchRec& rec)
{
    if (!rec.FindHandle) return;
    ::FindClose(rec.FindHandle);
    rec.FindHandle = nullptr;
}
