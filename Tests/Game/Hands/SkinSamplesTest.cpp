// The hand skin sample table: block layout, the measured rows, weight rules, part extents and the mirror.
#include "Talmorune/Hands/HandSkinSamples.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace
{
// Compares the characters, since two equal wide literals need not share an address. Neither
// pointer may be null.
bool SameName(const wchar_t* A, const wchar_t* B) { return std::wcscmp(A, B) == 0; }

// The part's own bones: the digit's three joints, or the palm bone.
bool IsOwnBone(int32 Part, const wchar_t* Bone)
{
    if (Part == 5)
    {
        return SameName(Bone, L"Hand_1");
    }
    for (int32 j = 1; j <= 3; ++j)
    {
        // Bone names count digits from one while Part counts from zero: Part 0 with j = 3 gives
        // "Finger_1_3".
        const std::wstring Name = L"Finger_" + std::to_wstring(Part + 1) + L"_" + std::to_wstring(j);
        if (SameName(Bone, Name.c_str())) return true;
    }
    return false;
}

// Counts the leading positive weights and stops at the first that is not. A positive weight behind
// a zero is therefore not counted, and the weight rules below reject it as a nonzero filler.
int32 UsedSlots(const FHandSkinSample& S)
{
    int32 N = 0;
    while (N < 4 && S.Weights[N] > 0.f) ++N;
    return N;
}
}  // namespace

TEST(SkinSamples, BlocksFollowHandAndPart)
{
    ASSERT_EQ(HandSkinSamples.size(), 1920u);
    for (int32 k = 0; k < NumHandSkinSamples; ++k)
    {
        ASSERT_EQ(HandSkinSamples[k].Hand, k / 960) << k;
        // Each hand holds six blocks of 160. For k = 1123 the hand is 1123 / 960 = 1, the
        // remainder is 163, and 163 / 160 gives part 1.
        ASSERT_EQ(HandSkinSamples[k].Part, (k % 960) / 160) << k;
    }
}

TEST(SkinSamples, MeasuredRowsStandAtTheirPlaces)
{
    struct FRow
    {
        int32 K;
        FVector Position;
        const wchar_t* Bone0;
        float Weight0;
        int32 Influences;
    };
    const FRow Rows[] = {
        {0, {66.2151337, 4.3627568, 0.1016997}, L"Hand_1", 0.63430494f, 3},
        {1, {69.4320977, 10.2684923, -0.9968101}, L"Finger_1_3", 1.f, 1},
        {9, {66.5872753, 6.0758326, -1.2062236}, L"Finger_1_2", 0.98269767f, 4},
        {161, {77.8441489, 3.5606347, -0.1230005}, L"Finger_2_3", 1.f, 1},
        {320, {71.3570058, 1.3516094, 0.8555324}, L"Finger_3_1", 0.90242356f, 4},
        {483, {71.6486931, -0.5932623, -0.7021346}, L"Finger_4_1", 0.7367866f, 4},
        {643, {70.2088773, -2.4160322, -1.1621857}, L"Finger_4_1", 0.54617923f, 4},  // largest weight not its own
        {800, {59.2883468, -0.9272135, 2.0645157}, L"Wrist", 0.5522525f, 2},
        {813, {68.3044732, 1.9762747, -0.8831074}, L"Hand_1", 0.991139f, 4},
    };
    for (const FRow& R : Rows)
    {
        const FHandSkinSample& S = HandSkinSamples[R.K];
        EXPECT_TRUE(S.Position.Equals(R.Position, 1e-9)) << R.K << ": " << S.Position.ToString();
        EXPECT_TRUE(SameName(S.BoneNames[0], R.Bone0)) << R.K;
        EXPECT_FLOAT_EQ(S.Weights[0], R.Weight0) << R.K;
        EXPECT_EQ(UsedSlots(S), R.Influences) << R.K;
    }
    // A single influence: weight exactly 1, then three "Hand_1" fillers of weight 0.
    const FHandSkinSample& Rigid = HandSkinSamples[1];
    // EXPECT_FLOAT_EQ above accepts a few units in the last place, so the exact 1 needs its own
    // check.
    EXPECT_EQ(Rigid.Weights[0], 1.f);
    for (int32 Slot = 1; Slot < 4; ++Slot)
    {
        EXPECT_TRUE(SameName(Rigid.BoneNames[Slot], L"Hand_1"));
        EXPECT_EQ(Rigid.Weights[Slot], 0.f);
    }
}

