/*
 * Builds line lists in two layers. TStrings supplies general algorithms on top of virtual
 * primitives such as Count, Strings, Insert and Delete, and TStringList stores the lines in a
 * vector and can keep them sorted. Text, streams and files all pass through Text and SetText,
 * which add lines by the virtual Add, so a sorted list places each one itself. Bulk changes sit
 * between BeginUpdate and EndUpdate, a nested count that reduces their notifications to one
 * OnChanging before and one OnChange after.
 */
#include "StringList.h"

#include "Filer.h"
#include "RTLConsts.h"
#include "Streams.h"

#include <windows.h>

#include <algorithm>

namespace {

[[noreturn]] void ListError(const char* message, int32_t index) { throw EListError(Format(message, index)); }

// CompareStringA answers 1, 2 or 3 for less, equal and greater, so subtracting CSTR_EQUAL (2)
// gives the usual -1, 0 or 1. The order follows the user's locale, not byte values.
int32_t CompareAnsi(const std::string& a, const std::string& b, bool caseSensitive)
{
    int r = CompareStringA(LOCALE_USER_DEFAULT, caseSensitive ? 0 : NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                           b.data(), static_cast<int>(b.size()));
    return r - CSTR_EQUAL;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::SetStrings(int32_t index, const std::string& s)
{
    // Fetched first because Delete drops the line together with its object.
    TObject* object = Objects(index);
    BeginUpdate();
    Delete(index);
    InsertObject(index, s, object);
    EndUpdate();
}

int32_t TStrings::Add(const std::string& s)
{
    int32_t index = Count();
    Insert(index, s);
    return index;
}

int32_t TStrings::AddObject(const std::string& s, TObject* object)
{
    int32_t index = Add(s);
    SetObjects(index, object);
    return index;
}

void TStrings::AddStrings(const TStrings& other)
{
    BeginUpdate();
    for (int32_t i = 0; i < other.Count(); ++i) AddObject(other.Strings(i), other.Objects(i));
    EndUpdate();
}

void TStrings::InsertObject(int32_t index, const std::string& s, TObject* object)
{
    Insert(index, s);
    SetObjects(index, object);
}

void TStrings::Move(int32_t from, int32_t to)
{
    // The target index counts after the removal: moving 0 to 2 in A, B, C leaves B, C, and
    // inserting at 2 gives B, C, A.
    if (from == to) return;
    BeginUpdate();
    std::string s = Strings(from);
    TObject* object = Objects(from);
    Delete(from);
    InsertObject(to, s, object);
    EndUpdate();
}

int32_t TStrings::IndexOf(const std::string& s) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (CompareAnsi(Strings(i), s, false) == 0) return i;
    return -1;
}

int32_t TStrings::IndexOfObject(const TObject* object) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (Objects(i) == object) return i;
    return -1;
}

std::string TStrings::Text() const
{
    // The last line gets its CR LF too, so a list of one empty line gives "\r\n" and not the empty
    // text of an empty list, and SetText can tell them apart.
    std::string text;
    for (int32_t i = 0; i < Count(); ++i) text += Strings(i) + "\r\n";
    return text;
}

void TStrings::SetText(const std::string& text)
{
    BeginUpdate();
    Clear();
    size_t start = 0;
    // Each pass takes one line and then skips one break. For "a\r\nb", end is 1, "a" is added,
    // both break characters are passed and start becomes 3, where "b" runs to the end. A break at
    // the very end adds no empty line, but two LFs in a row do give one between them.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        Add(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
    EndUpdate();
}

void TStrings::Assign(const TPersistent* source)
{
    auto* other = dynamic_cast<const TStrings*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Clear would otherwise empty the source before it is copied.
    if (other == this) return;
    BeginUpdate();
    Clear();
    AddStrings(*other);
    EndUpdate();
}

void TStrings::DefineProperties(TFiler* filer)
{
    // Only the texts are written; the objects of the lines are not stored.
    filer->DefineProperty(
        "Strings",
        [this](TReader* reader) {
            // All lines first: a list that ends early leaves the old lines in place.
            std::vector<std::string> lines;
            reader->ReadListBegin();
            while (!reader->EndOfList()) lines.push_back(reader->ReadString());
            reader->ReadListEnd();
            BeginUpdate();
            // Add can raise, for instance on a duplicate under dupError. Without the matching
            // EndUpdate the count would stay above zero and the list would stop notifying.
            try {
                Clear();
                for (const std::string& line : lines) Add(line);
            } catch (...) {
                EndUpdate();
                throw;
            }
            EndUpdate();
        },
        [this](TWriter* writer) {
            writer->WriteListBegin();
            for (int32_t i = 0; i < Count(); ++i) writer->WriteString(Strings(i));
            writer->WriteListEnd();
        },
        Count() > 0);
}

