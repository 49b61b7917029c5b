// A key of the Windows registry, opened below a root key, with typed values.
#pragma once

#include "SysUtils.h"

#include <windows.h>

#include <cstdint>
#include <string>

DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS) : FAccess(access) {}
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY key);   // closes an open key
    HKEY CurrentKey() const { return FCurrentKey; }

    // Opens a key below the root (or below the open key for a relative path); canCreate creates it.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    bool DeleteKey(const std::string& key);   // with its subkeys
    bool ValueExists(const std::string& name) const;

    // A missing value reads as ""; a value of another type raises ERegistryException.
    std::string ReadString(const std::string& name) const;
    // A missing value or one of another type raises ERegistryException.
    int32_t ReadInteger(const std::string& name) const;
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);

private:
    HKEY FRootKey = HKEY_CURRENT_USER;
    HKEY FCurrentKey = nullptr;
    REGSAM FAccess;
};
