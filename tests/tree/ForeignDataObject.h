// A data object of another program for the tree tests: blocks of global memory by format, as
// it was given them, and tree references made up at will.
#pragma once

#include "VTDataObject.h"
#include "VirtualTrees.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

// Answers requests for data from a map of byte strings keyed by clipboard format. Put fills the
// map; the query, GetData and the enumerator all read it, so a format is offered once it has been
// put. GetData copies the bytes into a new global block on each call, and the receiver then owns
// that copy. With FailGetData set, the formats are still announced but GetData refuses them.
// ReferenceBlock makes bytes that can be put as a tree reference.
class TForeignDataObject : public TVTInterfacedObject<IDataObject> {
public:
    void Put(uint16_t format, const std::string& bytes) { FBlocks[format] = bytes; }
    bool FailGetData = false;   // answers the queries but hands out nothing

    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override
    {
        return FBlocks.contains(f->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* medium) override
    {
        const auto it = FBlocks.find(f->cfFormat);
        if (it == FBlocks.end() || FailGetData) return DV_E_FORMATETC;
        // At least one byte is asked for, because a movable block of size zero is allocated as
        // discarded and cannot be locked for the copy.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::max<size_t>(it->second.size(), 1));
        std::memcpy(GlobalLock(block), it->second.data(), it->second.size());
        GlobalUnlock(block);
        *medium = STGMEDIUM{TYMED_HGLOBAL, {}, nullptr};
        // The medium names no object to release it, so ReleaseStgMedium on the receiving side
        // frees the block itself.
        medium->hGlobal = block;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** e) override
    {
        TFormatEtcArray formats;
        for (const auto& [format, bytes] : FBlocks)
            formats.push_back(FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        *e = new TEnumFormatEtc(formats);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::map<uint16_t, std::string> FBlocks;
};

// Gives the reference as its raw bytes in memory. Process id and tree value are free to choose, so
// a test can name its own process or another one.
inline std::string ReferenceBlock(uint32_t processId, uint64_t tree)
{
    const TVTTreeReference reference{processId, tree};
    return std::string(reinterpret_cast<const char*>(&reference), sizeof(reference));
}
