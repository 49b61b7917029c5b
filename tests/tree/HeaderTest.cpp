// Columns, the column collection and the header: properties and their setters, display order,
// hit tests, sizing rules and the header's stream part.
#include "TreeTestSupport.h"

#include "Filer.h"

#include <cstring>

namespace {

TVirtualTreeColumns& Columns(TBaseVirtualTree& tree) { return tree.Header().Columns(); }

// Adds columns of the given widths.
void AddColumns(TBaseVirtualTree& tree, std::initializer_list<int32_t> widths)
{
    for (int32_t width : widths) Columns(tree).Add()->SetWidth(width);
}

// Indexed by position, giving the column shown there: {2, 0, 1} means column 2 stands leftmost.
std::vector<TColumnIndex> Order(TBaseVirtualTree& tree) { return Columns(tree).PositionToIndex(); }

// Copies the whole content from the start, whatever the stream's current position, and leaves that
// position as it is.
std::vector<uint8_t> Bytes(TMemoryStream& stream)
{
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
}

// Overwrites four bytes in place without changing the stream's size or position. The caller has to
// keep offset + 4 within the size; memcpy is used because the offset need not be aligned for an
// int32_t.
void Patch(TMemoryStream& stream, int64_t offset, int32_t value)
{
    std::memcpy(static_cast<uint8_t*>(stream.Memory()) + offset, &value, sizeof(value));
}

// --- Columns ------------------------------------------------------------------------------------------

TEST(ColumnTest, NewColumnTakesTheNextPositionAndTheCurrentDefaultWidth)
{
    TTestTree tree;
    AddColumns(tree, {30, 40});
    // Changing the default affects only columns added later: the first two keep 30 and 40, so the
    // new one starts at 70 and the total is 140.
    Columns(tree).SetDefaultWidth(70);
    TVirtualTreeColumn* column = Columns(tree).Add();
    EXPECT_EQ(column->Position(), 2u);
    EXPECT_EQ(column->Width(), 70);
    EXPECT_EQ(column->Left(), 70);
    EXPECT_EQ(column->Options(), DefaultColumnOptions);
    EXPECT_EQ(tree.Header().MainColumn(), 0);
    EXPECT_EQ(Columns(tree).TotalWidth(), 140);
}

// The steps depend on each other. A new minimum of 80 pushes the width of 60 up and leaves 60 as
// the last width. A maximum of 20 then ends at 80. Only after the minimum is back at 0 can the
// maximum of 50 take hold and pull the width down.
TEST(ColumnTest, WidthStaysWithinItsLimits)
{
    TTestTree tree;
    TVirtualTreeColumn* column = Columns(tree).Add();
    column->SetWidth(3);
    EXPECT_EQ(column->Width(), 10);
    column->SetWidth(60);
    column->SetMinWidth(80);
    EXPECT_EQ(column->Width(), 80);
    EXPECT_EQ(column->LastWidth(), 60);
    column->SetMaxWidth(20);
    EXPECT_EQ(column->MaxWidth(), 80) << "the maximum never drops below the minimum";
    column->SetMinWidth(-5);
    EXPECT_EQ(column->MinWidth(), 0);
    column->SetMaxWidth(50);
    EXPECT_EQ(column->Width(), 50);
    column->SetMargin(-1);
    EXPECT_EQ(column->Margin(), 4);
}

TEST(ColumnTest, AutoSizeColumnKeepsItsWidthWhenWritten)
{
    TTestTree tree;
    tree.SetBounds(0, 0, 300, 100);
    // The tree is 300 wide and column 0 takes 100, which leaves 200 for the auto-size column. When
    // column 0 grows to 150, the remainder is 150. A width written to the auto-size column itself
    // has no effect, not even on its last width.
    AddColumns(tree, {100, 50});
    tree.Header().SetAutoSizeIndex(1);
    tree.Header().SetOptions(tree.Header().Options() + TVTHeaderOptions{hoAutoResize});
    TVirtualTreeColumn* autoColumn = Columns(tree)[1];
    EXPECT_EQ(autoColumn->Width(), 200) << "the free width of the tree";
    autoColumn->SetWidth(120);
    EXPECT_EQ(autoColumn->Width(), 200);
    EXPECT_EQ(autoColumn->LastWidth(), 200);
    Columns(tree)[0]->SetWidth(150);
    EXPECT_EQ(autoColumn->Width(), 150) << "the other column's change adjusts the auto-size column";
}

TEST(ColumnTest, MovedColumnTakesTheFixedStateOfItsNeighbour)
{
    TTestTree tree;
    AddColumns(tree, {10, 20, 30});
    Columns(tree)[0]->SetOptions(Columns(tree)[0]->Options() + TVTColumnOptions{coFixed});
    // Column 2 moves in front of the fixed column 0 and becomes fixed like it. Otherwise a
    // scrolling column would stand to the left of a fixed one.
    Columns(tree)[2]->SetPosition(0);
    EXPECT_EQ(Order(tree), (std::vector<TColumnIndex>{2, 0, 1}));
    EXPECT_TRUE(Columns(tree)[2]->Options().Contains(coFixed)) << "the column now at position 1 is fixed";
    // The order becomes 2, 1, 0. The new left neighbour is column 1, which is not fixed, so column
    // 0 loses the flag.
    Columns(tree)[0]->SetPosition(2);
    EXPECT_FALSE(Columns(tree)[0]->Options().Contains(coFixed)) << "a fixed column takes its left neighbour's state";
    EXPECT_EQ(Columns(tree)[1]->Position(), 1u);
    Columns(tree)[1]->SetPosition(99);
    EXPECT_EQ(Columns(tree)[1]->Position(), 2u) << "a position past the end means the last one";
}

TEST(ColumnTest, FreeingColumnsKeepsTheMainColumnOnAColumn)
{
    TTestTree tree;
    AddColumns(tree, {10, 20, 30, 40});
    tree.Header().SetMainColumn(2);
    tree.Header().SetSortColumn(3);
    // Deleting a column takes it out of the collection and moves the later indices down by one.
    // Main column 2 becomes 1 and sort column 3 becomes 2, so both still mean the same columns.
    delete Columns(tree)[0];
    EXPECT_EQ(tree.Header().MainColumn(), 1) << "still the column that was captioned third";
    EXPECT_EQ(tree.Header().SortColumn(), 2);
    tree.Header().SetMainColumn(0);
    delete Columns(tree)[0];
    EXPECT_EQ(tree.Header().MainColumn(), 0) << "the first remaining column takes over";
    // Removes the higher index first, because deleting column 0 would turn column 1 into column 0.
    // With the collection empty, both indices have to end at NoColumn.
    delete Columns(tree)[1];
    delete Columns(tree)[0];
    EXPECT_EQ(Columns(tree).Count(), 0);
    EXPECT_EQ(tree.Header().MainColumn(), NoColumn);
    EXPECT_EQ(tree.Header().SortColumn(), NoColumn);
}

// Until it is set, the caption's alignment follows that of the column and is not stored in a form
// stream. Setting it turns on coUseCaptionAlignment, and from then on the property counts as
// stored.
TEST(ColumnTest, CaptionAlignmentIsItsOwnOnlyWhenSet)
{
    TTestTree tree;
    TVirtualTreeColumn* column = Columns(tree).Add();
    column->SetAlignment(taRightJustify);
    EXPECT_EQ(column->CaptionAlignment(), taRightJustify);
    const TPropInfo* prop = GetPropInfo(*column, "CaptionAlignment");
    ASSERT_NE(prop, nullptr);
    EXPECT_FALSE(prop->IsStored(*column));
    column->SetCaptionAlignment(taCenter);
    EXPECT_EQ(column->CaptionAlignment(), taCenter);
    EXPECT_TRUE(column->Options().Contains(coUseCaptionAlignment));
    EXPECT_TRUE(prop->IsStored(*column));
}

// An empty text gives an empty name. The number is used for column 3, whose caption consists of
// two Greek letters and is not returned as narrow text.
TEST(ColumnTest, DisplayNameIsTheTextOrTheColumnNumber)
{
    TTestTree tree;
    AddColumns(tree, {10, 10, 10, 10});
    Columns(tree)[1]->SetText(L"Address");
    Columns(tree)[3]->SetText(L"\x0391\x03B2");
    EXPECT_EQ(Columns(tree)[1]->GetDisplayName(), "Address");
    EXPECT_EQ(Columns(tree)[2]->GetDisplayName(), "");
    EXPECT_EQ(Columns(tree)[3]->GetDisplayName(), "Column 3");
}

TEST(ColumnTest, StreamRecordHoldsTheCaptionAlignmentOnlyWhenUsed)
{
    TTestTree tree;
    TVirtualTreeColumn* column = Columns(tree).Add();
    column->SetText(L"ab");
    column->SetHint(L"xyz");
    TMemoryStream plain;
    column->SaveToStream(plain);
    // Fifteen numbers of four bytes, then two bytes for each character of the text and the hint:
    // 60 + 4 + 6 = 70. The caption alignment adds a sixteenth number, which makes 74, so a reader
    // has to know from the options whether it is there.
    EXPECT_EQ(plain.Size(), 4 * 15 + 2 * 2 + 3 * 2);
    column->SetCaptionAlignment(taCenter);
    TMemoryStream aligned;
    column->SaveToStream(aligned);
    EXPECT_EQ(aligned.Size(), 4 * 16 + 2 * 2 + 3 * 2);
}

TEST(ColumnTest, FormStreamCarriesWideCaptions)
{
    TTestTree tree;
    TVirtualTreeColumn* column = Columns(tree).Add();
    // One caption is plain ASCII, the other starts with a Cyrillic letter and would be damaged if
    // it passed through narrow text on the way.
    for (const std::wstring& text : {std::wstring(L"plain"), std::wstring(L"\x0416ide")}) {
        TTestTree target;
        column->SetText(text);
        TMemoryStream stream;
        {
            // The inner block ends the writer's life before the stream is read, so that anything
            // it still buffers has been written by then.
            TWriter writer(stream);
            writer.WriteCollection(&Columns(tree));
        }
        stream.SetPosition(0);
        TReader reader(stream);
        reader.ReadCollection(&Columns(target));
        ASSERT_EQ(Columns(target).Count(), 1);
        EXPECT_EQ(Columns(target)[0]->Text(), text);
        EXPECT_TRUE(Columns(target)[0]->Equals(column));
    }
}

TEST(ColumnTest, AssignCopiesEverythingButForeignObjectsFail)
{
    TTestTree tree;
    AddColumns(tree, {40, 60});
    TVirtualTreeColumn& source = *Columns(tree)[0];
    source.SetText(L"Address");
    source.SetColor(clYellow);
    source.SetAlignment(taCenter);
    // The maximum is raised before the width, or 15000 would be cut down at once. The same holds
    // inside Assign: the target can reach 15000 only if it takes over the maximum first.
    source.SetMaxWidth(20000);
    source.SetWidth(15000);
    source.SetOptions(source.Options() - TVTColumnOptions{coAllowClick});
    TVirtualTreeColumn& target = *Columns(tree)[1];
    target.Assign(&source);
    EXPECT_EQ(target.Text(), L"Address");
    EXPECT_EQ(target.Color(), clYellow);
    EXPECT_EQ(target.Width(), 15000);
    EXPECT_EQ(target.Options(), source.Options());
    // A header is no column, so there is nothing to copy from it, and the call has to fail rather
    // than do nothing.
    EXPECT_THROW(target.Assign(&tree.Header()), Exception);
}

// --- The collection -------------------------------------------------------------------------------------

TEST(ColumnsTest, PositionArrayGivesLeftEdgesAndPositions)
{
    TTestTree tree;
    AddColumns(tree, {10, 20, 30});
    // Puts the widest column first: column 2 covers 0 to 30, column 0 covers 30 to 40 and column 1
    // begins at 40. Left edges follow the display order, not the index.
    Columns(tree)[2]->SetPosition(0);
    ASSERT_EQ(Order(tree), (std::vector<TColumnIndex>{2, 0, 1}));
    EXPECT_EQ(Columns(tree)[0]->Left(), 30);
    EXPECT_EQ(Columns(tree)[1]->Left(), 40);
    EXPECT_EQ(Columns(tree)[2]->Left(), 0);
    EXPECT_EQ(Columns(tree)[0]->Position(), 1u);
    EXPECT_EQ(Columns(tree)[1]->Position(), 2u);
    EXPECT_EQ(Columns(tree)[2]->Position(), 0u);
    // The cast picks the overload that takes a position; the other one takes a point. Positions
    // run from 0 to 2, so 3 gives NoColumn.
    EXPECT_EQ(Columns(tree).ColumnFromPosition(TColumnPosition{1}), 0);
    EXPECT_EQ(Columns(tree).ColumnFromPosition(TColumnPosition{3}), NoColumn);

    // Column 2 becomes column 1. The position array has to drop the deleted entry and renumber the
    // rest, from {2, 0, 1} to {1, 0}.
    delete Columns(tree)[1];
    EXPECT_EQ(Order(tree), (std::vector<TColumnIndex>{1, 0}));
    EXPECT_EQ(Columns(tree)[1]->Width(), 30);
}

TEST(ColumnsTest, HitTestWalksTheVisibleColumnsInDisplayOrder)
{
    TTestTree tree;
    tree.SetBounds(0, 0, 300, 200);
    AddColumns(tree, {10, 20, 30});
    // With column 0 hidden, column 1 covers 0 to 20 and column 2 covers 20 to 50. The right edge
    // belongs to the next column: 19 still hits column 1, 20 hits column 2 and 50 hits nothing.
    Columns(tree)[0]->SetOptions(Columns(tree)[0]->Options() - TVTColumnOptions{coVisible});
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{0, 5}), 1);
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{19, 5}), 1);
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{20, 5}), 2);
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{50, 5}), InvalidColumn);
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{-1, 5}), InvalidColumn);
    // The height counts too: the tree is 200 high, so y = 201 misses although x lies on a column.
    EXPECT_EQ(Columns(tree).ColumnFromPosition(POINT{5, 201}), InvalidColumn);
    int32_t left = 0, right = 0;
    EXPECT_EQ(Columns(tree).GetColumnAndBounds(POINT{25, 0}, left, right), 2);
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 50);
}

