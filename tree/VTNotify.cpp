// Change notification with its delay rules, and the check states of nodes with their propagation
// through tri-state boxes and radio groups.
#include "VirtualTrees.h"

namespace {

// Only these types count towards the state of a tri-state parent; radio buttons and push buttons
// are passed over.
bool IsBox(TCheckType type)
{
    return type == ctTriStateCheckBox || type == ctCheckBox;
}

} // namespace

// --- Change notification ---------------------------------------------------------------------------

void TBaseVirtualTree::NoteChange(bool structure, PVirtualNode node, TChangeReason reason)
{
    if (structure) {
        if (States().Contains(tsStructureChangePending))
            StopTimer(StructureChangeTimer);
        else
            DoStateChange({tsStructureChangePending});
        FLastStructureChangeNode = node;
        // Different changes are reported as one accumulated change.
        if (FLastStructureChangeReason == crIgnore)
            FLastStructureChangeReason = reason;
        else if (reason != crIgnore && reason != FLastStructureChangeReason)
            FLastStructureChangeReason = crAccumulated;
    } else {
        if (States().Contains(tsChangePending))
            StopTimer(ChangeTimer);
        else
            DoStateChange({tsChangePending});
        FLastChangedNode = node;
    }
}

// Follows the rules of StructureChange: held for EndUpdate in a bracket, delayed if there is a
// window, otherwise reported at once.
void TBaseVirtualTree::Change(PVirtualNode node)
{
    NoteChange(false, node, crIgnore);
    if (FUpdateCount > 0) return;
    if (FChangeDelay > 0 && !States().Contains(tsSynchMode) && HandleAllocated())
        StartTimer(ChangeTimer, FChangeDelay);
    else
        DoChange(node);
}

// --- Check states ------------------------------------------------------------------------------------

void TBaseVirtualTree::SetCheckState(PVirtualNode node, TCheckState value)
{
    if (node->CheckState == value || node->States.Contains(vsDisabled)) return;
    if (DoChecking(node, value)) DoCheckClick(node, value);
}

void TBaseVirtualTree::SetCheckType(PVirtualNode node, TCheckType value)
{
    if (node->CheckType == value) return;
    node->CheckType = value;
    // A state of the old type may not suit the new one. The reset calls no handler and does not
    // reach the parent.
    node->CheckState = csUncheckedNormal;
    InvalidateNode(node);
}

void TBaseVirtualTree::DoCheckClick(PVirtualNode node, TCheckState newCheckState)
{
    if (ChangeCheckState(node, newCheckState)) DoChecked(node);
}

// The state a click leads to: a mixed box becomes checked, then unchecked, then checked again. A
// radio button can only be switched on, and a push button comes back to its released state.
TCheckState TBaseVirtualTree::DetermineNextCheckState(TCheckType checkType, TCheckState checkState)
{
    switch (checkType) {
    case ctTriStateCheckBox:
    case ctCheckBox: return checkState == csCheckedNormal ? csUncheckedNormal : csCheckedNormal;
    case ctRadioButton: return csCheckedNormal;
    case ctButton: return csUncheckedNormal;
    case ctNone: break;
    }
    return csMixedNormal;
}

