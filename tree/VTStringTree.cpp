// The string tree: cells get their texts from OnGetText, starting from DefaultText.
#include "VirtualTrees.h"

const TClassInfo& TCustomVirtualStringTree::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TCustomVirtualStringTree>("TCustomVirtualStringTree", &TBaseVirtualTree::StaticClassInfo());
    return info;
}

const TClassInfo& TVirtualStringTree::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TVirtualStringTree>("TVirtualStringTree", &TCustomVirtualStringTree::StaticClassInfo());
    return info;
}

TCustomVirtualStringTree::TCustomVirtualStringTree(TComponent* owner) : TBaseVirtualTree(owner)
{
    SetOptionsObject(std::make_unique<TStringTreeOptions>(this));
}

TCustomVirtualStringTree::~TCustomVirtualStringTree() = default;

void TCustomVirtualStringTree::SetDefaultText(const std::wstring& value)
{
    if (value == FDefaultText) return;
    FDefaultText = value;
    if (!IsLoading()) Invalidate();
}

void TCustomVirtualStringTree::DoGetText(PVirtualNode node, TColumnIndex column, TVSTTextType textType,
                                         std::wstring& text)
{
    if (OnGetText) OnGetText(this, node, column, textType, text);
}

void TCustomVirtualStringTree::DoNewText(PVirtualNode node, TColumnIndex column, const std::wstring& text)
{
    if (OnNewText) OnNewText(this, node, column, text);
}

void TCustomVirtualStringTree::DoPaintText(PVirtualNode node, TCanvas& canvas, TColumnIndex column,
                                           TVSTTextType textType)
{
    if (OnPaintText) OnPaintText(this, canvas, node, column, textType);
}

bool TCustomVirtualStringTree::DoShortenString(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                               const std::wstring& s, int32_t width, std::wstring& result)
{
    bool done = false;
    if (OnShortenString) OnShortenString(this, canvas, node, column, s, width, result, done);
    return done;
}

void TCustomVirtualStringTree::DoDrawText(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                          const std::wstring& text, const RECT& cellRect, bool& defaultDraw)
{
    if (OnDrawText) OnDrawText(this, canvas, node, column, text, cellRect, defaultDraw);
}

int32_t TCustomVirtualStringTree::DoMeasureTextWidth(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                                     const std::wstring& text, int32_t width)
{
    if (OnMeasureTextWidth) OnMeasureTextWidth(this, canvas, node, column, text, width);
    return width;
}