TEST(ColumnsTest, WalksSkipHiddenAndUnfocusableColumns)
{
    TTestTree tree;
    AddColumns(tree, {10, 10, 10, 10});
    TVirtualTreeColumns& columns = Columns(tree);
    // Column 3 is hidden and column 2 is visible but cannot take the focus. Calls with true as the
    // last argument pass over both, so column 1 is the last one and has no successor; calls
    // without it still reach column 2.
    columns[3]->SetOptions(columns[3]->Options() - TVTColumnOptions{coVisible});
    columns[2]->SetOptions(columns[2]->Options() - TVTColumnOptions{coAllowFocus});
    EXPECT_EQ(columns.GetFirstVisibleColumn(), 0);
    EXPECT_EQ(columns.GetLastVisibleColumn(), 2);
    EXPECT_EQ(columns.GetLastVisibleColumn(true), 1);
    EXPECT_EQ(columns.GetNextVisibleColumn(1), 2);
    EXPECT_EQ(columns.GetNextVisibleColumn(1, true), InvalidColumn);
    EXPECT_EQ(columns.GetNextVisibleColumn(2), InvalidColumn);
    EXPECT_EQ(columns.GetPreviousVisibleColumn(2), 1);
    EXPECT_EQ(columns.GetPreviousColumn(0), InvalidColumn);
    EXPECT_EQ(columns.GetNextColumn(NoColumn), InvalidColumn);
    EXPECT_EQ(columns.GetVisibleColumns().size(), 3u);
    EXPECT_EQ(columns.TotalWidth(), 30) << "the hidden last column adds nothing";
}

