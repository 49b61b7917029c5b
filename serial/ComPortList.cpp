#include "ComPortList.h"

#include "StringList.h"

#include <memory>
#include <type_traits>

void ListComPorts(TStrings& Ports) { ListComPortsFrom(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", Ports); }

void ListComPortsFrom(HKEY root, const std::string& path, TStrings& Ports)
{
    HKEY opened;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
    // Closed also when the list refuses what it is given.
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> key(opened, &RegCloseKey);
    TStringList ports;
    // Only the data counts: the port name. A value that does not fit the buffers ends the list.
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[256];
        DWORD nameLength = sizeof name;
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // The data end in their terminating zero.
        const DWORD length = dataLength > 0 ? dataLength - 1 : 0;
        ports.Add(std::string(reinterpret_cast<const char*>(data), length));
    }
    ports.Sort();
    Ports.Assign(&ports);
}
