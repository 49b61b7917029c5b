/*
 * Builds the state that the trees of a process share and answers questions about it.
 * InitializeTreeGlobals fills the flags, image lists, cursors and format numbers;
 * FinalizeTreeGlobals frees the lists and balances the OLE and timer calls; the static TreeUnit
 * holds the lock and the registry until program end. Image lists start unfilled, with a callback
 * that loads a resource strip or draws the system's buttons on first use. Formats pass through
 * RegisterTreeClipboardFormat into one list sorted by priority, which TClipboardFormats consults
 * before it takes a name. The list pointers are null until InitializeTreeGlobals has run, but
 * formats can be registered earlier.
 */
#include "VTResources.h"

#include "Forms.h"
#include "VirtualTrees.h"

#include <cpuid.h>
#include <mmsystem.h>

#include <algorithm>
#include <cctype>
#include <functional>

// A const object at namespace scope would be local to this file; the extern declarations in the
// header give these texts and the table below external linkage.
const wchar_t* const SEditLinkIsNil = L"Edit link must not be nil.";
const wchar_t* const SWrongMoveError = L"Target node cannot be a child node of the node to be moved.";
const wchar_t* const SWrongStreamFormat = L"Unable to load tree structure, the format is wrong.";
const wchar_t* const SWrongStreamVersion = L"Unable to load tree structure, the version is unknown.";
const wchar_t* const SStreamTooSmall = L"Unable to load tree structure, not enough data available.";
const wchar_t* const SCorruptStream1 = L"Stream data corrupt. A node's anchor chunk is missing.";
const wchar_t* const SCorruptStream2 = L"Stream data corrupt. Unexpected data after node's end position.";
const wchar_t* const SClipboardFailed = L"Clipboard operation failed.";
const wchar_t* const SCannotSetUserData =
    L"Cannot set initial user data because there is not enough user data space allocated.";
const wchar_t* const SNestedTooDeeply = L"Unable to save tree structure, the nodes are nested too deeply.";

// Windows gives no names for its predefined formats, so they are kept here. The IDs run from 1
// (CF_TEXT) to 16 (CF_LOCALE), which the test for numbers below 17 in RegisterTreeClipboardFormat
// relies on.
const TClipboardFormatEntry StandardClipboardFormatTable[16] = {
    {CF_TEXT, "Plain text"},           {CF_BITMAP, "Windows bitmap"},
    {CF_METAFILEPICT, "Windows metafile"}, {CF_SYLK, "Symbolic link"},
    {CF_DIF, "Data interchange format"}, {CF_TIFF, "Tiff image"},
    {CF_OEMTEXT, "OEM text"},          {CF_DIB, "DIB image"},
    {CF_PALETTE, "Palette data"},      {CF_PENDATA, "Pen data"},
    {CF_RIFF, "Riff audio data"},      {CF_WAVE, "Wav audio data"},
    {CF_UNICODETEXT, "Unicode text"},  {CF_ENHMETAFILE, "Enhanced metafile image"},
    {CF_HDROP, "File name(s)"},        {CF_LOCALE, "Locale descriptor"}};

bool GlobalsInitialized = false;
bool ProcessorHasMMX = false;
bool IsNTPlatform = false;
bool IsVistaOrLater = false;
// True only while a successful OleInitialize of ours is still to be balanced by OleUninitialize.
bool OleNeedsUninitialize = false;

uint16_t CF_VIRTUALTREEDATA = 0;
uint16_t CF_VIRTUALTREEREFERENCE = 0;
uint16_t CF_HTMLFORMAT = 0;
uint16_t CF_RICHTEXT = 0;
uint16_t CF_RICHTEXTNOOBJECTS = 0;
uint16_t CF_CSVTEXT = 0;