TEST(ColumnsTest, ScrollWidthIsTheRoundedAverageOfTheScrollingColumns)
{
    struct Case {
        std::initializer_list<int32_t> Widths;
        int32_t Expected;
    };
    // A half is rounded to the even neighbour: 10.5 becomes 10 and 11.5 becomes 12. The third
    // case, 35 / 3, is about 11.67 and becomes 12.
    for (const Case& c : {Case{{10, 11}, 10}, Case{{11, 12}, 12}, Case{{10, 12, 13}, 12}}) {
        TTestTree tree;
        AddColumns(tree, c.Widths);
        EXPECT_EQ(Columns(tree).GetScrollWidth(), c.Expected);
    }
    TTestTree fixedOnly;
    AddColumns(fixedOnly, {40});
    Columns(fixedOnly)[0]->SetOptions(Columns(fixedOnly)[0]->Options() + TVTColumnOptions{coFixed});
    EXPECT_EQ(Columns(fixedOnly).GetScrollWidth(), 18) << "the indent without scrolling columns";
}

TEST(ColumnsTest, ClickOnlyCountsForClickableColumns)
{
    TTestTree tree;
    tree.SetBounds(0, 0, 300, 200);
    AddColumns(tree, {50, 50});
    // A press on this column still raises the header's click event, but as one that hit nothing:
    // NoColumn and hhiNoWhere. Handlers therefore have to check the column before they use it as
    // an index.
    Columns(tree)[1]->SetOptions(Columns(tree)[1]->Options() - TVTColumnOptions{coAllowClick});
    std::vector<TVTHeaderHitInfo> clicks;
    tree.OnHeaderClick = [&](TVTHeader*, const TVTHeaderHitInfo& info) { clicks.push_back(info); };
    // The header starts one header height above the client area, so both points lie 5 pixels below
    // its top.
    const int32_t headerTop = -tree.Header().Height();
    Columns(tree).HandleClick(POINT{10, headerTop + 5}, mbLeft, true, false);
    Columns(tree).HandleClick(POINT{60, headerTop + 5}, mbLeft, true, false);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].Column, 0);
    EXPECT_EQ(clicks[0].HitPosition, TVTHeaderHitPositions{hhiOnColumn});
    EXPECT_EQ(clicks[1].Column, NoColumn);
    EXPECT_EQ(clicks[1].HitPosition, TVTHeaderHitPositions{hhiNoWhere});
    EXPECT_EQ(Columns(tree).ClickIndex(), NoColumn);
}

