// The header of the tree-grid control and its column collection, as far as the node model asks
// them: which column is the main one, which sorts, whether columns are shown and where they lie.
// A header without columns answers every question for the whole row.
#pragma once

#include "VTTypes.h"

#include "Persistent.h"

#include <cstdint>

class TVTHeader;

class TVirtualTreeColumns {
public:
    explicit TVirtualTreeColumns(TVTHeader& header) : FHeader(header) {}
    TVirtualTreeColumns(const TVirtualTreeColumns&) = delete;
    TVirtualTreeColumns& operator=(const TVirtualTreeColumns&) = delete;

    TVTHeader& Header() const { return FHeader; }
    int32_t Count() const { return 0; }
    bool IsValidColumn(TColumnIndex column) const { return column > NoColumn && column < Count(); }
    TVTColumnOptions ColumnOptions(TColumnIndex column) const;
    // Horizontal bounds of a column in tree coordinates (left inclusive, right exclusive).
    void GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const;
    // The first visible column in display order, optionally only one that takes the focus.
    TColumnIndex GetFirstVisibleColumn(bool considerAllowFocus = false) const;
    // The next visible column after a column in display order, or InvalidColumn.
    TColumnIndex GetNextVisibleColumn(TColumnIndex column) const;
    TBiDiMode ColumnBiDiMode(TColumnIndex column) const;
    TAlignment ColumnAlignment(TColumnIndex column) const;
    int32_t TotalWidth() const { return 0; }

private:
    TVTHeader& FHeader;
};

class TVTHeader : public TPersistent {
public:
    explicit TVTHeader(TBaseVirtualTree* owner);
    ~TVTHeader() override;

    TBaseVirtualTree* Treeview() const { return FOwner; }
    TVirtualTreeColumns& Columns() { return FColumns; }
    const TVirtualTreeColumns& Columns() const { return FColumns; }

    TVTHeaderOptions Options() const { return FOptions; }
    void SetOptions(TVTHeaderOptions options) { FOptions = options; }
    int32_t Height() const { return FHeight; }

    // The column that holds the tree lines, buttons and check boxes; NoColumn without columns.
    TColumnIndex MainColumn() const;
    TColumnIndex SortColumn() const { return FSortColumn; }
    void SetSortColumn(TColumnIndex column) { FSortColumn = column; }
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TSortDirection direction) { FSortDirection = direction; }
    // Whether the rows are divided into the header's columns.
    bool UseColumns() const { return FColumns.Count() > 0; }

private:
    TBaseVirtualTree* FOwner;
    TVirtualTreeColumns FColumns;
    TVTHeaderOptions FOptions = DefaultHeaderOptions;
    int32_t FHeight = 19;
    TColumnIndex FMainColumn = 0;
    TColumnIndex FSortColumn = NoColumn;
    TSortDirection FSortDirection = sdAscending;
};
