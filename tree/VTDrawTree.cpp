// The owner-drawn tree's content, measures and hints, each left to its event.
#include "VirtualTrees.h"

// Passes each request for a cell's painting, margins and width, or a hint's size and painting, to
// the matching event. Events that return a value receive a preset one to change, so an unassigned
// event leaves that default standing.
const TClassInfo& TCustomVirtualDrawTree::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TCustomVirtualDrawTree>("TCustomVirtualDrawTree", &TBaseVirtualTree::StaticClassInfo());
    return info;
}

void TCustomVirtualDrawTree::PaintNodeContent(TVTCellPaintInfo& paintInfo)
{
    if (OnPaintNodeContent) OnPaintNodeContent(this, paintInfo);
}

POINT TCustomVirtualDrawTree::GetCellContentMargin(PVirtualNode node, TColumnIndex column, TVTCellMarginKind kind,
                                                   TCanvas* canvas)
{
    POINT margin{0, 0};
    if (OnGetContentMargin) OnGetContentMargin(this, canvas ? *canvas : Canvas(), node, column, kind, margin);
    return margin;
}

int32_t TCustomVirtualDrawTree::GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas)
{
    // The handler starts from this width and may add to it or replace it; a TextMargin of 4 gives
    // 8.
    int32_t width = 2 * TextMargin();
    if (OnMeasureNodeWidth) OnMeasureNodeWidth(this, canvas ? *canvas : Canvas(), node, column, width);
    return width;
}

void TCustomVirtualDrawTree::DoGetHintSize(PVirtualNode node, TColumnIndex column, RECT& r)
{
    // Without a handler r stays as the caller set it.
    if (OnGetHintSize) OnGetHintSize(this, node, column, r);
}

void TCustomVirtualDrawTree::DoPaintHint(TCanvas& canvas, PVirtualNode node, const RECT& r, TColumnIndex column)
{
    if (OnPaintHint) OnPaintHint(this, canvas, node, r, column);
}
