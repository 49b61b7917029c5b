// The tree's part in OLE drag-and-drop: one reference-counted object that is the drop source of
// the tree's drags and the drop target the tree registers, forwarding to the tree.
#pragma once

#include "VTCom.h"

#include <windows.h>
#include <objidl.h>
#include <oleidl.h>
#include <shobjidl.h>

class TBaseVirtualTree;

// The shell's drag-image service, {4657278A-411B-11D2-839A-00C04FD918D0}.
inline constexpr CLSID CLSID_VTDragDropHelper = {0x4657278a, 0x411b, 0x11d2,
                                                 {0x83, 0x9a, 0x00, 0xc0, 0x4f, 0xd9, 0x18, 0xd0}};

struct IVTDragManager : public IUnknown {
    virtual void ForceDragLeave() = 0;
    // The drag's data object while one is over the tree, else a new one for a drag from it; the
    // caller owns one reference.
    virtual IDataObject* DataObject() = 0;
    virtual TBaseVirtualTree* DragSource() = 0;
    virtual bool DropTargetHelperSupported() = 0;
    virtual bool IsDropTarget() = 0;
};
__CRT_UUID_DECL(IVTDragManager, 0x2a4e7df2, 0x5c3b, 0x4e0b, 0x9c, 0x61, 0x6b, 0x2d, 0x6a, 0x0e, 0x5f, 0x11)

class TVTDragManager : public TVTInterfacedObject<IVTDragManager, IDropSource, IDropTarget> {
public:
    explicit TVTDragManager(TBaseVirtualTree* owner);

    void ForceDragLeave() override;
    IDataObject* DataObject() override;
    TBaseVirtualTree* DragSource() override;
    bool DropTargetHelperSupported() override { return FDropTargetHelper != nullptr; }
    bool IsDropTarget() override { return FIsDropTarget; }

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;

private:
    ~TVTDragManager() override;
    // The shell draws the drag image only while windows are dragged with their contents.
    bool HelperShows() const { return FDropTargetHelper && FFullDragging; }
    void ReleaseDataObject();

    TBaseVirtualTree* FOwner;
    TBaseVirtualTree* FDragSource = nullptr;
    bool FIsDropTarget = false;
    TComPtr<IDataObject> FDataObject;
    TComPtr<IDropTargetHelper> FDropTargetHelper;
    BOOL FFullDragging = FALSE;
};
