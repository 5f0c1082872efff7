// The hand skin sample table, built before the program starts from the left hand's generated rows and
// their mirror image for the right hand.
#include "Talmorune/Hands/HandSkinSamples.h"

namespace
{
// Bone names in the order the generated rows index them.
constexpr const wchar_t* SkinBoneNames[] = {
    L"Hand_1",     L"Wrist",      L"Finger_1_1", L"Finger_1_2", L"Finger_1_3", L"Finger_2_1",
    L"Finger_2_2", L"Finger_2_3", L"Finger_3_1", L"Finger_3_2", L"Finger_3_3", L"Finger_4_1",
    L"Finger_4_2", L"Finger_4_3", L"Finger_5_1", L"Finger_5_2", L"Finger_5_3",
};

struct FLeftSkinRow
{
    int32 Part;
    double X, Y, Z;
    int32 Bones[4];   // indices into SkinBoneNames; unused slots 0 ("Hand_1")
    float Weights[4];
};

constexpr FLeftSkinRow LeftRows[] = {
#include "Talmorune/Hands/HandSkinSamplesData.inc"
};
static_assert(std::size(LeftRows) == NumHandSkinSamples / 2, "the left hand needs 160 samples per part");

constexpr std::array<FHandSkinSample, NumHandSkinSamples> BuildTable()
{
    std::array<FHandSkinSample, NumHandSkinSamples> Table{};
    constexpr int32 Half = NumHandSkinSamples / 2;
    for (int32 k = 0; k < Half; ++k)
    {
        const FLeftSkinRow& Row = LeftRows[k];
        for (int32 Hand = 0; Hand < 2; ++Hand)
        {
            FHandSkinSample& S = Table[Hand * Half + k];
            S.Hand = Hand;
            S.Part = Row.Part;
            S.Position = FVector(Row.X, Hand == 0 ? Row.Y : -Row.Y, Row.Z);
            for (int32 Slot = 0; Slot < 4; ++Slot)
            {
                S.BoneNames[Slot] = SkinBoneNames[Row.Bones[Slot]];
                S.Weights[Slot] = Row.Weights[Slot];
            }
        }
    }
    return Table;
}
}  // namespace

constinit const std::array<FHandSkinSample, NumHandSkinSamples> HandSkinSamples = BuildTable();
