// The tree's OLE data object: the formats its tree renders, rendered on request; media that
// others store in it (the shell's drag image does); the private tree reference.
#include "VTDataObject.h"
#include "VirtualTrees.h"

#include "FaultTrap.h"

#include <algorithm>
#include <cstring>

namespace {

bool EqualFormatEtc(const FORMATETC& a, const FORMATETC& b)
{
    return a.cfFormat == b.cfFormat && a.ptd == b.ptd && a.dwAspect == b.dwAspect && a.lindex == b.lindex &&
           (a.tymed & b.tymed) != 0;
}

IUnknown* CanonicalUnknown(IUnknown* object)
{
    IUnknown* unknown = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        unknown->Release();   // only compared, never used
    return unknown;
}

} // namespace

// --- TEnumFormatEtc ----------------------------------------------------------------------------------------

HRESULT TEnumFormatEtc::Next(ULONG count, FORMATETC* formats, ULONG* fetched)
{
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
    if (FCurrentIndex + count > FFormats.size()) return S_FALSE;
    FCurrentIndex += count;
    return S_OK;
}

HRESULT TEnumFormatEtc::Reset()
{
    FCurrentIndex = 0;
    return S_OK;
}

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
}

TVTDataObject::~TVTDataObject()
{
    // Another object took the clipboard: the marks of the pending cut or copy go.
    if (FForClipboard && !FOwner->States().Contains(tsClipboardFlushing)) FOwner->CancelCutOrCopy();
    for (TInternalStgMedium& stored : FInternalStgMediumArray) ReleaseStgMedium(&stored.Medium);
    FFormatEtcArray.clear();
    if (FAdviseHolder) FAdviseHolder->Release();
}

int32_t TVTDataObject::FindFormatEtc(const FORMATETC& formatEtc) const
{
    for (size_t i = 0; i < FFormatEtcArray.size(); ++i)
        if (EqualFormatEtc(FFormatEtcArray[i], formatEtc)) return static_cast<int32_t>(i);
    return -1;
}

TVTDataObject::TInternalStgMedium* TVTDataObject::FindInternalStgMedium(uint16_t format)
{
    for (TInternalStgMedium& stored : FInternalStgMediumArray)
        if (stored.Format == format) return &stored;
    return nullptr;
}

HRESULT TVTDataObject::StgMediumIncRef(const STGMEDIUM& in, STGMEDIUM& out, bool copy)
{
    out = in;
    HRESULT result = S_OK;
    switch (in.tymed) {
    case TYMED_HGLOBAL:
        if (copy) {
            const SIZE_T size = GlobalSize(in.hGlobal);
            out.hGlobal = GlobalAlloc(GPTR, size);
            if (!out.hGlobal) return E_OUTOFMEMORY;
            const void* source = GlobalLock(in.hGlobal);
            if (source) std::memcpy(out.hGlobal, source, size);
            GlobalUnlock(in.hGlobal);
        } else {
            out.pUnkForRelease = this;
        }
        break;
    case TYMED_FILE: {
        const size_t bytes = (static_cast<size_t>(lstrlenW(in.lpszFileName)) + 1) * sizeof(wchar_t);
        out.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!out.lpszFileName) return E_OUTOFMEMORY;
        std::memcpy(out.lpszFileName, in.lpszFileName, bytes);
        break;
    }
    case TYMED_ISTREAM:
        out.pstm->AddRef();
        break;
    case TYMED_ISTORAGE:
        out.pstg->AddRef();
        break;
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
        if (copy)
            result = DV_E_TYMED;
        else
            out.pUnkForRelease = this;
        break;
    default:
        result = DV_E_TYMED;
    }
    if (result == S_OK && out.pUnkForRelease) out.pUnkForRelease->AddRef();
    return result;
}

HRESULT TVTDataObject::DAdvise(FORMATETC* formatEtc, DWORD advf, IAdviseSink* sink, DWORD* connection)
{
    if (!FAdviseHolder) {
        const HRESULT result = CreateDataAdviseHolder(&FAdviseHolder);
        if (FAILED(result)) return result;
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
    if (formatEtcIn->cfFormat == CF_VIRTUALTREEREFERENCE) {
        if (FOwner->States().Contains(tsClipboardFlushing)) return E_FAIL;
        const TVTTreeReference reference{GetCurrentProcessId(), reinterpret_cast<uintptr_t>(FOwner)};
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
        if (index < 0) return DV_E_FORMATETC;
        if (const TInternalStgMedium* stored = FindInternalStgMedium(FFormatEtcArray[index].cfFormat))
            return StgMediumIncRef(stored->Medium, *medium, false);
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
    // A format the object lists but renders itself gets a stored medium of its own, which then
    // answers instead of the tree.
    TInternalStgMedium* target = FindFormatEtc(*formatEtc) >= 0 ? FindInternalStgMedium(formatEtc->cfFormat) : nullptr;
    if (target) {
        ReleaseStgMedium(&target->Medium);
        target->Medium = STGMEDIUM{};
    } else {
        if (FindFormatEtc(*formatEtc) < 0) FFormatEtcArray.push_back(*formatEtc);
        FInternalStgMediumArray.push_back({formatEtc->cfFormat, STGMEDIUM{}});
        target = &FInternalStgMediumArray.back();
    }
    if (release) {
        target->Medium = *medium;
    } else {
        const HRESULT result = StgMediumIncRef(*medium, target->Medium, true);
        if (result != S_OK) return result;
        // The object must not keep itself alive through its own media.
        if (target->Medium.pUnkForRelease &&
            CanonicalUnknown(target->Medium.pUnkForRelease) == CanonicalUnknown(static_cast<IDataObject*>(this))) {
            target->Medium.pUnkForRelease->Release();
            target->Medium.pUnkForRelease = nullptr;
        }
    }
    if (FAdviseHolder) FAdviseHolder->SendOnDataChange(this, 0, 0);
    return S_OK;
}
