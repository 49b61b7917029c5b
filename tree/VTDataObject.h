// The OLE data object a tree puts on the clipboard and into drags, and the enumerator of its
// formats. Both are reference counted and freed with their last reference.
#pragma once

#include "VTCom.h"
#include "VTTypes.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

class TBaseVirtualTree;

// The payload of "Virtual Tree Reference": the rendering process and the tree's number there
// (see VTTreeReferences), which only mean something inside that process.
#pragma pack(push, 1)
struct TVTTreeReference {
    uint32_t ProcessId;
    uint64_t Tree;
};
#pragma pack(pop)
static_assert(sizeof(TVTTreeReference) == 12);

class TVTDataObject;

// The trees of this process that gave out data objects, each by a number of its own. A tree
// reference in clipboard or drag data names a tree by that number and counts only while that
// tree lives: it is looked up, never taken for an address. A tree that goes cuts its data
// objects off from itself and from their clients.
namespace VTTreeReferences {
uint64_t NumberOf(TBaseVirtualTree& tree);
TBaseVirtualTree* Find(uint64_t number);
// The tree itself while it lives, else nullptr.
TBaseVirtualTree* Live(TBaseVirtualTree* tree);
void Attach(TVTDataObject& object, TBaseVirtualTree& tree);
void Detach(TVTDataObject& object);
void Forget(TBaseVirtualTree& tree);
} // namespace VTTreeReferences

class TEnumFormatEtc final : public TVTInterfacedObject<IEnumFORMATETC> {
public:
    explicit TEnumFormatEtc(TFormatEtcArray formats, size_t index = 0)
        : FFormats(std::move(formats)), FCurrentIndex(index) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** enumerator) override;

private:
    TFormatEtcArray FFormats;
    size_t FCurrentIndex;
};

class TVTDataObject : public TVTInterfacedObject<IDataObject> {
public:
    TVTDataObject(TBaseVirtualTree* owner, bool forClipboard);

    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* formatEtc, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** enumAdvise) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumFormatEtc) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* formatEtc, FORMATETC* formatEtcOut) override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* formatEtcIn, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* formatEtc, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* formatEtc) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* formatEtc, STGMEDIUM* medium, BOOL release) override;

    TBaseVirtualTree* Owner() const { return FOwner; }   // nullptr once the tree has gone
    bool ForClipboard() const { return FForClipboard; }
    // The tree goes: nothing reaches it through this object any more, and clients in other
    // processes are disconnected.
    void OwnerGone();

protected:
    ~TVTDataObject() override;

private:
    // A medium that another party stored with SetData.
    struct TInternalStgMedium {
        uint16_t Format;
        STGMEDIUM Medium;
    };
    using TInternalStgMediumArray = std::vector<TInternalStgMedium>;

    int32_t FindFormatEtc(const FORMATETC& formatEtc) const;
    TInternalStgMedium* FindInternalStgMedium(uint16_t format);
    // A medium for another holder, written to out only on success. With copy (keeping what a
    // caller lends) the data are duplicated where they can be and belong to this object; without
    // (handing out what it keeps) the holder gets the same data, released through this object.
    HRESULT StgMediumIncRef(const STGMEDIUM& in, STGMEDIUM& out, bool copy);

    TBaseVirtualTree* FOwner;
    bool FForClipboard;
    TFormatEtcArray FFormatEtcArray;
    TInternalStgMediumArray FInternalStgMediumArray;
    TComPtr<IDataAdviseHolder> FAdviseHolder;
};
