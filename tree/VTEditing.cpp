// The tree's side of in-place editing: whether a cell may be edited, starting the editor and
// keeping it on its cell.
#include "VirtualTrees.h"

#include "VTEditLink.h"

#include "Forms.h"

// Turns an edit request into a running edit link. EditNode focuses the node, asks CanEdit and
// records FEditColumn; StartEditing then creates the link, prepares it, places it and begins, in
// that order. tsEditing marks the running edit and FEditLink holds the link, and a refusal by the
// link clears both, so EditNode reports success by reading the state back.
bool TBaseVirtualTree::EditNode(PVirtualNode node, TColumnIndex column)
{
    VT_ASSERT(node, "Node must not be nil.");
    VT_ASSERT(column > InvalidColumn && column < FHeader->Columns().Count(),
              "Column must be a valid column index (-1 if no header is shown).");
    if (States().Contains(tsEditing)) return true;
    if (FOptions->MiscOptions().Contains(toReadOnly)) return false;
    SetFocusedNode(node);
    // The focus change can be refused, so the result is checked rather than assumed.
    if (FFocusedNode != node || !CanEdit(node, column)) return false;
    FEditColumn = column;
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    StartEditing();
    return States().Contains(tsEditing);
}

bool TBaseVirtualTree::CanEdit(PVirtualNode node, TColumnIndex column)
{
    const TVTMiscOptions misc = FOptions->MiscOptions();
    return DoEditing(node, column, misc.Contains(toEditable) && Enabled() && !misc.Contains(toReadOnly));
}

void TBaseVirtualTree::StartEditing()
{
    Application->CancelHint();
    StopTimer(ScrollTimer);
    StopTimer(EditTimer);
    DoStateChange({}, {tsEditPending});
    if (!FFocusedNode || FFocusedNode->States.Contains(vsDisabled) ||
        FOptions->MiscOptions().Contains(toReadOnly) || FEditLink)
        return;
    FEditLink = DoCreateEditor(FFocusedNode, FEditColumn);
    if (!FEditLink) return;
    // tsEditing goes in before PrepareEdit because UpdateEditBounds returns at once without it.
    DoStateChange({tsEditing}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsDrawSelecting,
                                tsMouseCheckPending, tsOLEDragging, tsOLEDragPending, tsScrolling, tsScrollPending});
    ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Contains(toCenterScrollIntoView),
                   !FOptions->AutoOptions().Contains(toDisableAutoscrollOnEdit));
    if (FEditLink->PrepareEdit(this, FFocusedNode, FEditColumn)) {
        UpdateEditBounds();
        InvalidateNode(FFocusedNode);
        if (!FEditLink->BeginEdit()) DoStateChange({}, {tsEditing});
    } else {
        DoStateChange({}, {tsEditing});
    }
    // A link left behind here would make the FEditLink test above turn down every later edit.
    if (!States().Contains(tsEditing)) FEditLink.reset();
}

void TBaseVirtualTree::UpdateEditBounds()
{
    if (!States().Contains(tsEditing) || !FEditLink) return;
    RECT r = GetDisplayRect(FFocusedNode, FEditColumn, true, !FFocusedNode->States.Contains(vsMultiline), false);
    if (FOptions->MiscOptions().Contains(toGridExtensions)) {
        // In grid mode the editor spans from the text to the far edge of the cell.
        TBiDiMode bidiMode = bdLeftToRight;
        int32_t left = 0, right = 0;
        FHeader->Columns().GetColumnBounds(FEditColumn, left, right);
        if (EditAlignment(*this, FEditColumn, bidiMode) == taLeftJustify)
            r.right = right;
        else
            r.left = left;
    }
    // The bottom grid line stays visible: a cell from 0 to 20 gets an editor from 0 to 19.
    if (FOptions->PaintOptions().Contains(toShowHorzGridLines)) --r.bottom;
    FEditLink->SetBounds(r);
}

PVTEditLink TCustomVirtualStringTree::DoCreateEditor(PVirtualNode node, TColumnIndex column)
{
    PVTEditLink link = TBaseVirtualTree::DoCreateEditor(node, column);
    // The base returns null only when no OnCreateEditor handler is assigned, so a handler's link
    // takes precedence.
    if (!link) link = std::make_shared<TStringEditLink>();
    return link;
}
