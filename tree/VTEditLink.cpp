// The string tree's in-place editor: the edit control and its link.
#include "VTEditLink.h"

#include "Forms.h"
#include "SysUtils.h"

#include <algorithm>

namespace {

// The narrowest an editor gets, so that a short text still leaves room to type.
constexpr int32_t MinEditWidth = 30;

} // namespace

TAlignment EditAlignment(const TBaseVirtualTree& tree, TColumnIndex column, TBiDiMode& bidiMode)
{
    const TVirtualTreeColumns& columns = tree.Header().Columns();
    bidiMode = column > NoColumn ? columns.ColumnBiDiMode(column) : tree.BiDiMode();
    TAlignment alignment = column > NoColumn ? columns.ColumnAlignment(column) : tree.Alignment();
    if (bidiMode != bdLeftToRight) ChangeBiDiModeAlignment(alignment);
    return alignment;
}

// --- The edit control ---------------------------------------------------------------------------------------

TVTEdit::TVTEdit(TStringEditLink* link) : TCustomEdit(nullptr), FLink(link), FCreator(link)
{
    SetShowHint(false);
    SetParentShowHint(false);
}

TVTEdit::~TVTEdit()
{
    if (FCreator) FCreator->FEdit = nullptr;
}

bool TVTEdit::MultilineNode() const
{
    return FLink && FLink->FNode && FLink->FNode->States.Contains(vsMultiline);
}

void TVTEdit::Release()
{
    if (HandleAllocated())
        PostMessageA(Handle(), CM_RELEASE, 0, 0);
    else
        delete this;   // no window to post to: nothing else would ever free it
}

PVTEditLink TVTEdit::Detach()
{
    FLink = nullptr;
    return std::move(FRefLink);
}

void TVTEdit::CreateParams(TCreateParams& params)
{
    TCustomEdit::CreateParams(params);
    // Cell texts are UTF-16: the editor keeps every character of them.
    params.Unicode = true;
    // Always multi-line: only such an edit takes a formatting rectangle.
    params.Style |= ES_MULTILINE;
    if (MultilineNode()) {
        params.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL | WS_HSCROLL);
        params.Style |= WS_VSCROLL | ES_AUTOVSCROLL;
    }
    if (FLink && FLink->FTree && FLink->FTree->States().Contains(tsUseThemes)) {
        params.Style &= ~static_cast<DWORD>(WS_BORDER);
        params.ExStyle |= WS_EX_CLIENTEDGE;
    } else {
        params.Style |= WS_BORDER;
        params.ExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    }
}

void TVTEdit::AutoAdjustSize()
{
    if (!FLink || !FLink->FTree || MultilineNode()) return;
    TCustomVirtualStringTree& tree = *FLink->FTree;
    SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
    const std::wstring text = WideText();
    HDC dc = GetDC(Handle());
    const HGDIOBJ oldFont = SelectObject(dc, Font().Handle());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(Handle(), dc);
    const int32_t cx = size.cx + 2 * tree.TextMargin();
    // A shrinking editor uncovers part of the cell.
    if (Width() > cx) tree.InvalidateNode(FLink->FNode);
    if (FLink->FAlignment == taRightJustify)
        FLink->SetBounds(RECT{Left() + Width() - cx, Top(), Left() + Width(), Top() + Height()});
    else
        FLink->SetBounds(RECT{Left(), Top(), Left() + cx, Top() + Height()});
    SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
}

void TVTEdit::KeyDown(TMessage& m)
{
    TCustomVirtualStringTree* tree = FLink ? FLink->FTree : nullptr;
    switch (m.WParam) {
    case VK_RETURN:
        if (tree && (!MultilineNode() || GetKeyState(VK_CONTROL) < 0)) {
            tree->InvalidateNode(FLink->FNode);
            tree->DoEndEdit();
            tree->SetFocus();
            return;
        }
        break;
    case VK_ESCAPE:
        if (tree) {
            tree->DoCancelEdit();
            tree->SetFocus();
            return;
        }
        break;
    case VK_UP:
    case VK_DOWN:
        // In one line the arrows move the caret rather than leave the cell.
        if (!MultilineNode()) m.WParam = m.WParam == VK_UP ? VK_LEFT : VK_RIGHT;
        break;
    default: break;
    }
    TCustomEdit::WndProc(m);
}

void TVTEdit::Exit()
{
    if (!FLink || FLink->FStopping) return;
    TCustomVirtualStringTree& tree = *FLink->FTree;
    if (tree.TreeOptions().StringOptions().Contains(toAutoAcceptEditChange))
        tree.DoEndEdit();
    else
        tree.DoCancelEdit();
}

void TVTEdit::Destroying()
{
    if (!FLink || FLink->FStopping) return;
    TCustomVirtualStringTree& tree = *FLink->FTree;
    if (tree.TreeOptions().StringOptions().Contains(toAutoAcceptEditChange) && Modified())
        tree.SetText(FLink->FNode, FLink->FColumn, WideText());
}

void TVTEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_KEYDOWN:
        KeyDown(m);
        return;
    case WM_CHAR:
        if (m.WParam == VK_TAB || m.WParam == VK_ESCAPE) return;
        break;
    case WM_GETDLGCODE:
        TCustomEdit::WndProc(m);
        m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
        return;
    case CN_COMMAND:
        if (HIWORD(m.WParam) == EN_UPDATE && FLink && FLink->FTree &&
            !FLink->FTree->TreeOptions().MiscOptions().Contains(toGridExtensions))
            AutoAdjustSize();
        break;
    case CM_AUTOADJUST:
        AutoAdjustSize();
        return;
    case CM_EXIT:
        Exit();
        break;
    case WM_DESTROY: {
        // Before the link binds to a cell this is only its own re-creation of the window.
        if (!FRefLink) break;
        Destroying();
        // The link may go with this reference; it must outlive the rest of the handling.
        const PVTEditLink link = Detach();
        TCustomEdit::WndProc(m);
        return;
    }
    case CM_RELEASE:
        delete this;
        return;
    default: break;
    }
    TCustomEdit::WndProc(m);
}

// --- The link -------------------------------------------------------------------------------------------------

TStringEditLink::TStringEditLink() : FEdit(new TVTEdit(this))
{
    FEdit->SetVisible(false);
    FEdit->SetBorderStyle(bsSingle);
}

TStringEditLink::~TStringEditLink()
{
    if (!FEdit) return;
    FEdit->FCreator = nullptr;
    FEdit->Release();
}

bool TStringEditLink::PrepareEdit(TBaseVirtualTree* tree, PVirtualNode node, TColumnIndex column)
{
    auto* stringTree = dynamic_cast<TCustomVirtualStringTree*>(tree);
    if (!stringTree || !FEdit) return false;
    FTree = stringTree;
    FNode = node;
    FColumn = column;
    std::wstring text;
    FTree->GetTextInfo(node, column, FEdit->Font(), FTextBounds, text);
    FEdit->Font().SetColor(clWindowText);
    FEdit->SetParent(FTree);
    // A new window, so that its styles follow the node.
    FEdit->RecreateWnd();
    FEdit->HandleNeeded();
    FEdit->SetWideText(text);
    TBiDiMode bidiMode = bdLeftToRight;
    FAlignment = EditAlignment(*FTree, column, bidiMode);
    FEdit->SetBiDiMode(bidiMode);
    // The control keeps its link alive from now on, until it is detached.
    FEdit->FRefLink = weak_from_this().lock();
    FEdit->FLink = this;
    return true;
}

bool TStringEditLink::BeginEdit()
{
    if (FStopping || !FEdit) return false;
    FEdit->Show();
    FEdit->SelectAll();
    FEdit->SetFocus();
    return true;
}

bool TStringEditLink::CancelEdit()
{
    if (FStopping) return false;
    FStopping = true;
    // Held until the end: detaching may drop the last other reference to this link.
    PVTEditLink self;
    if (FEdit) FEdit->Hide();
    FTree->CancelEditNode();
    if (FEdit) self = FEdit->Detach();
    return true;
}

bool TStringEditLink::EndEdit()
{
    if (FStopping) return false;
    FStopping = true;
    PVTEditLink self;
    try {
        if (FEdit && FEdit->Modified()) FTree->SetText(FNode, FColumn, FEdit->WideText());
        if (FEdit) {
            FEdit->Hide();
            self = FEdit->Detach();
        }
    } catch (...) {
        FStopping = false;
        throw;
    }
    return true;
}

RECT TStringEditLink::GetBounds() { return FEdit ? FEdit->BoundsRect() : RECT{}; }

void TStringEditLink::ProcessMessage(TMessage& message)
{
    if (FEdit) FEdit->WndProc(message);
}

void TStringEditLink::SetBounds(RECT r)
{
    if (FStopping || !FEdit) return;
    r.left = std::max<LONG>(r.left, 0);
    if (r.right - r.left < MinEditWidth) {
        if (FAlignment == taRightJustify)
            r.left = r.right - MinEditWidth;
        else
            r.right = r.left + MinEditWidth;
    }
    r.right = std::min<LONG>(r.right, FTree->ClientWidth());
    FEdit->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The formatting rectangle puts the edit's text on the cell's text line.
    RECT format = FEdit->ClientRect();
    const int32_t d = FTree->States().Contains(tsUseThemes) ? 3 : 2;
    InflateRect(&format, d - FTree->TextMargin(), d);
    if (!FNode->States.Contains(vsMultiline)) OffsetRect(&format, 0, FTextBounds.top - FEdit->Top());
    SendMessageA(FEdit->Handle(), EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&format));
}
