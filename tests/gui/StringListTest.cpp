/*
 * These tests check a string list class and the stream classes beside it through their public
 * calls. The list tests cover order, sorting, text splitting, assignment and change events; the
 * stream tests follow position and size through reads, writes and seeks, then provoke refusals.
 * Each test builds its own objects, so no state passes between them. Tests that need a file put it
 * in the temp folder and delete it once no stream holds it open.
 */
#include "Classes.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Copies the strings in index order, so that one comparison checks count, order and content
// together.
std::vector<std::string> Lines(const TStrings& s)
{
    std::vector<std::string> v;
    for (int32_t i = 0; i < s.Count(); ++i) v.push_back(s[i]);
    return v;
}

TEST(StringListTest, AddInsertDeleteObjectsAndIndexErrors)
{
    TStringList list;
    TComponent marker;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.AddObject("c", &marker), 1);
    // Inserting at 0 moves "c" from index 1 to 2, and its object must move with it.
    list.Insert(0, "a");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Objects(2), &marker);
    EXPECT_EQ(list.IndexOfObject(&marker), 2);
    EXPECT_EQ(list.IndexOf("B"), 1);   // ignoring case
    EXPECT_EQ(list.IndexOf("x"), -1);
    list.Delete(1);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "c"}));
    list.Move(1, 0);
    EXPECT_EQ(list.Objects(0), &marker);
    // Two strings are left, so -1 and 2 are the nearest indexes outside the valid 0 and 1.
    for (int32_t bad : {-1, 2}) {
        EXPECT_THROW(list.Strings(bad), EListError);
        EXPECT_THROW(list.Delete(bad), EListError);
    }
    EXPECT_THROW(list.Insert(3, "x"), EListError);
    try {
        list.Strings(5);
    } catch (const EListError& e) {
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the "be" of the next word would become part of \xFC.
        EXPECT_STREQ(e.what(), "Listenindex \xFC" "berschreitet das Maximum (5)");
    }
}

TEST(StringListTest, SortedListsAndDuplicates)
{
    TStringList list;
    list.SetSorted(true);
    // Five adds leave four strings: "alpha" equals "Alpha" when case is ignored, and the spelling
    // added first stays.
    for (const char* s : {"delta", "Alpha", "charlie", "bravo", "alpha"}) list.Add(s);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));   // dupIgnore
    EXPECT_EQ(list.Add("ALPHA"), 0);
    EXPECT_EQ(list.IndexOf("Charlie"), 2);
    // A sorted list chooses the positions itself, so an insert at a given index is refused.
    EXPECT_THROW(list.Insert(0, "x"), EListError);

    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("bravo"), EListError);
    list.SetDuplicates(TDuplicates::dupAccept);
    list.Add("bravo");
    // The four strings from before plus the second "bravo"; the add refused under dupError left
    // nothing behind.
    EXPECT_EQ(list.Count(), 5);

    TStringList unsorted;
    for (const char* s : {"z", "y", "x"}) unsorted.Add(s);
    // Turning sorting on also orders the strings already in the list.
    unsorted.SetSorted(true);
    EXPECT_EQ(Lines(unsorted), (std::vector<std::string>{"x", "y", "z"}));
}

// A list that rewrites what is added, as a derived list may.
class TUpperList : public TStringList {
public:
    // SetText must add its lines through this override; if it bypassed the virtual call, the
    // strings would stay in lower case.
    int32_t Add(const std::string& s) override { return TStringList::Add(UpperCase(s)); }
};

TEST(StringListTest, TextAssignAndOverriddenAdd)
{
    TUpperList list;
    // CR LF, LF and CR each end a line, with CR LF counted once. The line end after "four" does
    // not start a fifth, empty string.
    list.SetText("one\r\ntwo\nthree\rfour\r\n");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR"}));
    EXPECT_EQ(list.Text(), "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\n");
    list.SetText("\r\n\r\nx");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"", "", "X"}));

    TStringList copy;
    copy.Add("old");
    // Assign replaces the content, so "old" must be gone afterwards.
    copy.Assign(&list);
    EXPECT_EQ(Lines(copy), Lines(list));
    TComponent c;
    EXPECT_THROW(copy.Assign(&c), EConvertError);
}

TEST(StringListTest, ChangeEventsWaitForEndUpdate)
{
    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&](TObject* sender) { EXPECT_EQ(sender, &list); ++changing; };
    list.OnChange = [&](TObject*) { ++changed; };
    list.Add("a");
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    list.BeginUpdate();
    list.Add("b");
    list.Add("c");
    list.EndUpdate();
    // The first Add raised each event once. The two adds between BeginUpdate and EndUpdate
    // together raise each once more, giving 2 and not 3.
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
}

TEST(StringListTest, FilesRoundTripAndMissingFileRaises)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string file = std::string(dir) + "gui_stringlist_test.txt";
    TStringList list;
    // A byte above 127 and an empty string in the middle are what a careless round trip would
    // lose.
    list.Add("first \xE4");
    list.Add("");
    list.Add("last");
    list.SaveToFile(file);
    TStringList back;
    back.LoadFromFile(file);
    EXPECT_EQ(Lines(back), Lines(list));
    DeleteFileA(file.c_str());
    EXPECT_THROW(back.LoadFromFile(file), EFOpenError);
}

