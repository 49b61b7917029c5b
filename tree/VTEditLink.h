// The string tree's standard in-place editor: an edit control laid over a cell, and the link that
// binds it to the tree. The tree holds the link; the control holds it too until it is detached,
// and the link's end releases the control after the message under way.
#pragma once

#include "VirtualTrees.h"

#include "StdCtrls.h"

#include <memory>

class TStringEditLink;

// The edit control's own message: its size follows the typed text.
constexpr UINT CM_AUTOADJUST = CM_BASE + 2005;

// The alignment of a cell's text as an editor sees it (mirrored for right-to-left reading) and
// the cell's reading order in bidiMode: the column's, or the tree's without one.
TAlignment EditAlignment(const TBaseVirtualTree& tree, TColumnIndex column, TBiDiMode& bidiMode);

class TVTEdit : public TCustomEdit {
public:
    explicit TVTEdit(TStringEditLink* link);
    ~TVTEdit() override;

    // A single-line editor grows and shrinks with its text, within the client area.
    virtual void AutoAdjustSize();
    // Frees the control once the current message is done.
    virtual void Release();

    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;

private:
    friend class TStringEditLink;
    bool MultilineNode() const;
    void KeyDown(TMessage& message);
    void Exit();
    void Destroying();
    // Detaches the control from its link; the link may go with the returned reference.
    PVTEditLink Detach();

    PVTEditLink FRefLink;
    TStringEditLink* FLink = nullptr;
    // The link that made this control, until one of the two goes; never cleared on detaching.
    TStringEditLink* FCreator = nullptr;
};

class TStringEditLink : public IVTEditLink, public std::enable_shared_from_this<TStringEditLink> {
public:
    TStringEditLink();
    ~TStringEditLink() override;

    bool BeginEdit() override;
    bool CancelEdit() override;
    bool EndEdit() override;
    RECT GetBounds() override;
    bool PrepareEdit(TBaseVirtualTree* tree, PVirtualNode node, TColumnIndex column) override;
    void ProcessMessage(TMessage& message) override;
    void SetBounds(RECT r) override;

    // The edit control; nullptr once the tree's window took it down.
    TVTEdit* Edit() const { return FEdit; }

private:
    friend class TVTEdit;

    TVTEdit* FEdit = nullptr;
    TCustomVirtualStringTree* FTree = nullptr;
    PVirtualNode FNode = nullptr;
    TColumnIndex FColumn = NoColumn;
    TAlignment FAlignment = taLeftJustify;
    RECT FTextBounds{};
    // Ending or cancelled: every further request is a no-op, so the edit ends once.
    bool FStopping = false;
};