TEST(ColumnsTest, AssignAndEqualsCoverOrderAndColumns)
{
    TTestTree a, b;
    AddColumns(a, {10, 20, 30});
    // The order is changed before copying, since a copy of the columns alone would leave the
    // target in index order. Equality depends on the columns' properties as well, as the changed
    // width shows below.
    Columns(a)[2]->SetPosition(0);
    Columns(b).Assign(&Columns(a));
    EXPECT_EQ(Order(b), Order(a));
    EXPECT_EQ(Columns(b)[2]->Left(), 0);
    EXPECT_TRUE(Columns(b).Equals(&Columns(a)));
    Columns(b)[1]->SetWidth(25);
    EXPECT_FALSE(Columns(b).Equals(&Columns(a)));
}

// Gives the tests that need a tree with a window their own suite name; the set-up is that of the
// base.
class ColumnsWindowTest : public TreeWindowFixture {};

TEST_F(ColumnsWindowTest, AutoSizeColumnShrinksToItsMinimum)
{
    AddColumns(*Tree, {100, 100, 50});
    Columns(*Tree)[2]->SetMinWidth(40);
    Tree->Header().SetAutoSizeIndex(2);
    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoAutoResize});
    // The other two columns take 200. The client width is used rather than the tree's width,
    // because a border would otherwise be counted as free space.
    EXPECT_EQ(Columns(*Tree)[2]->Width(), Tree->ClientWidth() - 200);
    // At a width of 150 there is less room than the two fixed widths of 100 need, so the remainder
    // is negative and the minimum of 40 applies.
    Tree->SetWidth(150);
    Columns(*Tree).AdjustAutoSize(InvalidColumn);
    EXPECT_EQ(Columns(*Tree)[2]->Width(), 40);
}

