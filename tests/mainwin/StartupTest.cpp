#include "MainWindowTestSupport.h"

TEST_F(MainWindowTest, OpensOnTheControllerPageWithTheLogBelow)
{
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Start->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Flash->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_RichEdit->Handle(), Form->pnl_Controller->Handle()));
    EXPECT_EQ(Form->vst_Auswahl->FocusedNode()->Index, 1u);
}
