/*
 * Reads and writes typed values through one open registry key at a time. OpenKey puts a handle
 * into FCurrentKey, the value methods work on that handle, and CloseKey releases it, so a key must
 * be opened before values are used. Failed writes raise ERegistryException, while OpenKey and
 * DeleteKey report failure by returning false.
 */
#include "Registry.h"

#include <vector>

void TRegistry::SetRootKey(HKEY key)
{
    CloseKey();
    FRootKey = key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const bool relative = key.empty() || key[0] != '\\';
    HKEY parent = relative && FCurrentKey ? FCurrentKey : FRootKey;
    const std::string path = relative ? key : key.substr(1);
    HKEY opened = nullptr;
    const LONG result =
        canCreate ? RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, FAccess, nullptr, &opened, nullptr)
                  : RegOpenKeyExA(parent, path.c_str(), 0, FAccess, &opened);
    if (result != ERROR_SUCCESS) return false;
    // The old key is closed only now: it may be the parent of a relative path, and after a failed
    // open it stays current.
    CloseKey();
    FCurrentKey = opened;
    return true;
}

void TRegistry::CloseKey()
{
    if (FCurrentKey) RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    HKEY parent = FCurrentKey ? FCurrentKey : FRootKey;
    return RegDeleteTreeA(parent, key.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(const std::string& name) const
{
    return RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
    // One byte more than the stored size, zero-filled, ends the text even if the value was stored
    // without its terminator.
    std::vector<char> data(size + 1);
    if (RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return std::string(data.data());
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return static_cast<int32_t>(value);
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    // The size counts the terminating zero, as REG_SZ data requires: "abc" is written as 4 bytes.
    if (RegSetValueExA(FCurrentKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    const auto data = static_cast<DWORD>(value);
    if (RegSetValueExA(FCurrentKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) !=
        ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}
