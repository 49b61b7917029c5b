// The widest cell of a column: indentation, margins, the rows measured and a cancelled measurement.
#include "TreeTestSupport.h"

#include <functional>

namespace {

// Each row's content is as wide as the test says.
class TWidthTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::EndOperation;
    using TBaseVirtualTree::StartOperation;
    // The measuring override calls this without checking it, and an empty std::function throws
    // when called, so it must be set before any width is asked for.
    std::function<int32_t(PVirtualNode)> ContentWidth;

protected:
    // Column and canvas are ignored, so a row has the same content width in every column and
    // differences between columns come from indentation alone.
    int32_t GetNodeContentWidth(PVirtualNode node, TColumnIndex, TCanvas*) override { return ContentWidth(node); }
};

class MaxColumnWidthTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TWidthTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
        // A row's width is ten times its index among its siblings, so child 7 measures 70.
        // Measured counts the calls, until a test puts in its own function.
        Tree->ContentWidth = [this](PVirtualNode node) {
            ++Measured;
            return static_cast<int32_t>(node->Index) * 10;
        };
    }
    void TearDown() override
    {
        delete Tree;
        FormFixture::TearDown();
    }
    void PaintOption(TVTPaintOption option, bool on)
    {
        TVTPaintOptions options = Tree->TreeOptions().PaintOptions();
        Tree->TreeOptions().SetPaintOptions(on ? options + TVTPaintOptions{option} : options - TVTPaintOptions{option});
    }

    TWidthTree* Tree = nullptr;
    int32_t Measured = 0;
};

TEST_F(MaxColumnWidthTest, EmptyTreeHasNoWidthBeyondTheGridLine)
{
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 0);
    PaintOption(toShowVertGridLines, true);
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 1);
}

TEST_F(MaxColumnWidthTest, IndentFollowsTheLevelOfEachRow)
{
    Tree->SetRootNodeCount(3);
    PVirtualNode first = Tree->GetFirstNode();
    Tree->SetChildCount(first, 8);   // the deepest row is child 7: 70 pixels of content
    Tree->ToggleNode(first);
    PaintOption(toShowRoot, true);
    // Margin 4, indent 18 per level plus one for the root: the child at level 1 is indented 36.
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 4 + 36 + 70);
    PaintOption(toShowRoot, false);
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 4 + 18 + 70);
    // A child at level 1 has one indent step of 18 once the root is off, and fixed indentation
    // also gives one step, so both cases come to 92.
    PaintOption(toFixedIndent, true);
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 4 + 18 + 70);

    Tree->Header().Columns().Add();
    Tree->Header().Columns().Add();
    EXPECT_EQ(Tree->GetMaxColumnWidth(1), 4 + 70) << "no indentation outside the main column";
}

TEST_F(MaxColumnWidthTest, SmartWidthMeasuresOnlyTheRowsInView)
{
    Tree->SetRootNodeCount(100);
    // Margin 4 and one indent for the top-level rows.
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 4 + 18 + 990);
    // The full walk above has already counted its rows, so the counter restarts for the smart call
    // alone.
    Measured = 0;
    // Width grows with the index, so the bottom row in view is also the widest measured. With a
    // bottom index of 11 the result would be 4 + 18 + 110 = 132, after 12 measurements for rows 0
    // to 11.
    const auto bottom = static_cast<int32_t>(Tree->GetBottomNode()->Index);
    ASSERT_LT(bottom, 20);
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn, true), 4 + 18 + bottom * 10);
    EXPECT_EQ(Measured, bottom + 1);
}

TEST_F(MaxColumnWidthTest, EventsChooseTheRowsAndAdjustTheResult)
{
    Tree->SetRootNodeCount(100);
    Tree->OnBeforeGetMaxColumnWidth = [](TVTHeader*, TColumnIndex, bool& smart) { smart = true; };
    Tree->OnAfterGetMaxColumnWidth = [](TVTHeader*, TColumnIndex, int32_t& width) { width += 1000; };
    // The caller leaves smart off and the event turns it on. A walk over all rows would give
    // exactly 2012 after the added 1000, so a smaller result shows that the event's choice was
    // used.
    EXPECT_LT(Tree->GetMaxColumnWidth(NoColumn), 1000 + 4 + 18 + 990);
    EXPECT_GT(Tree->GetMaxColumnWidth(NoColumn), 1000);
    Tree->OnBeforeGetMaxColumnWidth = nullptr;
    Tree->OnAfterGetMaxColumnWidth = nullptr;
}

TEST_F(MaxColumnWidthTest, CancellingEndsTheWalkWithTheWidestSoFar)
{
    Tree->SetRootNodeCount(10);
    Tree->ContentWidth = [this](PVirtualNode node) {
        // The cancel comes while row 3 is being measured, and its 30 still counts. Rows 4 to 9 are
        // not reached, otherwise the widest would be 90.
        if (node->Index == 3) Tree->CancelOperation();
        return static_cast<int32_t>(node->Index) * 10;
    };
    EXPECT_EQ(Tree->GetMaxColumnWidth(NoColumn), 4 + 18 + 30);
    EXPECT_FALSE(Tree->OperationCanceled()) << "the operation ended";

    Tree->Header().Columns().Add()->SetWidth(77);
    Tree->StartOperation();
    Tree->CancelOperation();
    EXPECT_EQ(Tree->GetMaxColumnWidth(0), 77) << "an operation already cancelled answers the current width";
    Tree->EndOperation();
    // Starts and ends must pair up. The throw also shows that the measurement left no operation of
    // its own open.
    EXPECT_THROW(Tree->EndOperation(), EAssertionFailed);
}

} // namespace