TEST(StreamTest, MemoryStreamReadsWritesSeeksAndGrows)
{
    TMemoryStream m;
    const char data[] = "0123456789";
    m.WriteBuffer(data, 10);
    EXPECT_EQ(m.Size(), 10);
    EXPECT_EQ(m.Position(), 10);
    m.SetPosition(4);
    char buf[8] = {};
    // From position 4 of 10 only 6 bytes remain, so Read returns a short count; at the end it
    // returns 0 and does not throw.
    EXPECT_EQ(m.Read(buf, 8), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(m.Read(buf, 8), 0);
    m.SetPosition(8);
    // ReadBuffer insists on the full count: at position 8 two bytes are left and three are asked
    // for.
    EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
    // Two before the end is position 8, so "abcd" overwrites "89" and extends the stream from 10
    // to 12 bytes.
    m.Seek(-2, TSeekOrigin::soEnd);
    m.WriteBuffer("abcd", 4);
    EXPECT_EQ(m.Size(), 12);
    EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 12), "01234567abcd");
    m.Seek(20, TSeekOrigin::soBeginning);   // writing past the end fills the gap
    m.WriteBuffer("z", 1);
    EXPECT_EQ(m.Size(), 21);
    m.SetSize(3);
    // Shrinking pulls the position back from 21 to the new end.
    EXPECT_EQ(m.Position(), 3);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
}

// Sizes and positions beyond one block of the 32-bit product's address space are refused on
// every build before anything is allocated, and the stream stays as it was (a size of 4 GiB + 2
// must not become 2 when it is made a size_t).
TEST(StreamTest, MemoryStreamsRefuseWhatTheProductCannotAddress)
{
    constexpr int64_t Limit = INT32_MAX;
    TMemoryStream memory;
    TStringStream text;
    // The casts give both pointers one type, which the braced list needs.
    for (TStream* s : {static_cast<TStream*>(&memory), static_cast<TStream*>(&text)}) {
        s->WriteBuffer("abc", 3);
        const auto unchanged = [&](const char* what) {
            EXPECT_EQ(s->Size(), 3) << what;
            EXPECT_EQ(s->Position(), 3) << what;
        };
        for (const int64_t size : {Limit + 1, (int64_t{1} << 32) + 2, INT64_MAX}) {
            EXPECT_THROW(s->SetSize(size), EStreamError) << size;
            unchanged("size");
        }
        // Size and position are both 3, so Limit - 2 from either comes to Limit + 1, the first
        // value refused. INT64_MAX from the current position would overflow if it were added
        // before the check.
        for (const auto& [offset, origin] : {std::pair{Limit + 1, soBeginning}, std::pair{Limit - 2, soCurrent},
                                             std::pair{Limit - 2, soEnd}, std::pair{INT64_MAX, soCurrent}}) {
            EXPECT_THROW(s->Seek(offset, origin), EStreamError) << offset;
            unchanged("seek");
        }
        s->Seek(Limit - 1, soBeginning);   // a position is allowed, a write past the limit is not
        EXPECT_THROW(s->WriteBuffer("xy", 2), EStreamError);
        EXPECT_EQ(s->Size(), 3);
        // The seek that was allowed moved the position, so it is put back before the common check.
        s->SetPosition(3);
        unchanged("write");
    }
    // A stream that claims more than a block is not loaded.
    struct THuge : TStream {
        int32_t Read(void*, int32_t) override { return 0; }
        int32_t Write(const void*, int32_t) override { return 0; }
        // Seeking to the end is how this stream claims its size, without holding any data.
        int64_t Seek(int64_t, TSeekOrigin origin) override { return origin == soEnd ? (int64_t{1} << 32) + 2 : 0; }
    } huge;
    memory.SetPosition(0);
    EXPECT_THROW(memory.LoadFromStream(huge), EStreamError);
    EXPECT_EQ(std::string(static_cast<const char*>(memory.Memory()), 3), "abc");
}

TEST(StreamTest, FileStreamOpenCreateAndCopy)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string file = std::string(dir) + "gui_stream_test.bin";
    {
        TFileStream f(file, fmCreate);
        TStringStream s("hello, file");
        // A count of 0 copies the whole source, here 11 bytes.
        EXPECT_EQ(f.CopyFrom(s, 0), 11);
        EXPECT_EQ(f.Size(), 11);
    }
    {
        TFileStream f(file, fmOpenRead | fmShareDenyWrite);
        TMemoryStream m;
        // Position 7 is just past "hello, ", so the copy of four bytes starts there and takes
        // "file".
        f.SetPosition(7);
        m.CopyFrom(f, 4);
        EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 4), "file");
        // Write reports the failure as a count of 0; WriteBuffer turns the same failure into an
        // exception.
        EXPECT_EQ(f.Write("x", 1), 0);   // opened for reading only
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    }
    {
        TMemoryStream m;
        m.LoadFromFile(file);
        EXPECT_EQ(m.Size(), 11);
        EXPECT_EQ(m.Position(), 0);
    }
    DeleteFileA(file.c_str());
    EXPECT_THROW(TFileStream(file, fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(std::string(dir) + "no\\such\\dir\\x.bin", fmCreate), EFCreateError);
}

TEST(StreamTest, StringStreamAndSetPointer)
{
    TStringStream s;
    s.WriteString("abc");
    s.SetPosition(1);
    EXPECT_EQ(s.ReadString(10), "bc");
    // DataString gives the whole content wherever the position stands.
    EXPECT_EQ(s.DataString(), "abc");

    // A memory stream over memory that someone else owns.
    struct TView : TCustomMemoryStream {
        // The memory stays the caller's: block is a local array declared before the view, so it
        // outlives it and must not be freed by it.
        TView(void* p, int64_t n) { SetPointer(p, n); }
        int32_t Write(const void*, int32_t) override { return 0; }
    };
    char block[] = {1, 2, 3};
    TView v(block, 3);
    char out[3];
    v.ReadBuffer(out, 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(v.Size(), 3);
}

} // namespace
