/*
 * Checks both directions of the bridge between the library's streams and COM's IStream:
 * TStreamAdapter gives a stream an IStream interface, and TOleStream makes a stream of an IStream.
 * The counts that Release returns show whether somebody still holds an object, so the order of the
 * releases is part of the tests. One test joins the two classes, and the last one uses a fake
 * IStream that overstates its byte counts.
 */
#include "OleStreams.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OleStreamsTest, AdapterServesAMemoryStreamThroughIStream)
{
    auto* memory = new TMemoryStream();
    IStream* stream = new TStreamAdapter(memory, TStreamAdapter::TOwnership::soOwned);
    ULONG n = 0;
    EXPECT_EQ(stream->Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    // The write left the position at 6, so without this rewind the read would start at the end.
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &position), S_OK);
    char buf[8] = {};
    EXPECT_EQ(stream->Read(buf, 8, &n), S_FALSE);   // fewer bytes than asked
    EXPECT_EQ(std::string(buf, n), "abcdef");
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);

    IStream* other = nullptr;
    // A successful QueryInterface adds a reference even when it returns the same pointer. It has
    // to be released, or the last Release of the test would not reach 0.
    ASSERT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(other, stream);
    other->Release();
    IUnknown* unknown = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(stream->Release(), 0u);   // frees the adapter and the memory stream it owns
}

TEST(OleStreamsTest, OleStreamReadsAndWritesASystemIStream)
{
    IStream* system = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &system), S_OK);
    {
        TOleStream s(system);
        TStringStream source("component data");
        // A count of 0 copies the whole source, here 14 bytes, so "data" starts at position 10.
        s.CopyFrom(source, 0);
        EXPECT_EQ(s.Size(), 14);
        s.SetPosition(10);
        char buf[4];
        s.ReadBuffer(buf, 4);
        EXPECT_EQ(std::string(buf, 4), "data");

        // And back through an adapter into another system stream.
        IStream* copy = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &copy), S_OK);
        TStringStream text("xyz");
        // The text stream is a local variable, so the adapter must not own it; the ownership
        // argument is left at its default.
        IStream* adapter = new TStreamAdapter(&text);
        ULARGE_INTEGER all, read, written;
        // Asks for more than the 3 bytes there are: the copy ends with the source and still
        // succeeds.
        all.QuadPart = 100;
        EXPECT_EQ(adapter->CopyTo(copy, all, &read, &written), S_OK);
        EXPECT_EQ(written.QuadPart, 3u);
        adapter->Release();
        TOleStream back(copy);
        // The TOleStream holds a reference of its own, so the system stream outlives this release.
        copy->Release();
        EXPECT_EQ(back.Size(), 3);
    }
    EXPECT_EQ(system->Release(), 0u);   // the TOleStream let go of its reference
}

// Another program's stream that says it moved more bytes than it was asked for is not believed.
TEST(OleStreamsTest, OleStreamBelievesNoMoreBytesThanItAskedFor)
{
    struct TBoasting : IStream {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // The counts are constants because the object lives on the stack and no release may free
        // it.
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override
        {
            // Fills just the bytes asked for, so the buffer is not overrun; only the reported
            // count is wrong, 1004 for a request of 4.
            std::memset(buffer, 'r', count);
            *read = count + 1000;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Write(const void*, ULONG count, ULONG* written) override
        {
            *written = count + 1000;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
    } boasting;
    TOleStream s(&boasting);
    char buffer[4];
    EXPECT_EQ(s.Read(buffer, 4), 4);
    EXPECT_EQ(s.Write("xy", 2), 2);
    s.ReadBuffer(buffer, 4);
}

} // namespace
