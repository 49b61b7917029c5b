// The string tree: cells show text that the application hands over on demand; text export.
#pragma once

#include "VTBaseTree.h"

#include <cstdint>
#include <functional>
#include <string>

// Which nodes a text rendering takes, in tree order.
enum class TVTTextSource { tsoAll, tsoInitialized, tsoSelected, tsoCutCopySet, tsoVisible };
using enum TVTTextSource;

class TCustomVirtualStringTree : public TBaseVirtualTree {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomVirtualStringTree(TComponent* owner = nullptr);
    ~TCustomVirtualStringTree() override;

    TStringTreeOptions& TreeOptions() { return static_cast<TStringTreeOptions&>(TBaseVirtualTree::TreeOptions()); }
    const std::wstring& DefaultText() const { return FDefaultText; }
    void SetDefaultText(const std::wstring& value);

    TVSTGetTextEvent OnGetText;
    TVTPaintText OnPaintText;
    TVTDrawTextEvent OnDrawText;
    TVSTShortenStringEvent OnShortenString;
    TVTMeasureTextWidthEvent OnMeasureTextWidth;
    TVSTNewTextEvent OnNewText;
    TVSTGetHintEvent OnGetHint;

    // The cell's text, its font as painted and the rectangle of its text.
    void GetTextInfo(PVirtualNode node, TColumnIndex column, TFont& font, RECT& r, std::wstring& text) override;

    // --- Text and painting ---------------------------------------------------------------------------
    // The text of a cell: DefaultText, then what OnGetText makes of it.
    std::wstring GetText(PVirtualNode node, TColumnIndex column);
    void SetText(PVirtualNode node, TColumnIndex column, const std::wstring& text);
    // Character height and width of "..." in the control's font.
    int32_t TextHeight() const { return FTextHeight; }
    int32_t EllipsisWidth() const { return FEllipsisWidth; }
    RECT InvalidateNode(PVirtualNode node) override;
    void ReinitNode(PVirtualNode node, bool recursive) override;
    // The height a cell's text needs when it is wrapped to its column (empty text: the cell's own).
    virtual int32_t ComputeNodeHeight(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                      std::wstring text = {});

    // --- Export ------------------------------------------------------------------------------------------
    // The nodes' texts as a global memory block in a clipboard format; 0 for a format it has not.
    HGLOBAL ContentToClipboard(uint16_t format, TVTTextSource source);
    // UTF-8 HTML of a table.
    std::string ContentToHTML(TVTTextSource source, const std::wstring& caption = {});
    std::string ContentToRTF(TVTTextSource source);
    std::string ContentToText(TVTTextSource source, char separator);
    std::string ContentToText(TVTTextSource source, const std::string& separator);
    std::wstring ContentToUnicode(TVTTextSource source, const std::wstring& separator);

protected:
    virtual void DoGetText(PVirtualNode node, TColumnIndex column, TVSTTextType textType, std::wstring& text);
    virtual void DoNewText(PVirtualNode node, TColumnIndex column, const std::wstring& text);
    virtual void DoPaintText(PVirtualNode node, TCanvas& canvas, TColumnIndex column, TVSTTextType textType);
    // True when the handler shortened the text itself (into result).
    virtual bool DoShortenString(TCanvas& canvas, PVirtualNode node, TColumnIndex column, const std::wstring& s,
                                 int32_t width, std::wstring& result);
    virtual void DoDrawText(TCanvas& canvas, PVirtualNode node, TColumnIndex column, const std::wstring& text,
                            const RECT& cellRect, bool& defaultDraw);
    // The width of a text as painted (multi-line nodes laid out), as OnMeasureTextWidth leaves it.
    virtual int32_t DoMeasureTextWidth(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                       const std::wstring& text);

    // --- Hints ------------------------------------------------------------------------------------------
    friend class TVirtualTreeHintWindow;
    // The control's hint, then OnGetHint.
    void DoGetNodeHint(PVirtualNode node, TColumnIndex column, TVTTooltipLineBreakStyle& lineBreakStyle,
                       std::wstring& hint) override;
    // OnGetHint, else the cell's text.
    void DoGetNodeToolTip(PVirtualNode node, TColumnIndex column, TVTTooltipLineBreakStyle& lineBreakStyle,
                          std::wstring& hint) override;