TEST_F(ColumnsWindowTest, AnimatedResizeOfAColumnWithoutAnimationIsImmediate)
{
    AddColumns(*Tree, {60, 60});
    std::vector<TColumnIndex> resized;
    Tree->OnColumnResize = [&](TVTHeader*, TColumnIndex column) { resized.push_back(column); };
    // Column 0 takes the direct path and column 1 the animated one. Both must have the final width
    // when the call returns and report one resize each.
    Columns(*Tree)[0]->SetOptions(Columns(*Tree)[0]->Options() + TVTColumnOptions{coDisableAnimatedResize});
    Columns(*Tree).AnimatedResize(0, 90);
    EXPECT_EQ(Columns(*Tree)[0]->Width(), 90);
    EXPECT_EQ(Columns(*Tree)[1]->Left(), 90);
    Columns(*Tree).AnimatedResize(1, 30);
    EXPECT_EQ(Columns(*Tree)[1]->Width(), 30) << "the animated path ends at the new width too";
    EXPECT_EQ(resized, (std::vector<TColumnIndex>{0, 1}));
    // There is no column 5. The call has to return without touching anything, so this line checks
    // only that it does not fail.
    Columns(*Tree).AnimatedResize(5, 30);
}

// Growing the tree widens its spring columns, which share the growth, and shrinking it takes the
// growth back; a restore takes every resizable visible column back to its width before its last
// change.
TEST_F(ColumnsWindowTest, SpringColumnsShareTheGrowthAndARestoreUndoesEachLastChange)
{
    AddColumns(*Tree, {60, 60, 60});
    for (TColumnIndex i : {0, 2}) Columns(*Tree)[i]->SetOptions(Columns(*Tree)[i]->Options() + TVTColumnOptions{coAutoSpring});
    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoAutoSpring});
    const auto widths = [&] {
        return std::vector<int32_t>{Columns(*Tree)[0]->Width(), Columns(*Tree)[1]->Width(), Columns(*Tree)[2]->Width()};
    };
    // The two spring columns get 15 of the 30 pixels each, so 60 becomes 75, and the shrinking
    // takes the same 15 back. Column 1 has no spring and stays at 60.
    Tree->SetWidth(Tree->Width() + 30);
    EXPECT_EQ(widths(), (std::vector<int32_t>{75, 60, 75}));
    Tree->SetWidth(Tree->Width() - 30);
    EXPECT_EQ(widths(), (std::vector<int32_t>{60, 60, 60}));

    // The last change of the outer columns was the one from 75 to 60, so they return to 75. The
    // middle one changed only once, from the default width of 50 to 60.
    Tree->Header().RestoreColumns();
    EXPECT_EQ(widths(), (std::vector<int32_t>{75, 50, 75})) << "the middle one was 50 wide when it was made";
}

// --- The header -------------------------------------------------------------------------------------

TEST_F(ColumnsWindowTest, HeightFollowsThePercentLimits)
{
    TVTHeader& header = Tree->Header();
    // Makes client area and header together exactly 200 high, whatever the borders take, so that
    // percentages give round numbers: 20 percent is 40. The lower bound of 10 below is the
    // header's own minimum height.
    Tree->SetHeight(Tree->Height() + (200 - header.Height() - Tree->ClientHeight()));
    ASSERT_EQ(Tree->ClientHeight() + header.Height(), 200);
    header.FixedAreaConstraints().SetMaxHeightPercent(20);
    header.SetHeight(60);
    EXPECT_EQ(header.Height(), 40);
    header.SetHeight(5);
    EXPECT_EQ(header.Height(), 10);
}

TEST_F(ColumnsWindowTest, HeightWithoutWindowWaitsForTheWindow)
{
    auto* tree = new TTestTree(Form);
    // Without a window the height of 5 is kept as given, though it is below the minimum, and
    // hsNeedScaling marks it as not yet checked. Creating the window applies the limit and clears
    // the mark.
    tree->Header().SetHeight(5);
    EXPECT_EQ(tree->Header().Height(), 5);
    EXPECT_TRUE(tree->Header().States().Contains(hsNeedScaling));
    tree->SetParent(Form);
    tree->HandleNeeded();
    EXPECT_EQ(tree->Header().Height(), 10) << "the minimum applies once there is a window";
    EXPECT_FALSE(tree->Header().States().Contains(hsNeedScaling));
}

TEST(HeaderTest, ProportionalResizeHandsTheRestPixelOn)
{
    TTestTree tree;
    AddColumns(tree, {100, 100, 100});
    TVTHeader& header = tree.Header();
    // Ten pixels over three columns give 3 each and one over, which goes to column 0. The second
    // call gives its spare pixel to column 1 instead, so repeated small changes do not keep
    // widening the same column.
    EXPECT_EQ(header.ResizeColumns(10, 0, 2), 10);
    EXPECT_EQ(Columns(tree)[0]->Width(), 104);
    EXPECT_EQ(Columns(tree)[1]->Width(), 103);
    EXPECT_EQ(Columns(tree)[2]->Width(), 103);
    EXPECT_EQ(header.ResizeColumns(10, 0, 2), 10);
    EXPECT_EQ(Columns(tree)[0]->Width(), 107);
    EXPECT_EQ(Columns(tree)[1]->Width(), 107);
    EXPECT_EQ(Columns(tree)[2]->Width(), 106);
    EXPECT_EQ(header.ResizeColumns(0, 0, 2), 0);
}

