#include "OleStreams.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &position), S_OK);
    char buf[8] = {};
    EXPECT_EQ(stream->Read(buf, 8, &n), S_FALSE);   // fewer bytes than asked
    EXPECT_EQ(std::string(buf, n), "abcdef");
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);

    IStream* other = nullptr;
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
        IStream* adapter = new TStreamAdapter(&text);
        ULARGE_INTEGER all, read, written;
        all.QuadPart = 100;
        EXPECT_EQ(adapter->CopyTo(copy, all, &read, &written), S_OK);
        EXPECT_EQ(written.QuadPart, 3u);
        adapter->Release();
        TOleStream back(copy);
        copy->Release();
        EXPECT_EQ(back.Size(), 3);
    }
    EXPECT_EQ(system->Release(), 0u);   // the TOleStream let go of its reference
}

} // namespace
