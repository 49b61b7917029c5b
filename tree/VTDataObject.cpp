// The tree's OLE data object: the formats its tree renders, rendered on request; media that
// others store in it (the shell's drag image does); the private tree reference.
#include "VTDataObject.h"
#include "VirtualTrees.h"

#include "FaultTrap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Two formats match when they share at least one storage medium, not the same set of them: a
// request for TYMED_HGLOBAL | TYMED_ISTREAM matches an entry that offers TYMED_HGLOBAL alone. The
// target device is compared by pointer, not by content.
bool EqualFormatEtc(const FORMATETC& a, const FORMATETC& b)
{
    return a.cfFormat == b.cfFormat && a.ptd == b.ptd && a.dwAspect == b.dwAspect && a.lindex == b.lindex &&
           (a.tymed & b.tymed) != 0;
}

// COM promises a stable pointer only for IID_IUnknown, so two interface pointers belong to one
// object exactly when their results here are equal. A null object or a failed query gives nullptr.
IUnknown* CanonicalUnknown(IUnknown* object)
{
    IUnknown* unknown = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        unknown->Release();   // only compared, never used
    return unknown;
}

// The live trees with their numbers and the data objects each gave out.
struct TTreeRegistry {
    // Guards both maps and the counter. It is not recursive: while it is held, nothing may call
    // another function that locks it, nor release a data object, whose destructor calls Detach.
    std::mutex Lock;
    std::map<TBaseVirtualTree*, uint64_t> Numbers;
    std::map<TVTDataObject*, TBaseVirtualTree*> Objects;
    // Starts at 1 and only grows, so 0 names no tree, and a new tree at the address of a forgotten
    // one gets a number that old references do not carry.
    uint64_t Next = 1;
};

// Never freed: trees of forms that the application frees at its very end still ask it.
TTreeRegistry& Registry()
{
    static TTreeRegistry* registry = new TTreeRegistry;
    return *registry;
}

} // namespace

// --- VTTreeReferences --------------------------------------------------------------------------------------

uint64_t VTTreeReferences::NumberOf(TBaseVirtualTree& tree)
{
    TTreeRegistry& r = Registry();
    const std::lock_guard<std::mutex> lock(r.Lock);
    // An existing entry is left as it is, so a tree keeps its first number, and the counter moves
    // on only when a tree was added.
    const auto [at, added] = r.Numbers.try_emplace(&tree, r.Next);
    if (added) ++r.Next;
    return at->second;
}

// The map is keyed by tree, so the number is searched for entry by entry. The lock ends with the
// call: the result says that the tree was registered at that moment and does not keep it alive.
TBaseVirtualTree* VTTreeReferences::Find(uint64_t number)
{
    TTreeRegistry& r = Registry();
    const std::lock_guard<std::mutex> lock(r.Lock);
    for (const auto& [tree, n] : r.Numbers)
        if (n == number) return tree;
    return nullptr;
}

// The pointer serves only as a key and is never dereferenced, so it may point to a tree that has
// gone. A tree that never got a number counts as not live.
TBaseVirtualTree* VTTreeReferences::Live(TBaseVirtualTree* tree)
{
    TTreeRegistry& r = Registry();
    const std::lock_guard<std::mutex> lock(r.Lock);
    return r.Numbers.contains(tree) ? tree : nullptr;
}

void VTTreeReferences::Attach(TVTDataObject& object, TBaseVirtualTree& tree)
{
    // Gives the tree its number even if no reference is ever rendered, so that Find and Live know
    // it. It must come before the lock below, which NumberOf takes itself.
    NumberOf(tree);
    TTreeRegistry& r = Registry();
    const std::lock_guard<std::mutex> lock(r.Lock);
    r.Objects[&object] = &tree;
}

void VTTreeReferences::Detach(TVTDataObject& object)
{
    TTreeRegistry& r = Registry();
    const std::lock_guard<std::mutex> lock(r.Lock);
    // Finds nothing when Forget has already taken the entry out.
    r.Objects.erase(&object);
}

// Works in two steps: under the lock the tree's number and its objects leave the maps, then the
// objects are told. OwnerGone can drop an object's last reference, and the destructor's Detach
// would deadlock on a lock still held here.
void VTTreeReferences::Forget(TBaseVirtualTree& tree)
{
    std::vector<TVTDataObject*> orphans;
    {
        TTreeRegistry& r = Registry();
        const std::lock_guard<std::mutex> lock(r.Lock);
        r.Numbers.erase(&tree);
        for (auto it = r.Objects.begin(); it != r.Objects.end();) {
            if (it->second != &tree) {
                ++it;
                continue;
            }
            orphans.push_back(it->first);
            it = r.Objects.erase(it);
        }
    }
    for (TVTDataObject* object : orphans) object->OwnerGone();
}

