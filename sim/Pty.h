// The board's end of the USB serial line: a pseudo-terminal in raw mode, linked into a Wine
// prefix as dosdevices/comN. A lock file beside the link keeps two simulators off one number.
#pragma once

#include "Fd.h"

#include <string>

class PortLock {
public:
    // Takes the lock of comN in the prefix; Held() is false when another simulator has it.
    PortLock(const std::string& prefix, int com);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    bool Held() const { return FHeld; }

private:
    std::string FPath;
    Fd FFd;
    bool FHeld = false;
};

class Pty {
public:
    // Opens a new pseudo-terminal; `error` is set when that fails.
    explicit Pty(std::string& error);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Open() const { return FMaster.Valid(); }
    int Master() const { return FMaster.Get(); }
    const std::string& SlaveName() const { return FSlaveName; }
    // Points `linkPath` at the slave, replacing a stale link; removed again by the destructor.
    bool Link(const std::string& linkPath, std::string& error);

private:
    Fd FMaster;
    // Held open so that the line never hangs up while the host has the port closed.
    Fd FSlave;
    std::string FSlaveName;
    std::string FLinkPath;
};

std::string ComLinkPath(const std::string& prefix, int com);