TEST(SkinSamples, EveryRecordKeepsTheWeightRules)
{
    for (int32 k = 0; k < NumHandSkinSamples; ++k)
    {
        const FHandSkinSample& S = HandSkinSamples[k];
        const int32 Used = UsedSlots(S);
        ASSERT_GE(Used, 1) << k;
        // Summed in double so that adding up the float weights brings in almost no rounding of its
        // own; the 2e-7 below is left for the rounding in the weights themselves.
        double Sum = 0, Own = 0;
        for (int32 Slot = 0; Slot < 4; ++Slot)
        {
            // Must come before the name comparisons, because wcscmp cannot take a null pointer.
            ASSERT_NE(S.BoneNames[Slot], nullptr) << k;
            if (Slot < Used)
            {
                EXPECT_GE(S.Weights[Slot], 0.0001f) << k;
                if (Slot > 0)
                {
                    EXPECT_LE(S.Weights[Slot], S.Weights[Slot - 1]) << k;
                }
                // Only used slots are compared. "Hand_1" may be both an influence and a filler, as
                // in record 0, where it leads three influences and also fills the last slot.
                for (int32 Other = 0; Other < Slot; ++Other)
                {
                    EXPECT_FALSE(SameName(S.BoneNames[Slot], S.BoneNames[Other])) << k << " repeats a bone";
                }
                Sum += S.Weights[Slot];
                if (IsOwnBone(S.Part, S.BoneNames[Slot])) Own += S.Weights[Slot];
            }
            else
            {
                // A negative weight ends the used count too, so it lands here and fails.
                EXPECT_EQ(S.Weights[Slot], 0.f) << k;
                EXPECT_TRUE(SameName(S.BoneNames[Slot], L"Hand_1")) << k;
            }
        }
        EXPECT_NEAR(Sum, 1.0, 2e-7) << k;
        // The limit stays below one half because the largest weight may belong to a neighbour:
        // record 643 gives Finger_4_1 about 0.546, leaving its own digit at most 0.454.
        EXPECT_GE(Own, 0.35) << k << " belongs to its part by too little weight";
    }
}

TEST(SkinSamples, PartsStayInTheirExtentAndStartAtTheirHighestPoint)
{
    struct FExtent
    {
        FVector Min, Max;
    };
    const FExtent Extents[6] = {
        {{62.70, 4.18, -3.22}, {69.76, 10.27, 0.10}},  {{69.68, 2.14, -1.32}, {77.84, 4.72, 0.71}},
        {{70.25, -0.53, -1.25}, {78.99, 2.30, 0.86}},  {{69.15, -3.99, -1.53}, {77.83, -0.16, 0.73}},
        {{68.10, -6.52, -1.90}, {74.52, -2.17, 0.51}}, {{59.08, -4.06, -2.83}, {70.51, 5.02, 2.06}},
    };
    for (int32 Part = 0; Part < 6; ++Part)
    {
        // The extents are rounded to two decimals, so the box needs the margin: record 161 has X =
        // 77.8441, just past the listed 77.84.
        const FBox Box(Extents[Part].Min - FVector(0.01), Extents[Part].Max + FVector(0.01));
        // Part * 160 stays below 960, so only left-hand records are read here; the mirror test
        // carries the result over to the right hand.
        const double Top = HandSkinSamples[Part * 160].Position.Z;
        for (int32 j = 0; j < 160; ++j)
        {
            const FVector& P = HandSkinSamples[Part * 160 + j].Position;
            EXPECT_TRUE(Box.IsInsideOrOn(P)) << "part " << Part << " sample " << j << " at " << P.ToString();
            EXPECT_LE(P.Z, Top) << "part " << Part << " sample " << j;
        }
    }
}

TEST(SkinSamples, RightHandMirrorsTheLeft)
{
    for (int32 k = 0; k < 960; ++k)
    {
        const FHandSkinSample& L = HandSkinSamples[k];
        const FHandSkinSample& R = HandSkinSamples[960 + k];
        ASSERT_EQ(R.Part, L.Part);
        EXPECT_TRUE(R.Position.Equals(FVector(L.Position.X, -L.Position.Y, L.Position.Z), 2e-6)) << k;
        for (int32 Slot = 0; Slot < 4; ++Slot)
        {
            // Bone names carry no side, so both hands must list the same names in the same slots.
            EXPECT_TRUE(SameName(R.BoneNames[Slot], L.BoneNames[Slot])) << k;
            EXPECT_EQ(R.Weights[Slot], L.Weights[Slot]) << k;
        }
    }
    EXPECT_EQ(HandSkinSamples[1919].Part, 5);
}
