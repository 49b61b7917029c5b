// Stands in for a system function that this executable imports: while the patch lives, every call
// the executable's own code makes to it (through its import table) goes to the replacement. For
// the driver behaviour a test cannot make the system produce, such as a line error on a pseudo-
// terminal; the code under test stays as it is.
#pragma once

#include <string>

class TImportPatch {
public:
    // `function` as the import table names it (e.g. "ClearCommError"); the replacement must have
    // the same type, calling convention included. Fails the test when the function is not imported.
    TImportPatch(const std::string& function, void* replacement);
    ~TImportPatch();
    TImportPatch(const TImportPatch&) = delete;
    TImportPatch& operator=(const TImportPatch&) = delete;

    // The imported function itself.
    template <typename F>
    F Original() const
    {
        return reinterpret_cast<F>(FOriginal);
    }

private:
    void** FSlot = nullptr;
    void* FOriginal = nullptr;
};
