// The virtual tree-grid control. The tree owns only its node records; everything a node shows is
// asked from event handlers when it is needed, and nodes are created on demand. This is the one
// header users include.
//
// Declarations: VTTypes.h (nodes, states and the small types), VTPaintTypes.h (what the painting
// steps hand on), VTEventTypes.h (the editor interface and the event types), VTBaseTree.h (the
// tree without content), VTStringTree.h (the string tree), VTDrawTree.h (the owner-drawn tree),
// VTHeader.h, VTOptions.h and the headers named below.
//
// Implementation by concern: VTCore.cpp (construction, states, window), VTEvents.cpp (dispatchers),
// VTNodes.cpp (node life cycle), VTLinks.cpp (linking and moving), VTHeights.cpp (heights,
// visibility, position cache), VTToggle.cpp (toggling and its animation, select all), VTExpand.cpp
// (whole subtrees, column repaints, cut/copy marks), VTProperties.cpp (published properties and the
// component's duties), VTHints.cpp with VTHintWindow.h (hints and tool tips), VTHeaderMouse.cpp (the
// header's mouse and messages), VTWorker.cpp (the cache worker thread), VTNavigation.cpp,
// VTSelection.cpp, VTNotify.cpp (change notification and check states), VTStreams.cpp (node
// chunks), VTSort.cpp, VTStringTree.cpp, VTResources.cpp (unit-wide resources); the header in
// VTHeader.h with VTColumn.cpp (one column), VTColumns.cpp (the collection) and VTHeader.cpp;
// VTMeasure.cpp (header rectangle, offsets, widest cell), VTPaintHelpers.cpp (text, blending),
// VTPaint.cpp (the paint cycle), VTPaintNode.cpp (the layers of a cell), VTColors.h (colours),
// VTTheme.h (visual styles), VTEditing.cpp with VTEditLink.h (in-place editing), VTBorder.cpp (the
// frame, scaling, edit actions), VTStringProperties.cpp (the string tree's stored properties),
// VTDragImage.h (the drag image), VTPanning.cpp (wheel panning), VTAccessibility.h (the
// accessibility factory).
#pragma once

#include "VTBaseTree.h"
#include "VTDrawTree.h"
#include "VTStringTree.h"