// --- TEnumFormatEtc ----------------------------------------------------------------------------------------

HRESULT TEnumFormatEtc::Next(ULONG count, FORMATETC* formats, ULONG* fetched)
{
    // With 5 formats, the index at 3 and a count of 4, n is 2: two entries are copied, the index
    // becomes 5 and the result is S_FALSE. At the end n is 0, and formats is not touched and may
    // be null.
    const size_t n = std::min<size_t>(count, FFormats.size() - FCurrentIndex);
    if (n > 0) {
        if (!formats) return E_POINTER;
        std::memcpy(formats, FFormats.data() + FCurrentIndex, n * sizeof(FORMATETC));
        FCurrentIndex += n;
    }
    if (fetched) *fetched = static_cast<ULONG>(n);
    return n == count ? S_OK : S_FALSE;
}

HRESULT TEnumFormatEtc::Skip(ULONG count)
{
    // A skip past the end moves nothing: with 4 formats and the index at 3, Skip(2) returns
    // S_FALSE and the index stays 3.
    if (FCurrentIndex + count > FFormats.size()) return S_FALSE;
    FCurrentIndex += count;
    return S_OK;
}

HRESULT TEnumFormatEtc::Reset()
{
    FCurrentIndex = 0;
    return S_OK;
}

// The clone gets its own copy of the list and starts at the current position, after which the two
// move independently.
HRESULT TEnumFormatEtc::Clone(IEnumFORMATETC** enumerator)
{
    if (!enumerator) return E_POINTER;
    try {
        *enumerator = new TEnumFormatEtc(FFormats, FCurrentIndex);
        return S_OK;
    } catch (...) {
        *enumerator = nullptr;
        return E_FAIL;
    }
}

// --- TVTDataObject -----------------------------------------------------------------------------------------

TVTDataObject::TVTDataObject(TBaseVirtualTree* owner, bool forClipboard) : FOwner(owner), FForClipboard(forClipboard)
{
    FOwner->GetNativeClipboardFormats(FFormatEtcArray);
    // From here on Forget can reach this object when the tree goes. The entry is a plain pointer
    // without a reference, so the destructor has to take it out again.
    VTTreeReferences::Attach(*this, *FOwner);
}

TVTDataObject::~TVTDataObject()
{
    VTTreeReferences::Detach(*this);
    // Another object took the clipboard: the marks of the pending cut or copy go.
    if (FForClipboard && FOwner && !FOwner->States().Contains(tsClipboardFlushing)) FOwner->CancelCutOrCopy();
    // Frees each medium or, where it names a pUnkForRelease, releases that object instead.
    for (TInternalStgMedium& stored : FInternalStgMediumArray) ReleaseStgMedium(&stored.Medium);
    FFormatEtcArray.clear();
}

// Clearing FOwner comes first: should the object die in here, its destructor must not call into a
// tree that is being destroyed.
void TVTDataObject::OwnerGone()
{
    FOwner = nullptr;
    // The disconnection can release the last reference of a client: this object lives until it is done.
    AddRef();
    CoDisconnectObject(static_cast<IDataObject*>(this), 0);
    Release();
}

int32_t TVTDataObject::FindFormatEtc(const FORMATETC& formatEtc) const
{
    for (size_t i = 0; i < FFormatEtcArray.size(); ++i)
        if (EqualFormatEtc(FFormatEtcArray[i], formatEtc)) return static_cast<int32_t>(i);
    return -1;
}

// Searches by clipboard format alone, unlike FindFormatEtc. The pointer leads into the array and
// holds only until the array grows.
TVTDataObject::TInternalStgMedium* TVTDataObject::FindInternalStgMedium(uint16_t format)
{
    for (TInternalStgMedium& stored : FInternalStgMediumArray)
        if (stored.Format == format) return &stored;
    return nullptr;
}

