// COM references in the tree: one owned reference, released on every way out, and the reference
// counting that every interface object of the tree shares.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <memory>
#include <tuple>

struct TComRelease {
    template <class I>
    void operator()(I* object) const
    {
        object->Release();
    }
};
// One owned reference of a COM object.
template <class I>
using TComPtr = std::unique_ptr<I, TComRelease>;

// An object that implements the interfaces I (each declared with its IID for __uuidof); it starts
// with one reference and is freed with its last. IUnknown is answered by the first interface.
template <class... I>
class TVTInterfacedObject : public I... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefCount; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG n = --FRefCount;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = IsEqualIID(iid, IID_IUnknown) ? static_cast<TFirst*>(this) : nullptr;
        ((*object = *object ? *object : IsEqualIID(iid, __uuidof(I)) ? static_cast<I*>(this) : nullptr), ...);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

protected:
    virtual ~TVTInterfacedObject() = default;

private:
    using TFirst = std::tuple_element_t<0, std::tuple<I...>>;
    std::atomic<ULONG> FRefCount = 1;
};