TEST(HeaderTest, ProportionalResizeStopsAtTheLimits)
{
    TTestTree tree;
    AddColumns(tree, {100, 100, 100});
    Columns(tree)[0]->SetMaxWidth(102);
    Columns(tree)[1]->SetMinWidth(95);
    TVTHeader& header = tree.Header();
    // An even split would give column 0 more than the 2 pixels it can take up to 102. The other 5
    // go to column 1, and the result is the full 7.
    EXPECT_EQ(header.ResizeColumns(7, 0, 1), 7);
    EXPECT_EQ(Columns(tree)[0]->Width(), 102) << "stopped at its maximum; the other column took the rest";
    EXPECT_EQ(Columns(tree)[1]->Width(), 105);
    EXPECT_EQ(Columns(tree)[2]->Width(), 100) << "outside the range";
    // The result is what was really applied, not what was asked for: column 0 gives up 92 and
    // column 1 gives up 10, so -500 yields -102. A further call finds both at their minimum and
    // returns 0.
    EXPECT_EQ(header.ResizeColumns(-500, 0, 1), -(102 - 10) - (105 - 95));
    EXPECT_EQ(Columns(tree)[0]->Width(), 10);
    EXPECT_EQ(Columns(tree)[1]->Width(), 95);
    EXPECT_EQ(header.ResizeColumns(-5, 0, 1), 0);
}

TEST_F(ColumnsWindowTest, SplitterLiesAroundTheRightEdge)
{
    AddColumns(*Tree, {50, 60});
    // Brings the horizontal range up to date with the new columns. The assertion after it makes
    // sure the edges are where the cases expect them, at 50 and 110.
    Tree->UpdateHorizontalScrollBar(false);
    ASSERT_EQ(Tree->RangeX(), 110);
    struct Case {
        int32_t X;
        TColumnIndex Track;
    };
    // The zone reaches further to the right of an edge than to the left: for the edge at 50 it
    // runs from 48 to 54, for the one at 110 from 108 to 114. A miss also has to reset the track
    // index, so no column from an earlier hit remains.
    for (const Case& c : {Case{48, 0}, Case{47, NoColumn}, Case{54, 0}, Case{55, NoColumn}, Case{108, 1},
                          Case{114, 1}, Case{115, NoColumn}}) {
        const bool found = Tree->Header().DetermineSplitterIndex(POINT{c.X, -5});
        EXPECT_EQ(found, c.Track != NoColumn) << c.X;
        EXPECT_EQ(Columns(*Tree).TrackIndex(), c.Track) << c.X;
    }
    // The last hit was column 1 at 114, and that column starts where column 0 ends.
    EXPECT_EQ(Tree->Header().TrackPos().x, 50) << "the left edge of the tracked column";
    Columns(*Tree)[0]->SetOptions(Columns(*Tree)[0]->Options() - TVTColumnOptions{coResizable});
    EXPECT_FALSE(Tree->Header().DetermineSplitterIndex(POINT{50, -5}));
}

// Indices past the end mean the last column, and negative ones mean no column. The main column is
// limited at the upper end in the same way.
TEST(HeaderTest, SortColumnIsClampedToTheColumns)
{
    TTestTree tree;
    AddColumns(tree, {10, 10, 10});
    tree.Header().DoSetSortColumn(5);
    EXPECT_EQ(tree.Header().SortColumn(), 2);
    tree.Header().DoSetSortColumn(-7);
    EXPECT_EQ(tree.Header().SortColumn(), NoColumn);
    tree.Header().SetMainColumn(9);
    EXPECT_EQ(tree.Header().MainColumn(), 2);
}

TEST(HeaderTest, AssignLeavesTheHeightLimitsAlone)
{
    TTestTree a, b;
    AddColumns(a, {10, 20});
    a.Header().SetMaxHeight(500);
    a.Header().SetMinHeight(20);
    a.Header().SetDefaultHeight(30);
    a.Header().SetStyle(hsPlates);
    a.Header().SetSortColumn(1);
    // Style, sort column and the columns themselves are taken over, while the three height
    // settings stay at the target's defaults of 10000, 10 and 17.
    b.Header().Assign(&a.Header());
    EXPECT_EQ(b.Header().MaxHeight(), 10000);
    EXPECT_EQ(b.Header().MinHeight(), 10);
    EXPECT_EQ(b.Header().DefaultHeight(), 17);
    EXPECT_EQ(b.Header().Style(), hsPlates);
    EXPECT_EQ(b.Header().SortColumn(), 1);
    EXPECT_EQ(Columns(b).Count(), 2);
    EXPECT_THROW(b.Header().Assign(&Columns(a)), Exception);
}

