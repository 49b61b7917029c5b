// Owns one file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : FFd(fd) {}
    // The source is left with -1, so a descriptor has one owner to close it.
    Fd(Fd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this test, assigning an object to itself would close its descriptor and leave it
        // with -1.
        if (this != &other) {
            Close();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};
