#include "VTHeader.h"

TVTColumnOptions TVirtualTreeColumns::ColumnOptions(TColumnIndex column) const
{
    (void)column;
    return {};
}

void TVirtualTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const
{
    (void)column;
    left = 0;
    right = 0;
}

TColumnIndex TVirtualTreeColumns::GetFirstVisibleColumn(bool considerAllowFocus) const
{
    (void)considerAllowFocus;
    return InvalidColumn;
}

TColumnIndex TVirtualTreeColumns::GetNextVisibleColumn(TColumnIndex column) const
{
    (void)column;
    return InvalidColumn;
}

TBiDiMode TVirtualTreeColumns::ColumnBiDiMode(TColumnIndex column) const
{
    (void)column;
    return bdLeftToRight;
}

TAlignment TVirtualTreeColumns::ColumnAlignment(TColumnIndex column) const
{
    (void)column;
    return taLeftJustify;
}

TVTHeader::TVTHeader(TBaseVirtualTree* owner) : FOwner(owner), FColumns(*this) {}

TVTHeader::~TVTHeader() = default;

TColumnIndex TVTHeader::MainColumn() const
{
    return FColumns.Count() > 0 ? FMainColumn : NoColumn;
}
