/*
 * Holds the pointers and flags that the programming core shares, and creates and frees the objects
 * behind them. Before InitializeGlobals and again after FinalizeGlobals, Utility, DeviceInfo and
 * DeviceStatus are null, so code that uses them must run between the two. MainView is neither
 * created nor freed here.
 */
#include "Globals.h"
#include "MainView.h"
#include "ProgrammerUSBCDC.h"

#include <windows.h>

TUtility* Utility = nullptr;
TDeviceInfo* DeviceInfo = nullptr;
TDeviceStatus* DeviceStatus = nullptr;
std::string ProgrammerPortName;
std::string UartPortName;
bool PortableMode = false;
bool LanguageDllMissing = false;
TMainView* MainView = nullptr;

void TDeviceInfo::Clear()
{
    Valid = false;
    Identifier.clear();
    RevisionString.clear();
    RevisionNumber = 0;
}

void TDeviceStatus::Clear() { *this = TDeviceStatus(); }

void InitializeGlobals()
{
    Utility = new TUtility;
    DeviceInfo = new TDeviceInfo;
    DeviceInfo->Clear();
    DeviceStatus = new TDeviceStatus;
    DeviceStatus->Clear();
    InitializeBoardLink();
}

void FinalizeGlobals()
{
    FinalizeBoardLink();
    delete Utility;
    Utility = nullptr;
    delete DeviceInfo;
    DeviceInfo = nullptr;
    delete DeviceStatus;
    DeviceStatus = nullptr;
    if (PortableMode) DeleteTempFiles();
    ProgrammerPortName.clear();
    UartPortName.clear();
}

void DeleteTempFiles()
{
    // A temporary TUtility, because FinalizeGlobals has already deleted the global one when it
    // comes here.
    const std::string folder = TUtility().GetTempDir();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DeleteFileA((folder + entry.cFileName).c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}