TEST(HeaderTest, FixedAreaConstraintsKeepMinimumBelowMaximum)
{
    TTestTree tree;
    TVTFixedAreaConstraints& constraints = tree.Header().FixedAreaConstraints();
    constraints.SetMinWidthPercent(40);
    // Whichever limit is set last wins, and the other one gives way. A maximum of 30 pulls the
    // minimum of 40 down to 30; for the height, a minimum of 25 lifts the maximum of 20 to 25.
    constraints.SetMaxWidthPercent(30);
    EXPECT_EQ(constraints.MinWidthPercent(), 30);
    constraints.SetMinHeightPercent(50);
    constraints.SetMaxHeightPercent(20);
    constraints.SetMinHeightPercent(25);
    EXPECT_EQ(constraints.MaxHeightPercent(), 25);
}

// --- The header stream --------------------------------------------------------------------------------

// A header with a bit of everything: hidden, fixed and reordered columns, own colours and
// alignments, widths and heights outside the default limits.
void FillHeader(TBaseVirtualTree& tree)
{
    TVTHeader& header = tree.Header();
    AddColumns(tree, {60, 120, 80});
    TVirtualTreeColumns& columns = Columns(tree);
    columns[0]->SetText(L"Address");
    columns[0]->SetHint(L"where the row starts");
    columns[1]->SetText(L"\x0416 bytes");
    // Limits come before the values throughout this function: 15000 needs the larger maximum, the
    // width of 3 needs the smaller minimum, and the height of 6 needs the minimum of 4.
    columns[1]->SetMaxWidth(20000);
    columns[1]->SetWidth(15000);
    columns[1]->SetColor(clYellow);
    columns[1]->SetCaptionAlignment(taRightJustify);
    columns[2]->SetMinWidth(2);
    columns[2]->SetWidth(3);
    columns[2]->SetOptions(columns[2]->Options() - TVTColumnOptions{coVisible, coAllowClick});
    // Puts the hidden column first, so the order becomes 2, 0, 1. The position array then differs
    // from plain index order, which the stream tests rely on.
    columns[2]->SetPosition(0);
    columns.SetDefaultWidth(77);
    header.SetMinHeight(4);
    header.SetHeight(6);
    header.SetOptions({hoShowSortGlyphs, hoVisible});
    header.SetStyle(hsFlatButtons);
    header.Font().SetName("Courier New");
    header.Font().SetHeight(-11);
    header.Font().SetStyle({fsBold});
    // Main and sort column are limited to the columns that exist, so they can be set only after
    // the columns were added.
    header.SetMainColumn(1);
    header.SetSortColumn(0);
    header.SetSortDirection(sdDescending);
    header.FixedAreaConstraints().SetMaxWidthPercent(60);
}

TEST(HeaderStreamTest, RoundTripsByteForByte)
{
    TTestTree source;
    FillHeader(source);
    TMemoryStream first;
    source.Header().WriteToStream(first);

    TTestTree target;
    first.SetPosition(0);
    target.Header().ReadFromStream(first);
    // Reading has to stop exactly at the end. Data stored behind the header in the same stream
    // would otherwise be misread.
    EXPECT_EQ(first.Position(), first.Size());
    TMemoryStream second;
    target.Header().WriteToStream(second);
    // Comparing the bytes covers every value that is written, including those without a check of
    // their own below.
    EXPECT_EQ(Bytes(second), Bytes(first));

    EXPECT_EQ(Columns(target)[1]->Width(), 15000) << "limits are applied before the width";
    EXPECT_EQ(Columns(target)[2]->Width(), 3);
    EXPECT_EQ(target.Header().Height(), 6);
    EXPECT_EQ(Order(target), Order(source));
    EXPECT_EQ(Columns(target)[1]->Text(), L"\x0416 bytes");
    EXPECT_EQ(target.Header().Font().Name(), "Courier New");
    EXPECT_TRUE(Columns(target).Equals(&Columns(source)));
}

TEST_F(ColumnsWindowTest, StreamKeepsHeightsOutsideTheDefaultLimits)
{
    TTestTree source;
    FillHeader(source);
    TMemoryStream stream;
    source.Header().WriteToStream(stream);
    stream.SetPosition(0);
    // This tree has a window, so heights are checked against the limits at once. A height of 6
    // survives only if the minimum of 4 from the stream is in force before it, as the default
    // minimum is 10.
    Tree->Header().ReadFromStream(stream);
    EXPECT_EQ(Tree->Header().Height(), 6);
    EXPECT_EQ(Tree->Header().MinHeight(), 4);
}