// Takes the new state down to the children, sets it on the node, then takes it up to the parent.
// While vsChecking is set a second call for the same node returns false, and a child changed from
// here does not carry its change back up.
bool TBaseVirtualTree::ChangeCheckState(PVirtualNode node, TCheckState value)
{
    if (node->States.Contains(vsChecking)) return false;
    node->States.Include(vsChecking);
    // Only the outermost call switches the tree state; calls for children and parents just count.
    if (FCheckPropagationCount == 0) DoStateChange({tsCheckPropagation});
    ++FCheckPropagationCount;
    // Runs after an exception too, as a leftover vsChecking would make the node refuse every later
    // change.
    auto finish = [this, node] {
        node->States.Exclude(vsChecking);
        if (--FCheckPropagationCount == 0) DoStateChange({}, {tsCheckPropagation});
    };
    bool result = true;
    try {
        Prepare(node, true);
        const bool tracking = FOptions->AutoOptions().Contains(toAutoTristateTracking);
        if (node->CheckType == ctTriStateCheckBox && tracking &&
            (value == csCheckedNormal || value == csUncheckedNormal) && node->ChildCount > 0) {
            uint32_t unchecked = 0, checked = 0, mixed = 0;
            for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) {
                if (!IsBox(child->CheckType)) continue;
                // A child may refuse or end up mixed, so the state it really has afterwards is
                // counted, not the one asked for.
                SetCheckState(child, value);
                switch (child->CheckState) {
                case csUncheckedNormal: ++unchecked; break;
                case csCheckedNormal: ++checked; break;
                case csMixedNormal: ++mixed; break;
                default: break;
                }
            }
            // Checking a node with three boxes of which one is disabled and unchecked gives 2
            // checked and 1 unchecked, so the node itself becomes mixed.
            if (mixed > 0)
                value = csMixedNormal;
            else if (checked > 0)
                value = unchecked > 0 ? csMixedNormal : csCheckedNormal;
        } else if (node->CheckType == ctRadioButton && value == csCheckedNormal) {
            // Siblings are switched off directly, without their handlers. The node is reset along
            // with them and gets its own state right after.
            for (PVirtualNode sibling = node->Parent->FirstChild; sibling; sibling = sibling->NextSibling)
                if (sibling->CheckType == ctRadioButton) sibling->CheckState = csUncheckedNormal;
            Invalidate();
        }
        node->CheckState = value;
        PVirtualNode parent = node->Parent;
        Prepare(parent, true);
        // A parent that is itself being changed works out its state from its children when they
        // are done, so they leave it alone.
        if (tracking && !parent->States.ContainsAny({vsChecking, vsDisabled}) && IsBox(node->CheckType) &&
            parent != FRoot && parent->CheckType == ctTriStateCheckBox)
            result = PropagateCheckStateUp(node, value);
        InvalidateNode(node);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

// Derives the parent's state from its boxes, taking newCheckState for the node itself. Of four
// boxes, 4 checked give checked, 2 checked give mixed, none gives unchecked, and 3 checked with 1
// mixed give mixed.
bool TBaseVirtualTree::PropagateCheckStateUp(PVirtualNode node, TCheckState newCheckState)
{
    PVirtualNode parent = node->Parent;
    uint32_t boxes = 0, checked = 0;
    bool partial = false;
    for (PVirtualNode child = parent->FirstChild; child; child = child->NextSibling) {
        if (!IsBox(child->CheckType)) continue;
        ++boxes;
        const TCheckState state = child == node ? newCheckState : child->CheckState;
        if (state == csCheckedNormal || state == csCheckedPressed) ++checked;
        if (state == csMixedNormal) partial = true;
    }
    TCheckState parentState = csCheckedNormal;
    if (checked == 0 && !partial)
        parentState = csUncheckedNormal;
    else if (boxes > checked)
        parentState = csMixedNormal;
    // A refusal here makes ChangeCheckState return false, and DoCheckClick then leaves out
    // DoChecked for the node.
    if (!DoChecking(parent, parentState)) return false;
    // Applying the parent's state carries the change on to the grandparent, once per level.
    DoCheckClick(parent, parentState);
    return true;
}

// With a node, its own type and state count and the last three arguments are ignored; they serve
// calls without a node. A result of -1 means there is no picture.
int32_t TBaseVirtualTree::GetCheckImageIndex(PVirtualNode node, TCheckType imgCheckType, TCheckState imgCheckState,
                                             bool imgEnabled)
{
    TCheckType type = imgCheckType;
    TCheckState state = imgCheckState;
    bool enabled = imgEnabled, hot = false;
    if (node) {
        type = node->CheckType;
        state = node->CheckState;
        enabled = !node->States.Contains(vsDisabled) && Enabled();
        hot = node == FCurrentHotNode;
    }
    if (type == ctNone) return -1;
    // Per state: the enabled picture when not hot, when hot, and the disabled one.
    static constexpr int8_t boxes[6][3] = {{9, 10, 12}, {11, 11, 12}, {13, 14, 16},
                                           {15, 15, 16}, {17, 18, 20}, {19, 19, 20}};
    static constexpr int8_t radios[4][3] = {{1, 2, 4}, {3, 3, 4}, {5, 6, 8}, {7, 7, 8}};
    static constexpr int8_t buttons[2][3] = {{21, 22, 24}, {23, 23, 24}};
    // Disabled wins over hot: a disabled node under the mouse still takes the third column.
    const int column = enabled ? (hot ? 1 : 0) : 2;
    const int s = static_cast<int>(state);
    // The state is used as the row number. The radio table has 4 rows and so no place for the
    // mixed states; these take their picture from the boxes.
    const bool mixed = state == csMixedNormal || state == csMixedPressed;
    if (type == ctRadioButton && !mixed) return radios[s][column];
    if (type == ctButton && !mixed) {
        // Push buttons have just a released and a pressed row, so checked and unchecked look
        // alike.
        const bool pressed = state == csUncheckedPressed || state == csCheckedPressed;
        return buttons[pressed ? 1 : 0][column];
    }
    return boxes[s][column];
}

TCustomImageList* TBaseVirtualTree::GetCheckImageList(TCheckImageKind kind)
{
    switch (kind) {
    case ckLightCheck: return CheckImagesLight;
    case ckDarkCheck: return CheckImagesDark;
    case ckLightTick: return TickImagesLight;
    case ckDarkTick: return TickImagesDark;
    case ckFlat: return CheckImagesFlat;
    case ckXP: return CheckImagesXP;
    case ckSystemFlat: return CheckImagesSystemFlat;
    case ckSystemDefault: return CheckImagesSystem;
    case ckCustom: break;
    }
    // A custom kind has no built-in list, so the caller has to cope with null.
    return nullptr;
}