TImageList* CheckImagesLight = nullptr;
TImageList* CheckImagesDark = nullptr;
TImageList* TickImagesLight = nullptr;
TImageList* TickImagesDark = nullptr;
TImageList* CheckImagesFlat = nullptr;
TImageList* CheckImagesXP = nullptr;
TImageList* UtilityImageList = nullptr;
TImageList* CheckImagesSystem = nullptr;
TImageList* CheckImagesSystemFlat = nullptr;

TClipboardFormatList* ClipboardFormatRegistry = nullptr;
TCriticalSection* ImageLoadLock = nullptr;
// An lindex of -1 means all of the data. Unlike the entries registered by default, this one
// accepts a stream as well as a global memory block.
FORMATETC DefaultFormatEtc{0, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};

namespace {

// The unit's own life: the lock exists from program start, the rest goes at program end.
struct TTreeUnit {
    TTreeUnit() { ImageLoadLock = new TCriticalSection(); }
    ~TTreeUnit()
    {
        // A program that never set the globals up has no timer period or OLE call to undo, so the
        // flag decides.
        if (GlobalsInitialized) FinalizeTreeGlobals();
        delete ClipboardFormatRegistry;
        ClipboardFormatRegistry = nullptr;
        delete ImageLoadLock;
        ImageLoadLock = nullptr;
    }
} TreeUnit;

bool HasMMX()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Fails when the processor does not offer leaf 1; bit 23 of its edx is the MMX flag.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return eax >= 0x50 && (edx & (1u << 23)) != 0;
}

TImageList* NewImageList(int32_t width, int32_t height)
{
    auto* list = new TImageList();
    list->SetSize(width, height);
    return list;
}

TImageList* LoadedImageList(const char* name, bool mapColors)
{
    // Only a starting size: LoadImageStrip sets the real one from the height of the strip.
    TImageList* list = NewImageList(16, 16);
    LoadImageStripOnFirstUse(*list, name, mapColors);
    return list;
}

// The system's check boxes and radio buttons, drawn into a list of their size.
void DrawSystemCheckImages(TCustomImageList& list, bool flat)
{
    const int32_t width = list.Width(), height = list.Height();
    // The pictures side by side in one strip that the list cuts, drawn on red, which the mask
    // takes out: an empty one first, the system's, then four of the control's own strips.
    constexpr int32_t count = 25;
    constexpr TColor maskColor = 0x0000FF;
    TBitmap pictures(width * count, height);
    const HDC dc = pictures.Canvas().Handle();
    pictures.Canvas().Brush().SetColor(maskColor);
    // Whatever no picture paints over stays in the mask colour and so becomes transparent; picture
    // 0 consists of nothing else.
    pictures.Canvas().FillRect(RECT{0, 0, width * count, height});
    auto draw = [&](int32_t index, const std::function<void(int32_t left)>& paint) {
        const int saved = SaveDC(dc);
        // Keeps each picture inside its own cell, so that one drawn too wide cannot spill into its
        // neighbour. RestoreDC lifts the clipping again for the next cell.
        IntersectClipRect(dc, index * width, 0, (index + 1) * width, height);
        paint(index * width);
        RestoreDC(dc, saved);
    };
    // In the order of the check-image table: radio buttons, check boxes, three-state boxes, each
    // unchecked and checked (three-state: mixed) as normal, hot, pressed and disabled.
    constexpr UINT states[] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
    // Each group of four runs through the states. For i = 13 the kind is a check box, checked is
    // true and states[1] is hot, so a hot checked box goes to picture 14, one further on because
    // of the empty picture 0.
    for (int32_t i = 0; i < 20; ++i) {
        const UINT kind = i < 8 ? DFCS_BUTTONRADIO : i < 16 ? DFCS_BUTTONCHECK : DFCS_BUTTON3STATE;
        const bool checked = (i >= 4 && i < 8) || i >= 12;
        const UINT state = states[i % 4] | (checked ? DFCS_CHECKED : 0) | (flat ? DFCS_FLAT : 0);
        draw(i + 1, [&](int32_t left) {
            // The box is 3 smaller than the cell each way, which undoes the 3 added in
            // CreateSystemCheckImages: with a system size of 15 the cell is 18 wide and the box
            // spans 1 to 16, again 15.
            RECT box{left + 1, 2, left + width - 2, height - 1};
            DrawFrameControl(dc, &box, DFC_BUTTON, kind | state);
        });
    }
    // Read when the pictures are drawn, not when the list is created, so the strip list must still
    // exist then; without it pictures 21 to 24 stay empty.
    TImageList* strip = flat ? CheckImagesFlat : CheckImagesDark;
    for (int32_t i = 21; i < count; ++i)
        draw(i, [&](int32_t left) {
            // The picture keeps its index from the strip and is centred in the cell: 16 in a cell
            // of 18 leaves 1 on each side.
            if (strip && i < strip->Count())
                strip->Draw(pictures.Canvas(), left + (width - strip->Width()) / 2, (height - strip->Height()) / 2, i);
        });
    list.AddMasked(pictures, maskColor);
}