TEST(HeaderStreamTest, FirstNumberNotNegativeMeansNoVersion)
{
    // The layout without version: the column count first, old column records without tag,
    // alignment, colour and default width, then the header's numbers up to the font style.
    for (int32_t count : {0, 1}) {
        TMemoryStream stream;
        auto put = [&](int32_t v) { stream.WriteBuffer(&v, 4); };
        // A count is zero or positive, so it cannot be taken for the negative number that opens a
        // stream with a version.
        put(count);
        if (count == 1) {
            // The caption's length in characters, followed by two bytes for each of them; the zero
            // after it is the length of an empty hint.
            put(2);
            stream.WriteBuffer(L"Hi", 4);
            put(0);
            for (int32_t v : {40, 10, 10000, 0, -1, 0, 4, 4, 0}) put(v);
            put(0x7F);   // old options: bits 0-3 stay, bits 4-6 move up by one
            put(0);      // the position array
        }
        for (int32_t v : {0, clBtnFace, 17, 0x0400, 0, 0, -11}) put(v);
        put(5);
        stream.WriteBuffer("Arial", 5);
        put(0);
        put(0);
        TTestTree tree;
        stream.SetPosition(0);
        ASSERT_NO_THROW(tree.Header().ReadFromStream(stream)) << count;
        EXPECT_EQ(stream.Position(), stream.Size());
        ASSERT_EQ(Columns(tree).Count(), count);
        if (count == 1) {
            EXPECT_EQ(Columns(tree)[0]->Text(), L"Hi");
            EXPECT_EQ(Columns(tree)[0]->Width(), 40);
            // 0x7F splits into 0x0F, which stays, and 0x70, which becomes 0xE0. Together they give
            // 0xEF, with bit 4 left clear.
            EXPECT_EQ(Columns(tree)[0]->Options().Bits(), 0xEFu);
        }
        EXPECT_EQ(tree.Header().Options(), TVTHeaderOptions{hoVisible});
        EXPECT_EQ(tree.Header().Font().Name(), "Arial");
    }
}

TEST(HeaderStreamTest, TruncatedStreamsFailCleanly)
{
    TTestTree source;
    FillHeader(source);
    TMemoryStream full;
    source.Header().WriteToStream(full);
    const std::vector<uint8_t> bytes = Bytes(full);
    // Cuts the stream after every third byte, so the end falls inside numbers, texts and the
    // position array as well as between them. The full length is left out because that stream must
    // succeed.
    for (size_t length = 0; length < bytes.size(); length += 3) {
        TTestTree target;
        // Remembered before the read, because a failed one must leave the options as they were
        // even if it had to change them on the way.
        const TVTHeaderOptions options = target.Header().Options();
        TMemoryStream cut;
        cut.WriteBuffer(bytes.data(), static_cast<int32_t>(length));
        cut.SetPosition(0);
        EXPECT_THROW(target.Header().ReadFromStream(cut), EReadError) << length;
        EXPECT_EQ(target.Header().Options(), options) << length;
        EXPECT_TRUE(target.Header().States().Empty()) << length;
        // With columns present the main column has to be one of them or NoColumn. Without any, the
        // limit of 1 also accepts 0, the index a header may keep while it has no columns.
        EXPECT_LT(target.Header().MainColumn(), std::max(Columns(target).Count(), 1)) << length;
        // Columns read before the error may stay, but the position array has to match their
        // number, since painting and hit tests go through it.
        EXPECT_EQ(Order(target).size(), static_cast<size_t>(Columns(target).Count())) << length;
    }
}

TEST(HeaderStreamTest, BadCountsAndPositionsFailCleanly)
{
    TTestTree source;
    FillHeader(source);
    TMemoryStream full;
    source.Header().WriteToStream(full);
    // Offsets in the stream: -1, 6, the column count, then the first column's text count.
    const int64_t countAt = 8, firstTextAt = 12;
    int64_t positionsAt = 12;
    // The records vary in length with their texts, so each column is written on its own and the
    // sizes are added up. Starting from 12, just behind the column count, this leads to the
    // position array.
    for (TColumnIndex i = 0; i < Columns(source).Count(); ++i) {
        TMemoryStream record;
        Columns(source)[i]->SaveToStream(record);
        positionsAt += record.Size();
    }
    struct Case {
        const char* What;
        int64_t Offset;
        int32_t Value;
    };
    // Each case breaks one number. At two bytes per character, 0x40000001 doubles to 0x80000002,
    // which no longer fits a signed 32-bit size. The array holds {2, 0, 1}, so writing 2 into the
    // second entry names column 2 twice and leaves out column 0; 3 is one past the last column.
    for (const Case& c : {Case{"huge column count", countAt, 0x7FFFFFFF}, Case{"negative count", countAt, -3},
                          Case{"caption longer than the stream", firstTextAt, 0x40000001},
                          Case{"negative caption length", firstTextAt, -1},
                          Case{"repeated position", positionsAt + 4, 2},
                          Case{"position out of range", positionsAt, 3}}) {
        TMemoryStream bad;
        // A fresh copy for each case, so that one damaged number does not carry over into the
        // next.
        bad.WriteBuffer(full.Memory(), static_cast<int32_t>(full.Size()));
        Patch(bad, c.Offset, c.Value);
        bad.SetPosition(0);
        TTestTree target;
        EXPECT_THROW(target.Header().ReadFromStream(bad), EReadError) << c.What;
        EXPECT_TRUE(target.Header().States().Empty()) << c.What;
        EXPECT_EQ(target.Header().Options(), DefaultHeaderOptions) << c.What;
        EXPECT_EQ(Order(target).size(), static_cast<size_t>(Columns(target).Count())) << c.What;
    }
}

} // namespace
