// Bridges between the library's streams and COM's IStream, for OLE data transfer.
#pragma once

#include "Streams.h"

#include <windows.h>
#include <objidl.h>

#include <atomic>

// An IStream over a TStream, reference counted like every COM object; it owns the TStream
// when asked to and frees it with its last reference.
class TStreamAdapter final : public IStream {
public:
    enum class TOwnership { soReference, soOwned };

    TStreamAdapter(TStream* stream, TOwnership ownership = TOwnership::soReference);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* dest, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;

private:
    ~TStreamAdapter();

    TStream* FStream;
    TOwnership FOwnership;
    std::atomic<ULONG> FRefCount = 1;
};

// A TStream over an IStream; holds a reference to it while it lives.
class TOleStream : public TStream {
public:
    explicit TOleStream(IStream* stream);
    ~TOleStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

private:
    IStream* FStream;
};
