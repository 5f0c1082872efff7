// The game module's reflected roster: classes, the grip profile structure and the enumerations.
#include "Talmorune/Hands/GripProfile.h"

#include <gtest/gtest.h>

TEST(Roster, EnumerationsHaveTheirValues)
{
    struct FCase
    {
        const char* Path;
        int32 Count;
        const char* Last;
    };
    const FCase Cases[] = {
        {"/Script/Talmorune.ETalmoIgnition", 3, "Running"},
        {"/Script/Talmorune.ETalmoDockGuide", 6, "Blocked"},
        {"/Script/Talmorune.ETalmoGripSurface", 4, "Torus"},
        {"/Script/Talmorune.ETalmoGripType", 8, "Lever"},
        {"/Script/Talmorune.ETalmoSeaIncident", 6, "Dead"},
        {"/Script/Talmorune.ETalmoTowAction", 12, "Stop"},
    };
    for (const FCase& C : Cases)
    {
        const UEnum* E = UEnum::FindByPath(C.Path);
        ASSERT_NE(E, nullptr) << C.Path;
        EXPECT_EQ(E->NumEnums(), C.Count) << C.Path;
        EXPECT_EQ(E->GetNameByValue(C.Count - 1), FName(C.Last)) << C.Path;
    }
    EXPECT_EQ(static_cast<int>(ETalmoTowAction::Stop), 11);
    EXPECT_EQ(static_cast<int>(ETalmoGripType::Lever), 7);
    static_assert(sizeof(ETalmoTowAction) == 1);
}

TEST(Roster, GripProfileFieldsInOrderWithDefaults)
{
    const UScriptStruct* S = UScriptStruct::FindByPath("/Script/Talmorune.TalmoGripProfile");
    ASSERT_EQ(S, FTalmoGripProfile::StaticStruct());
    const char* Names[] = {"Type", "Surface", "Center", "GripPointOffset", "Axis", "PalmRotation", "LeftOffset", "RightOffset",
                           "Radius", "HalfLength", "RingRadius", "BoxExtent", "ThumbOpposition", "ThumbMax", "FingerMax"};
    const TArray<FProperty*>& Props = S->GetAllProperties();
    ASSERT_EQ(Props.Num(), 15);
    for (int32 i = 0; i < 15; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        EXPECT_TRUE(Props[i]->HasAnyFlags(CPF_EditAnywhere) && Props[i]->HasAnyFlags(CPF_BlueprintReadWrite)) << Names[i];
    }
    const FTalmoGripProfile P;
    EXPECT_EQ(P.Type, ETalmoGripType::Cylindrical);
    EXPECT_EQ(P.PalmRotation, FRotator(0, -90, 0));
    EXPECT_EQ(P.RingRadius, 18.f);
}