HRESULT TVTDataObject::StgMediumIncRef(const STGMEDIUM& in, STGMEDIUM& out, bool copy)
{
    // Starts as a plain copy that still shares the caller's handle. Each case below makes it
    // something its holder may release, and an early return leaves out untouched.
    STGMEDIUM made = in;
    switch (in.tymed) {
    case TYMED_HGLOBAL:
        if (!copy) {
            // ReleaseStgMedium then releases this object instead of freeing the block, which stays
            // stored for the next request.
            made.pUnkForRelease = this;
            break;
        }
        {
            const SIZE_T size = GlobalSize(in.hGlobal);
            const void* source = GlobalLock(in.hGlobal);
            if (!source) return DV_E_STGMEDIUM;
            // GPTR gives fixed memory, whose handle is also its address, so the copy can be
            // written without locking it.
            made.hGlobal = GlobalAlloc(GPTR, size);
            if (made.hGlobal) std::memcpy(made.hGlobal, source, size);
            GlobalUnlock(in.hGlobal);
            if (!made.hGlobal) return E_OUTOFMEMORY;
            made.pUnkForRelease = nullptr;   // the copy is this object's
        }
        break;
    case TYMED_FILE: {
        // Releasing a medium that owns a file deletes the file: only the name is ever this
        // object's, so a file lent to it is not kept.
        if (copy || !in.lpszFileName) return DV_E_TYMED;
        // ReleaseStgMedium frees the name string even when pUnkForRelease is set, so each holder
        // needs a string of its own. The added 1 is for the terminating zero: a name of 9
        // characters takes 20 bytes.
        const size_t bytes = (static_cast<size_t>(lstrlenW(in.lpszFileName)) + 1) * sizeof(wchar_t);
        made.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!made.lpszFileName) return E_OUTOFMEMORY;
        std::memcpy(made.lpszFileName, in.lpszFileName, bytes);
        made.pUnkForRelease = this;
        break;
    }
    case TYMED_ISTREAM:
        if (!in.pstm) return DV_E_STGMEDIUM;
        // ReleaseStgMedium releases the stream whether or not pUnkForRelease is set, so the new
        // holder needs its own reference. The same goes for storages below.
        made.pstm->AddRef();
        break;
    case TYMED_ISTORAGE:
        if (!in.pstg) return DV_E_STGMEDIUM;
        made.pstg->AddRef();
        break;
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
        // These handles are lent out but not duplicated, so SetData can keep one only when the
        // caller gives it away.
        if (copy) return DV_E_TYMED;
        made.pUnkForRelease = this;
        break;
    default:
        return DV_E_TYMED;
    }
    // Pays for the Release that ReleaseStgMedium will make, be it on this object or on one that
    // came with a stream or storage.
    if (made.pUnkForRelease) made.pUnkForRelease->AddRef();
    out = made;
    return S_OK;
}

HRESULT TVTDataObject::DAdvise(FORMATETC* formatEtc, DWORD advf, IAdviseSink* sink, DWORD* connection)
{
    // The holder is created with the first connection. Until then SetData has nobody to notify.
    if (!FAdviseHolder) {
        IDataAdviseHolder* holder = nullptr;
        const HRESULT result = CreateDataAdviseHolder(&holder);
        if (FAILED(result)) return result;
        FAdviseHolder.reset(holder);
    }
    return FAdviseHolder->Advise(this, formatEtc, advf, sink, connection);
}

HRESULT TVTDataObject::DUnadvise(DWORD connection)
{
    return FAdviseHolder ? FAdviseHolder->Unadvise(connection) : E_NOTIMPL;
}

HRESULT TVTDataObject::EnumDAdvise(IEnumSTATDATA** enumAdvise)
{
    if (!enumAdvise) return E_POINTER;
    *enumAdvise = nullptr;
    return FAdviseHolder ? FAdviseHolder->EnumAdvise(enumAdvise) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVTDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumFormatEtc)
{
    if (!enumFormatEtc) return E_POINTER;
    *enumFormatEtc = nullptr;
    // For the set direction OLE is told to enumerate the formats from the registry.
    if (direction != DATADIR_GET) return OLE_S_USEREG;
    *enumFormatEtc = new TEnumFormatEtc(FFormatEtcArray);
    return S_OK;
}

HRESULT TVTDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*)
{
    return DATA_S_SAMEFORMATETC;
}

