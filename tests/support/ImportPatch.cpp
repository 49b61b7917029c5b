/*
 * Redirects an imported function by overwriting its address in the executable's import table. The
 * constructor finds the slot by name, keeps the old address and stores the replacement; the
 * destructor puts the old address back. Patches of the same function must therefore end in reverse
 * order.
 */
#include "ImportPatch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace {

// The import table slot of `function` in this executable, or nullptr.
void** ImportSlot(const std::string& function)
{
    // The executable's own module; the import tables of loaded DLLs are left alone.
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // Without the separate name table there is nothing to match against, as the loader fills
        // FirstThunk with addresses.
        if (library->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        // Both tables run in parallel: the name at index 3 belongs to the slot at index 3.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (function == reinterpret_cast<const char*>(byName->Name))
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void Store(void** slot, void* value)
{
    // The page may be read-only, so it is opened for one pointer and then given its earlier
    // protection.
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

} // namespace

TImportPatch::TImportPatch(const std::string& function, void* replacement) : FSlot(ImportSlot(function))
{
    if (!FSlot) {
        ADD_FAILURE() << function << " is not imported by this executable";
        return;
    }
    FOriginal = *FSlot;
    Store(FSlot, replacement);
}

TImportPatch::~TImportPatch()
{
    if (FSlot) Store(FSlot, FOriginal);
}
