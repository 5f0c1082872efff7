// The HUD's bottom message line: drawn at its own scale when it fits, shrunk to the canvas when it would not.
#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// The player standing on a floor, possessed, with the game's HUD on its controller.
class HUDTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(2000);
        Hud = AddHUD(Canvas);
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }
    // The bottom message drawn on a W x 720 canvas: its text item and the box drawn just before it.
    void DrawMessage(int32 W, const FCanvasItem*& Box, const FCanvasItem*& Text)
    {
        Canvas->Init(W, 720);
        Hud->PostRender(Canvas);
        Box = Text = nullptr;
        const FCanvasItemView Items = Canvas->GetItems();
        for (int32 i = 1; i < Items.Num(); ++i)
            if (Items[i].Type == ECanvasItemType::Text && Items[i].Text == Player->TimedMessage)
            {
                Text = &Items[i];
                Box = &Items[i - 1];
            }
    }

    ATalmoHUD* Hud = nullptr;
    UCanvas* Canvas = nullptr;
};
}  // namespace

TEST_F(HUDTest, BottomMessageKeepsItsScaleWhenItFitsAndShrinksToTheCanvasWhenNot)
{
    const FString ForkliftLine = "Clique: volante/chave/alavancas | E: chave | WASD: dirigir | W duplo: x2 | Espaco: freio | T/G: "
                                 "garfos | Y/U: inclinar | F: sair";
    struct FCase
    {
        const char* Name;
        FString Message;
        int32 Width;
        bool bShrinks;
    };
    const FCase Cases[] = {
        {"short line, small window", "Ligando o caminhao...", 1280, false},
        {"forklift line, wide window", ForkliftLine, 2560, false},
        {"forklift line, 1280 window", ForkliftLine, 1280, true},
    };
    for (const FCase& C : Cases)
    {
        Player->ShowTimedMessage(C.Message);
        const FCanvasItem* Box = nullptr;
        const FCanvasItem* Text = nullptr;
        DrawMessage(C.Width, Box, Text);
        ASSERT_TRUE(Text && Box) << C.Name;
        EXPECT_EQ(Text->Scale.X < 1.7f - 1e-4f, C.bShrinks) << C.Name << ": scale " << Text->Scale.X;
        // The box frames the text 14 pixels either side and lies wholly on the canvas; the text is centred.
        EXPECT_EQ(Box->Type, ECanvasItemType::Tile) << C.Name;
        EXPECT_GE(Box->Position.X, 0.0) << C.Name;
        EXPECT_LE(Box->Position.X + Box->Size.X, C.Width) << C.Name;
        EXPECT_NEAR(Box->Size.X, Text->Size.X + 28, 0.01) << C.Name;
        EXPECT_NEAR(Text->Position.X + Text->Size.X / 2, C.Width / 2.0, 0.01) << C.Name;
    }
}
