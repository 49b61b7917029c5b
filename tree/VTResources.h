// What all trees of the process share: platform flags, OLE, the clipboard formats and the registry
// of which tree class renders which format, the check-box and utility image lists, the control's
// exception and a few small routines.
#pragma once

#include "VTTypes.h"

#include "ImgList.h"
#include "Persistent.h"
#include "StringList.h"
#include "SysUtils.h"
#include "Threads.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

DECLARE_EXCEPTION(EVirtualTreeError, Exception);

// Raises EVirtualTreeError with the message (made ANSI) and the help context.
[[noreturn]] void RaiseTreeError(const std::wstring& message, int32_t helpContext);

// The control's data-error messages (help contexts 2000 .. 2008).
extern const wchar_t* const SEditLinkIsNil;
extern const wchar_t* const SWrongMoveError;
extern const wchar_t* const SWrongStreamFormat;
extern const wchar_t* const SWrongStreamVersion;
extern const wchar_t* const SStreamTooSmall;
extern const wchar_t* const SCorruptStream1;
extern const wchar_t* const SCorruptStream2;
extern const wchar_t* const SClipboardFailed;
extern const wchar_t* const SCannotSetUserData;
extern const wchar_t* const SNestedTooDeeply;

// Assertion that holds in every build, with the control's fixed English messages.
#define VT_ASSERT(cond, message) RTL_ASSERT(cond, message)

class TClipboardFormats;

// A predefined clipboard format and its name.
struct TClipboardFormatEntry {
    uint16_t ID;
    const char* Description;
};
extern const TClipboardFormatEntry StandardClipboardFormatTable[16];

// One registered format: which tree classes render it, and how much they prefer it.
struct TClipboardFormatListEntry {
    std::string Description;
    const TClassInfo* TreeClass;
    uint32_t Priority;
    FORMATETC FormatEtc;
};

// The registry of formats, kept sorted by ascending priority.
class TClipboardFormatList {
public:
    TClipboardFormatList() = default;
    TClipboardFormatList(const TClipboardFormatList&) = delete;
    TClipboardFormatList& operator=(const TClipboardFormatList&) = delete;
    ~TClipboardFormatList() { Clear(); }

    void Add(const std::string& description, const TClassInfo& treeClass, uint32_t priority, const FORMATETC& formatEtc);
    void Clear();
    void Sort();
    int32_t Count() const { return static_cast<int32_t>(FList.size()); }
    const TClipboardFormatListEntry& Entry(int32_t index) const { return *FList.at(static_cast<size_t>(index)); }
    // The formats a tree class renders, in order of preference; with allowedFormats only those
    // whose names it lists.
    void ListFormatsForClass(const TClassInfo& treeClass, TFormatEtcArray& formats,
                             const TClipboardFormats* allowedFormats = nullptr) const;
    // The tree class registered for a name (case of a-z ignored), or nullptr; format gets its number.
    const TClassInfo* FindFormatByName(const std::string& description, uint16_t& format) const;

private:
    void QuickSort(int32_t l, int32_t r);

    std::vector<std::unique_ptr<TClipboardFormatListEntry>> FList;
};

// The names of the formats one tree may render: only names registered for its class or an
// ancestor class are taken.
class TClipboardFormats : public TStringList {
public:
    explicit TClipboardFormats(TBaseVirtualTree* owner);

    TBaseVirtualTree* Owner() const { return FOwner; }
    int32_t Add(const std::string& s) override;
    void Insert(int32_t index, const std::string& s) override;

private:
    bool Renders(const std::string& s) const;

    TBaseVirtualTree* FOwner;
};

// --- Unit-wide state --------------------------------------------------------------------------------------

extern bool GlobalsInitialized;
extern bool ProcessorHasMMX;
extern bool IsNTPlatform;
extern bool IsVistaOrLater;
extern bool OleNeedsUninitialize;

extern uint16_t CF_VIRTUALTREEDATA;
extern uint16_t CF_VIRTUALTREEREFERENCE;
extern uint16_t CF_HTMLFORMAT;
extern uint16_t CF_RICHTEXT;
extern uint16_t CF_RICHTEXTNOOBJECTS;
extern uint16_t CF_CSVTEXT;

extern TImageList* CheckImagesLight;
extern TImageList* CheckImagesDark;
extern TImageList* TickImagesLight;
extern TImageList* TickImagesDark;
extern TImageList* CheckImagesFlat;
extern TImageList* CheckImagesXP;
extern TImageList* UtilityImageList;
extern TImageList* CheckImagesSystem;
extern TImageList* CheckImagesSystemFlat;

extern TClipboardFormatList* ClipboardFormatRegistry;
extern TCriticalSection* ImageLoadLock;
extern FORMATETC DefaultFormatEtc;

// Cursors the header shows over column dividers and the height splitter.
constexpr TCursor crTreeHeaderSplit = 63;
constexpr TCursor crTreeVertSplit = 62;

// Set up by the first tree, torn down when the program ends.
void InitializeTreeGlobals();
void FinalizeTreeGlobals();

// Fills an image list from a bitmap strip of the program's resources, cut into squares of the
// strip's height; with mapColors white, silver, grey and black become system colours.
void LoadImageStrip(TCustomImageList& list, const char* name, bool mapColors);
// The same when the list is first used: a list nobody draws costs no start-up time.
void LoadImageStripOnFirstUse(TCustomImageList& list, const char* name, bool mapColors);
// A new image list of the system's own radio buttons and check boxes in every state (flat or
// three-dimensional), with four pictures of the control's strips at its end; drawn when first used.
TImageList* CreateSystemCheckImages(bool flat);

uint16_t RegisterTreeClipboardFormat(const std::string& description, const TClassInfo& treeClass, uint32_t priority,
                                     DWORD tymed = TYMED_HGLOBAL, DVTARGETDEVICE* ptd = nullptr,
                                     DWORD dwAspect = DVASPECT_CONTENT, LONG lindex = -1);
void RegisterTreeClipboardFormat(uint16_t format, const TClassInfo& treeClass, uint32_t priority);

// The tree that holds a node; nullptr for a node linked to no tree.
TBaseVirtualTree* OwnerTreeOfNode(PVirtualNode node);
RECT OrderedRect(const RECT& r);
// Sorts a[l..r] ascending by address, compared as unsigned numbers of pointer width.
void QuickSortCardinals(PVirtualNode* a, int32_t l, int32_t r);
