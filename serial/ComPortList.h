// The serial ports that Windows currently knows, such as COM1 or COM3.
#pragma once

#include <windows.h>

#include <string>

class TStrings;

// Replaces Ports with the port names listed under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM,
// sorted as text (COM1, COM10, COM2); leaves Ports untouched when the key cannot be opened.
void ListComPorts(TStrings& Ports);
// The same from the values of any key.
void ListComPortsFrom(HKEY root, const std::string& path, TStrings& Ports);