bool SameTextAZ(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // has. Only A to Z are folded, so the result does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

void RaiseTreeError(const std::wstring& message, int32_t helpContext)
{
    throw EVirtualTreeError(WideToAnsi(message), helpContext);
}

// --- Set-up and tear-down ---------------------------------------------------------------------------------

void InitializeTreeGlobals()
{
    // Nothing here tests this flag, so the caller must: a second run without FinalizeTreeGlobals
    // between would replace the list pointers and leave the first lists without an owner.
    GlobalsInitialized = true;
    ProcessorHasMMX = HasMMX();
    const DWORD version = GetVersion();
    // GetVersion clears the top bit on the NT family and puts the major version in the lowest
    // byte, where 6 stands for Vista.
    IsNTPlatform = (version & 0x80000000u) == 0;
    IsVistaOrLater = LOBYTE(LOWORD(version)) >= 6;
    // SUCCEEDED also covers S_FALSE, the answer when OLE was already initialized on this thread;
    // that call needs its OleUninitialize too.
    OleNeedsUninitialize = SUCCEEDED(OleInitialize(nullptr));
    // Registered with Windows only and not entered in the registry, so ListFormatsForClass does
    // not report it.
    CF_VIRTUALTREEREFERENCE = static_cast<uint16_t>(RegisterClipboardFormatA("Virtual Tree Reference"));

    CheckImagesLight = LoadedImageList("VT_CHECK_LIGHT", true);
    CheckImagesDark = LoadedImageList("VT_CHECK_DARK", true);
    TickImagesLight = LoadedImageList("VT_TICK_LIGHT", true);
    TickImagesDark = LoadedImageList("VT_TICK_DARK", true);
    CheckImagesFlat = LoadedImageList("VT_FLAT", true);
    CheckImagesXP = LoadedImageList("VT_XP", false);
    UtilityImageList = LoadedImageList("VT_UTILITIES", true);
    CheckImagesSystem = CreateSystemCheckImages(false);
    CheckImagesSystemFlat = CreateSystemCheckImages(true);

    // Must be matched by timeEndPeriod with the same value, as FinalizeTreeGlobals does.
    timeBeginPeriod(1);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    Screen->SetCursors(crTreeHeaderSplit, LoadCursorA(instance, "VT_HEADERSPLIT"));
    Screen->SetCursors(crTreeVertSplit, LoadCursorA(instance, "VT_VERTSPLIT"));

    const TClassInfo& base = TBaseVirtualTree::StaticClassInfo();
    const TClassInfo& strings = TCustomVirtualStringTree::StaticClassInfo();
    // A lower number means more preferred. The string tree formats therefore list as tree data
    // (50), HTML (80), the two rich text forms (84, 85), CSV (90), Unicode text (95) and plain
    // text (100), whatever the order of these calls.
    CF_VIRTUALTREEDATA = RegisterTreeClipboardFormat("Virtual Tree Data", base, 50);
    CF_HTMLFORMAT = RegisterTreeClipboardFormat("HTML Format", strings, 80);
    CF_RICHTEXTNOOBJECTS = RegisterTreeClipboardFormat("Rich Text Format Without Objects", strings, 84);
    CF_RICHTEXT = RegisterTreeClipboardFormat("Rich Text Format", strings, 85);
    CF_CSVTEXT = RegisterTreeClipboardFormat("CSV", strings, 90);
    RegisterTreeClipboardFormat(static_cast<uint16_t>(CF_TEXT), strings, 100);
    RegisterTreeClipboardFormat(static_cast<uint16_t>(CF_UNICODETEXT), strings, 95);
    // Form descriptions name the tree by its class.
    RegisterClasses({&TVirtualStringTree::StaticClassInfo(), &TCustomVirtualDrawTree::StaticClassInfo()});
}

void FinalizeTreeGlobals()
{
    timeEndPeriod(1);
    // Goes over the addresses of the pointers so that each can be reset to null as well as
    // deleted; DrawSystemCheckImages tests its strip for null. The registry is left alone here and
    // goes with TreeUnit.
    for (TImageList** list : {&CheckImagesLight, &CheckImagesDark, &TickImagesLight, &TickImagesDark, &CheckImagesFlat,
                              &CheckImagesXP, &UtilityImageList, &CheckImagesSystem, &CheckImagesSystemFlat}) {
        delete *list;
        *list = nullptr;
    }
    if (OleNeedsUninitialize) OleUninitialize();
    OleNeedsUninitialize = false;
    GlobalsInitialized = false;
}

// --- Images ------------------------------------------------------------------------------------------

void LoadImageStrip(TCustomImageList& list, const char* name, bool mapColors)
{
    // The fill happens at whatever moment a list is first used, so loads are serialized. The lock
    // must exist by then; TreeUnit creates it.
    std::lock_guard<TCriticalSection> guard(*ImageLoadLock);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    HBITMAP handle;
    if (mapColors) {
        COLORMAP map[4] = {{RGB(0xFF, 0xFF, 0xFF), GetSysColor(COLOR_WINDOW)},
                           {RGB(0xC0, 0xC0, 0xC0), GetSysColor(COLOR_BTNFACE)},
                           {RGB(0x80, 0x80, 0x80), GetSysColor(COLOR_BTNSHADOW)},
                           {RGB(0x00, 0x00, 0x00), GetSysColor(COLOR_BTNTEXT)}};
        // The common controls look the resource up by its wide name.
        const std::wstring wideName = AnsiToWide(name);
        handle = CreateMappedBitmap(instance, reinterpret_cast<INT_PTR>(wideName.c_str()), 0, map, 4);
    } else {
        handle = static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    TBitmap strip;
    // After a failed load the strip stays without a bitmap, and the height check below reports the
    // resource by name.
    if (handle) strip.SetHandle(handle);
    VT_ASSERT(strip.Height() >= 1, std::string("Internal image \"") + name + "\" is missing or corrupt.");
    // Pictures are square, so the height gives both sides: a strip of 400 by 16 yields 25 pictures
    // of 16 by 16.
    const int32_t size = strip.Height();
    list.Clear();
    list.SetSize(size, size);
    // The top left pixel sets the transparent colour. It is read after the mapping, so it matches
    // the strip even where the system colours have replaced the original ones.
    const TColor transparent = static_cast<TColor>(GetPixel(strip.Canvas().Handle(), 0, 0));
    // The list cuts a strip into pictures of its width itself.
    list.AddMasked(strip, transparent);
}

void LoadImageStripOnFirstUse(TCustomImageList& list, const char* name, bool mapColors)
{
    // Only the pointer to the name is captured, so the text must live until the list is filled;
    // the callers here pass literals. System colours are likewise read at the fill, not now.
    list.FillOnFirstUse([name, mapColors](TCustomImageList& images) { LoadImageStrip(images, name, mapColors); });
}

TImageList* CreateSystemCheckImages(bool flat)
{
    // The extra 3 leave a margin around the box that DrawSystemCheckImages draws.
    const int32_t width = GetSystemMetrics(SM_CXMENUCHECK) + 3, height = GetSystemMetrics(SM_CYMENUCHECK) + 3;
    TImageList* list = NewImageList(width, height);
    list->SetBkColor(clWhite);
    list->FillOnFirstUse([flat](TCustomImageList& images) { DrawSystemCheckImages(images, flat); });
    return list;
}

// --- The clipboard-format registry ----------------------------------------------------------------------

void TClipboardFormatList::Add(const std::string& description, const TClassInfo& treeClass, uint32_t priority,
                               const FORMATETC& formatEtc)
{
    // The entry keeps a pointer to the class info, which must outlive the registry. Names are not
    // checked for duplicates, so one name can be entered for several classes.
    FList.push_back(std::make_unique<TClipboardFormatListEntry>(
        TClipboardFormatListEntry{description, &treeClass, priority, formatEtc}));
    Sort();
}

void TClipboardFormatList::Clear()
{
    FList.clear();
}

void TClipboardFormatList::Sort()
{
    // With an empty list Count() - 1 would be -1; lists of fewer than two entries need no sorting
    // anyway.
    if (FList.size() > 1) QuickSort(0, Count() - 1);
}

// Partitions around the middle priority, recurses into the left part and loops on the right one.
// For 50, 80, 84, 85, 90, 100, 95 the pivot is 85; the left part is 0 to 2, and the right part, 4
// to 6, swaps 100 and 95. Entries of equal priority may change their order.
void TClipboardFormatList::QuickSort(int32_t l, int32_t r)
{
    while (l < r) {
        int32_t i = l, j = r;
        // The value is copied because the swaps below can move the pivot's entry.
        const uint32_t pivot = FList[static_cast<size_t>((l + r) / 2)]->Priority;
        while (i <= j) {
            while (FList[static_cast<size_t>(i)]->Priority < pivot) ++i;
            while (FList[static_cast<size_t>(j)]->Priority > pivot) --j;
            // Equal indices must pass too: the step past each other is what ends the loop.
            // Swapping moves only the owning pointers, so the entries keep their addresses.
            if (i <= j) {
                std::swap(FList[static_cast<size_t>(i)], FList[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        }
        if (l < j) QuickSort(l, j);
        l = i;
    }
}

void TClipboardFormatList::ListFormatsForClass(const TClassInfo& treeClass, TFormatEtcArray& formats,
                                               const TClipboardFormats* allowedFormats) const
{
    formats.clear();
    formats.reserve(FList.size());
    for (const auto& entry : FList) {
        // An entry made for a class also serves its descendants, so a string tree gets the tree
        // data format registered for the base class.
        if (!treeClass.InheritsFrom(*entry->TreeClass)) continue;
        if (allowedFormats && allowedFormats->IndexOf(entry->Description) < 0) continue;
        formats.push_back(entry->FormatEtc);
    }
}

const TClassInfo* TClipboardFormatList::FindFormatByName(const std::string& description, uint16_t& format) const
{
    // Searches from the end, so of several entries with one name the one with the highest priority
    // number, the least preferred, is returned. Without a match format is left as it was.
    for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
        if (!SameTextAZ((*it)->Description, description)) continue;
        format = (*it)->FormatEtc.cfFormat;
        return (*it)->TreeClass;
    }
    return nullptr;
}

uint16_t RegisterTreeClipboardFormat(const std::string& description, const TClassInfo& treeClass, uint32_t priority,
                                     DWORD tymed, DVTARGETDEVICE* ptd, DWORD dwAspect, LONG lindex)
{
    // Created on demand, so a unit can register its formats before the first tree sets the globals
    // up.
    if (!ClipboardFormatRegistry) ClipboardFormatRegistry = new TClipboardFormatList();
    // Registered numbers lie between 0xC000 and 0xFFFF and so fit 16 bits. Windows returns the
    // same number for a name that is already registered.
    const auto number = static_cast<uint16_t>(RegisterClipboardFormatA(description.c_str()));
    const FORMATETC formatEtc{number, ptd, dwAspect, lindex, tymed};
    ClipboardFormatRegistry->Add(description, treeClass, priority, formatEtc);
    return number;
}

void RegisterTreeClipboardFormat(uint16_t format, const TClassInfo& treeClass, uint32_t priority)
{
    if (!ClipboardFormatRegistry) ClipboardFormatRegistry = new TClipboardFormatList();
    const FORMATETC formatEtc{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (format < 17) {
        for (const TClipboardFormatEntry& entry : StandardClipboardFormatTable)
            if (entry.ID == format) {
                ClipboardFormatRegistry->Add(entry.Description, treeClass, priority, formatEtc);
                return;
            }
        // A number below 17 that is not in the table, such as 0, registers nothing.
        return;
    }
    char name[2049] = {};
    GetClipboardFormatNameA(format, name, static_cast<int>(sizeof(name)));
    ClipboardFormatRegistry->Add(name, treeClass, priority, formatEtc);
}

// --- The formats of one tree -------------------------------------------------------------------------

TClipboardFormats::TClipboardFormats(TBaseVirtualTree* owner) : FOwner(owner)
{
    // Duplicates are only detected in a sorted list, so dupIgnore needs this setting.
    SetSorted(true);
    SetDuplicates(dupIgnore);
}

bool TClipboardFormats::Renders(const std::string& s) const
{
    uint16_t format = 0;
    const TClassInfo* treeClass = ClipboardFormatRegistry ? ClipboardFormatRegistry->FindFormatByName(s, format) : nullptr;
    // FindFormatByName yields a single entry, so for a name registered for several classes only
    // that entry's class counts.
    return treeClass && FOwner->InheritsFrom(*treeClass);
}

int32_t TClipboardFormats::Add(const std::string& s)
{
    // A refused name raises no error: the caller gets -1 here, and Insert simply leaves the list
    // unchanged.
    return Renders(s) ? TStringList::Add(s) : -1;
}

void TClipboardFormats::Insert(int32_t index, const std::string& s)
{
    if (Renders(s)) TStringList::Insert(index, s);
}

// --- Small routines ----------------------------------------------------------------------------------

TBaseVirtualTree* OwnerTreeOfNode(PVirtualNode node)
{
    VT_ASSERT(node, "Node must not be nil.");
    // The root node is marked by being its own next sibling, and its Parent field holds the tree
    // instead of a node. The mark must be tested before climbing on, or the tree would be read as
    // a node. A chain that ends in null has no tree.
    for (PVirtualNode run = node; run; run = run->Parent)
        if (run->NextSibling == run) return reinterpret_cast<TBaseVirtualTree*>(run->Parent);
    return nullptr;
}

RECT OrderedRect(const RECT& r)
{
    // Swapped edges are put right per axis: left 10, top 5, right 2, bottom 8 becomes 2, 5, 10, 8.
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Works like TClipboardFormatList::QuickSort, with both bounds inclusive. A range with l >= r is
// left alone, so an empty array may be passed as 0 and -1.
void QuickSortCardinals(PVirtualNode* a, int32_t l, int32_t r)
{
    // Comparing pointers to unrelated objects with < has no specified result, so the addresses are
    // compared as integers.
    auto key = [](PVirtualNode node) { return reinterpret_cast<uintptr_t>(node); };
    while (l < r) {
        int32_t i = l, j = r;
        const uintptr_t pivot = key(a[(l + r) / 2]);
        while (i <= j) {
            while (key(a[i]) < pivot) ++i;
            while (key(a[j]) > pivot) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        }
        if (l < j) QuickSortCardinals(a, l, j);
        l = i;
    }
}
