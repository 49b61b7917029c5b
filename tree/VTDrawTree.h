// The owner-drawn tree: the application paints every cell's content, measures it and gives its
// margins, and draws the hints of its nodes itself.
#pragma once

#include "VTBaseTree.h"

#include <cstdint>
#include <functional>

using TVTDrawNodeEvent = std::function<void(TBaseVirtualTree* sender, const TVTCellPaintInfo& paintInfo)>;
using TVTGetCellContentMarginEvent =
    std::function<void(TBaseVirtualTree* sender, TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                       TVTCellMarginKind marginKind, POINT& cellMargin)>;
using TVTNodeWidthEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& canvas, PVirtualNode node,
                                             TColumnIndex column, int32_t& nodeWidth)>;
using TVTGetHintSizeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                               RECT& r)>;
using TVTDrawHintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& canvas, PVirtualNode node,
                                            const RECT& r, TColumnIndex column)>;

class TCustomVirtualDrawTree : public TBaseVirtualTree {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomVirtualDrawTree(TComponent* owner = nullptr) : TBaseVirtualTree(owner) {}

    TVTDrawNodeEvent OnPaintNodeContent;
    TVTGetCellContentMarginEvent OnGetContentMargin;
    TVTNodeWidthEvent OnMeasureNodeWidth;
    TVTGetHintSizeEvent OnGetHintSize;
    TVTDrawHintEvent OnPaintHint;

protected:
    void PaintNodeContent(TVTCellPaintInfo& paintInfo) override;
    // (0, 0) unless OnGetContentMargin gives margins; canvas nullptr: the tree's canvas.
    POINT GetCellContentMargin(PVirtualNode node, TColumnIndex column, TVTCellMarginKind kind = cmkTotal,
                               TCanvas* canvas = nullptr) override;
    // 2 x TextMargin unless OnMeasureNodeWidth measures the content; canvas nullptr: the tree's canvas.
    int32_t GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas = nullptr) override;
    // The size of a node's hint as OnGetHintSize leaves r; an empty rectangle shows no hint.
    virtual void DoGetHintSize(PVirtualNode node, TColumnIndex column, RECT& r);
    // The whole hint window of a node, painted by OnPaintHint.
    virtual void DoPaintHint(TCanvas& canvas, PVirtualNode node, const RECT& r, TColumnIndex column);

private:
    // The hint decision asks the size, the hint window paints.
    friend class TBaseVirtualTree;
    friend class TVirtualTreeHintWindow;
};