HRESULT TVTDataObject::GetData(FORMATETC* formatEtcIn, STGMEDIUM* medium)
{
    if (!formatEtcIn || !medium) return E_POINTER;
    // Answered ahead of the format list, so a medium stored for this format is never handed out.
    if (formatEtcIn->cfFormat == CF_VIRTUALTREEREFERENCE) {
        if (!FOwner || FOwner->States().Contains(tsClipboardFlushing)) return E_FAIL;
        const TVTTreeReference reference{GetCurrentProcessId(), VTTreeReferences::NumberOf(*FOwner)};
        HGLOBAL block = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(reference));
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(block), &reference, sizeof(reference));
        GlobalUnlock(block);
        *medium = STGMEDIUM{};
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        return S_OK;
    }
    try {
        HRESULT result = QueryGetData(formatEtcIn);
        if (result != S_OK) return result;
        const int32_t index = FindFormatEtc(*formatEtcIn);
        // QueryGetData does not look at the target device but FindFormatEtc does, so a format
        // accepted above can still be missing here.
        if (index < 0) return DV_E_FORMATETC;
        // Stored media come before the tree, and they can still be served after the tree has gone.
        if (const TInternalStgMedium* stored = FindInternalStgMedium(FFormatEtcArray[index].cfFormat))
            return StgMediumIncRef(stored->Medium, *medium, false);
        if (!FOwner) return E_FAIL;   // the tree that rendered it has gone
        return FOwner->RenderOLEData(*formatEtcIn, *medium, FForClipboard);
    } catch (...) {
        TrapCallbackException("the data object's GetData of " + FOwner->GetNamePath());
        *medium = STGMEDIUM{};
        return E_FAIL;
    }
}

HRESULT TVTDataObject::GetDataHere(FORMATETC*, STGMEDIUM*)
{
    return E_NOTIMPL;
}

// One full match is enough for S_OK. Otherwise the error is that of the last entry with this
// clipboard format, or DV_E_FORMATETC when there is none.
HRESULT TVTDataObject::QueryGetData(FORMATETC* formatEtc)
{
    if (!formatEtc) return E_POINTER;
    HRESULT result = DV_E_FORMATETC;
    for (const FORMATETC& entry : FFormatEtcArray) {
        if (entry.cfFormat != formatEtc->cfFormat) continue;
        if ((entry.tymed & formatEtc->tymed) == 0)
            result = DV_E_TYMED;
        else if (entry.dwAspect != formatEtc->dwAspect)
            result = DV_E_DVASPECT;
        else if (entry.lindex != formatEtc->lindex)
            result = DV_E_LINDEX;
        else
            return S_OK;
    }
    return result;
}

HRESULT TVTDataObject::SetData(FORMATETC* formatEtc, STGMEDIUM* medium, BOOL release)
{
    if (!formatEtc || !medium) return E_POINTER;
    // What the object keeps: the caller's medium itself when it is given away, else a copy. Until
    // the call succeeds the caller's medium stays the caller's.
    STGMEDIUM kept = *medium;
    if (!release) {
        const HRESULT result = StgMediumIncRef(*medium, kept, true);
        if (result != S_OK) return result;
        // The object must not keep itself alive through its own media.
        if (kept.pUnkForRelease &&
            CanonicalUnknown(kept.pUnkForRelease) == CanonicalUnknown(static_cast<IDataObject*>(this))) {
            // Gives back the reference that StgMediumIncRef just took on this object.
            kept.pUnkForRelease->Release();
            kept.pUnkForRelease = nullptr;
        }
    }
    try {
        // A format the object lists but renders itself gets a stored medium of its own, which then
        // answers instead of the tree.
        if (TInternalStgMedium* target =
                FindFormatEtc(*formatEtc) >= 0 ? FindInternalStgMedium(formatEtc->cfFormat) : nullptr) {
            // The old medium is let go only now that the new one is ready, and nothing after this
            // can fail.
            ReleaseStgMedium(&target->Medium);
            target->Medium = kept;
        } else {
            // Reserving first means that the last push_back cannot fail for lack of memory, so no
            // format gets listed without its medium.
            FInternalStgMediumArray.reserve(FInternalStgMediumArray.size() + 1);
            if (FindFormatEtc(*formatEtc) < 0) FFormatEtcArray.push_back(*formatEtc);
            FInternalStgMediumArray.push_back({formatEtc->cfFormat, kept});
        }
    } catch (...) {
        // Only a duplicate is freed. A medium offered with release set still belongs to the caller
        // after a failure.
        if (!release) ReleaseStgMedium(&kept);
        return E_OUTOFMEMORY;
    }
    if (FAdviseHolder) FAdviseHolder->SendOnDataChange(this, 0, 0);
    return S_OK;
}