    // --- Text and painting ---------------------------------------------------------------------------
    TOptionsClass GetOptionsClass() override;
    TColumnIndex GetNextPaintColumn(TVTCellPaintInfo& paintInfo) override;
    bool DoGetCellIsEmpty(PVirtualNode node, TColumnIndex column) override;
    int32_t GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas = nullptr) override;
    void PaintNodeContent(TVTCellPaintInfo& paintInfo) override;
    // 0 when the focused column's text begins with the search text (unless OnIncrementalSearch decides).
    int32_t DoIncrementalSearch(PVirtualNode node, const std::wstring& text) override;
    void MainColumnChanged() override;
    void WndProc(TMessage& message) override;
    // The node's main-column text as a chunk of the tree stream.
    void WriteChunks(TStream& stream, PVirtualNode node) override;
    bool ReadChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType, int32_t chunkSize) override;

    // --- Export ------------------------------------------------------------------------------------------
    using TGetNextNodeProc = std::function<PVirtualNode(PVirtualNode)>;
    // The first node of a source and the step to the next one.
    PVirtualNode GetTextSourceStart(TVTTextSource source, TGetNextNodeProc& getNext);
    virtual void DoBeforeTreeExport(TVTExportType exportType);
    virtual void DoAfterTreeExport(TVTExportType exportType);
    virtual void DoBeforeHeaderExport(TVTExportType exportType);
    virtual void DoAfterHeaderExport(TVTExportType exportType);
    virtual void DoBeforeColumnExport(TVTExportType exportType, TVirtualTreeColumn* column);
    // Once a header column is written, before OnAfterColumnExport.
    virtual void DoColumnExport(TVTExportType exportType, TVirtualTreeColumn* column);
    virtual void DoAfterColumnExport(TVTExportType exportType, TVirtualTreeColumn* column);
    // False when the application leaves the node out.
    virtual bool DoBeforeNodeExport(TVTExportType exportType, PVirtualNode node);
    // Once a node's row is written, before OnAfterNodeExport; the builders leave its answer unused.
    virtual void DoNodeExport(TVTExportType exportType, PVirtualNode node);
    virtual void DoAfterNodeExport(TVTExportType exportType, PVirtualNode node);

    // --- Clipboard and OLE -------------------------------------------------------------------------------
    // Text formats are rendered here, the tree's own by the base.
    HRESULT RenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard) override;
    // 2 x TextMargin plus the width of text in the cell's font.
    virtual int32_t CalculateTextWidth(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                       const std::wstring& text);

    // --- Form descriptions ---------------------------------------------------------------------------
    // DefaultText as "WideDefaultText", and the string options of older form descriptions.
    void DefineProperties(TFiler* filer) override;
    void ReadDefaultText(TReader* reader);
    void WriteDefaultText(TWriter* writer);
    void ReadOldStringOptions(TReader* reader);

    // OnCreateEditor, else the string tree's own editor.
    PVTEditLink DoCreateEditor(PVirtualNode node, TColumnIndex column) override;

private:
    // --- Export ------------------------------------------------------------------------------------------
    // Whether ExportMode lets the node's check state through.
    bool CanExportNode(PVirtualNode node) const;
    int32_t MaxSourceLevel(TVTTextSource source, bool filtered);
    // The layout of ContentToText (S = std::string) and ContentToUnicode (S = std::wstring).
    template <class S>
    S ContentToPlainText(TVTTextSource source, const S& separator);

    // --- Text and painting ---------------------------------------------------------------------------
    void SetTextProperties(TVTCellPaintInfo& paintInfo);
    void DrawNormalText(TVTCellPaintInfo& paintInfo, std::wstring text);
    void DrawStaticText(TVTCellPaintInfo& paintInfo, const std::wstring& text);
    void FontMetricsChanged();
    void ClearWidthCaches();
    int32_t CachedWidth(PVirtualNode node) const;
    void SetCachedWidth(PVirtualNode node, int32_t width);

protected:
    std::wstring FDefaultText = L"Node";

private:
    uint32_t FTextWidthOffset = 0;
    int32_t FTextHeight = 0;
    int32_t FEllipsisWidth = 0;
};

class TVirtualStringTree : public TCustomVirtualStringTree {
    DECLARE_CLASS_INFO()
public:
    explicit TVirtualStringTree(TComponent* owner = nullptr) : TCustomVirtualStringTree(owner) {}
};