void TStrings::BeginUpdate()
{
    // Called before the count rises, because TStringList::Changing stays silent unless the count
    // is still 0. EndUpdate mirrors this by lowering the count first.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate()
{
    // A surplus EndUpdate is ignored, so the count can't go negative.
    if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream& stream)
{
    // Loads from the current position, not the start. A position past the end gives a negative
    // size, which becomes an empty text.
    int64_t size = stream.Size() - stream.Position();
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    // Cuts the text to what was really read, so a short read leaves no trailing zero characters.
    text.resize(static_cast<size_t>(stream.Read(text.data(), static_cast<int32_t>(text.size()))));
    SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const
{
    std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& fileName)
{
    // Others may read the file while it is being loaded, but not write to it.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStrings::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------
// TStringList

void TStringList::CheckIndex(int32_t index, int32_t limit) const
{
    // The limit is exclusive. Access to a line passes Count(), while insertion passes Count() + 1
    // so that an index equal to Count() appends.
    if (index < 0 || index >= limit) ListError(SListIndexError, index);
}

std::string TStringList::Strings(int32_t index) const
{
    CheckIndex(index, Count());
    return FItems[static_cast<size_t>(index)].Text;
}

void TStringList::SetStrings(int32_t index, const std::string& s)
{
    // A new text could belong at another position. Unlike the inherited version, this one replaces
    // the text in place, so the object stays untouched.
    if (FSorted) throw EListError(SSortedListError);
    CheckIndex(index, Count());
    Changing();
    FItems[static_cast<size_t>(index)].Text = s;
    Changed();
}

TObject* TStringList::Objects(int32_t index) const
{
    CheckIndex(index, Count());
    return FItems[static_cast<size_t>(index)].Object;
}

void TStringList::SetObjects(int32_t index, TObject* object)
{
    CheckIndex(index, Count());
    Changing();
    FItems[static_cast<size_t>(index)].Object = object;
    Changed();
}

int32_t TStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int32_t TStringList::AddObject(const std::string& s, TObject* object)
{
    int32_t index = Count();
    // An unsorted list skips Find, appends and never looks for duplicates. In a sorted one Find
    // moves index to the place for s: "B" in A, C gets 1.
    if (FSorted && Find(s, index)) {
        // The line already there keeps its own object, and the one passed in is not stored.
        if (FDuplicates == TDuplicates::dupIgnore) return index;
        if (FDuplicates == TDuplicates::dupError) throw EListError(SDuplicateString);
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Insert(int32_t index, const std::string& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int32_t index, const std::string& s, TObject* object)
{
    // A caller's choice of position could break the order that Find depends on. AddObject gets
    // past this by calling InsertItem with the position Find gave.
    if (FSorted) throw EListError(SSortedListError);
    CheckIndex(index, Count() + 1);
    InsertItem(index, s, object);
}

void TStringList::InsertItem(int32_t index, const std::string& s, TObject* object)
{
    Changing();
    FItems.insert(FItems.begin() + index, TItem{s, object});
    Changed();
}

void TStringList::Delete(int32_t index)
{
    CheckIndex(index, Count());
    Changing();
    // Removes the object pointer with the line but doesn't free the object.
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list raises no notifications.
    if (FItems.empty()) return;
    Changing();
    FItems.clear();
    Changed();
}

void TStringList::Exchange(int32_t a, int32_t b)
{
    // Both indexes are checked before Changing, so a bad one raises with nothing announced or
    // altered.
    CheckIndex(a, Count());
    CheckIndex(b, Count());
    Changing();
    std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
    Changed();
}

int32_t TStringList::IndexOf(const std::string& s) const
{
    // Both branches compare with CompareStrings and so respect CaseSensitive, unlike the inherited
    // search, which ignores case.
    if (!FSorted) {
        for (int32_t i = 0; i < Count(); ++i)
            if (CompareStrings(FItems[static_cast<size_t>(i)].Text, s) == 0) return i;
        return -1;
    }
    int32_t index = 0;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const std::string& s, int32_t& index) const
{
    // Lower bound, so that with duplicates the first equal line is found.
    int32_t lo = 0, hi = Count();
    // Lines before lo are less than s, and lines from hi on are not. Finding B in A, B, B, C tries
    // 2, 1 and 0 and ends with index 1. This holds only if the list is already in CompareStrings
    // order.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (CompareStrings(FItems[static_cast<size_t>(mid)].Text, s) < 0) lo = mid + 1;
        else hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(FItems[static_cast<size_t>(lo)].Text, s) == 0;
}

void TStringList::Sort()
{
    Changing();
    // Stable, so lines that compare equal keep their relative order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const TItem& a, const TItem& b) { return CompareStrings(a.Text, b.Text) < 0; });
    Changed();
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == FSorted) return;
    // Sorting comes before the flag is set, so an OnChange handler run by Sort still sees Sorted()
    // as false. Turning sorting off leaves the order as it is.
    if (sorted) Sort();
    FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool value)
{
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    // The comparison itself has changed, so the old order may no longer suit Find's binary search.
    if (FSorted) Sort();
}

int32_t TStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    return CompareAnsi(a, b, FCaseSensitive);
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating) Changing();
    else Changed();
}

void TStringList::Changing()
{
    // Inside a BeginUpdate block the count is above zero and single changes stay silent.
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}
