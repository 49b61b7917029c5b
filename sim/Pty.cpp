/*
 * Gives the board its serial line: it opens a pseudo-terminal pair, makes it raw and puts a
 * symlink to the slave side where Wine looks for comN. PortLock should be held before Pty::Link
 * runs, since Link deletes the link it finds at the path.
 */
#include "Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>

std::string ComLinkPath(const std::string& prefix, int com)
{
    return prefix + "/dosdevices/com" + std::to_string(com);
}

PortLock::PortLock(const std::string& prefix, int com)
    : FPath(prefix + "/dosdevices/.avrsim-com" + std::to_string(com) + ".lock")
{
    ::mkdir((prefix + "/dosdevices").c_str(), 0755);
    FFd = Fd(::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // LOCK_NB makes a taken lock fail at once instead of waiting. The lock lasts while FFd stays
    // open.
    FHeld = FFd.Valid() && ::flock(FFd.Get(), LOCK_EX | LOCK_NB) == 0;
}

PortLock::~PortLock()
{
    // An instance that did not get the lock must leave the holder's file in place.
    if (FHeld)
        ::unlink(FPath.c_str());
}

Pty::Pty(std::string& error)
{
    FMaster = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!FMaster.Valid() || ::grantpt(FMaster.Get()) != 0 || ::unlockpt(FMaster.Get()) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        // Open() looks at the master, so closing it is what marks the failure.
        FMaster.Close();
        return;
    }
    char name[128] = {};
    if (::ptsname_r(FMaster.Get(), name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        FMaster.Close();
        return;
    }
    FSlaveName = name;
    FSlave = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (!FSlave.Valid() || ::tcgetattr(FSlave.Get(), &settings) != 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        FMaster.Close();
        return;
    }
    // Raw from the start: an echo would send the host's bytes straight back.
    ::cfmakeraw(&settings);
    ::tcsetattr(FSlave.Get(), TCSANOW, &settings);
    ::fcntl(FMaster.Get(), F_SETFL, ::fcntl(FMaster.Get(), F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    if (!FLinkPath.empty())
        ::unlink(FLinkPath.c_str());
}

bool Pty::Link(const std::string& linkPath, std::string& error)
{
    ::unlink(linkPath.c_str());
    if (::symlink(FSlaveName.c_str(), linkPath.c_str()) != 0) {
        error = "cannot link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    // Set only after success; the destructor then removes just a link made here.
    FLinkPath = linkPath;
    return true;
}
