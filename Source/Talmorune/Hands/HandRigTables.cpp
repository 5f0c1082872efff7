// The hand rig's constant tables. The closed and wheel rotations and the precision grip's left-hand fingers
// are measured values; the other named poses are authored here from them by fixed blends.
#include "Talmorune/Hands/HandRigTables.h"

#include <strings.h>

namespace
{
// An identity quaternion with negative zeros in X and Z, which is what Mirror makes of a plain
// identity. The signs change no rotation and no comparison by value, only the bits. As a constexpr
// it has its value before static initialisation runs the pose table's builder.
constexpr FQuat Ident(-0.0, 0.0, -0.0, 1.0);
}  // namespace

// The order carries meaning: PoseRotation takes an index in this list as a row offset in
// HandRigBoneTable and expects the fifteen finger bones together from index 4. Finger_2_1 sits at
// 4 + 3 x 1 + 0 = 7. A bone added, moved or removed here needs the same change in both hands' rows
// below.
const char* const HandRigBoneNames[NumHandRigBones] = {
    "Arm_1", "Arm_2", "Wrist", "Hand_1",
    "Finger_1_1", "Finger_1_2", "Finger_1_3", "Finger_2_1", "Finger_2_2", "Finger_2_3",
    "Finger_3_1", "Finger_3_2", "Finger_3_3", "Finger_4_1", "Finger_4_2", "Finger_4_3",
    "Finger_5_1", "Finger_5_2", "Finger_5_3",
    "ForearmTwist0", "ForearmTwist1", "ForearmTwist2"};

// PoseRotation knows a pose by its name, not by its place here, so the order only sets the row
// order of the pose table. A name with neither a branch there nor a recipe gives identity on every
// bone.
const char* const HandPoseNames[NumHandPoseNames] = {
    "HAND_OPEN", "HAND_RELAXED", "FIST", "POINT", "PINCH", "PRECISION_GRIP", "POWER_GRIP",
    "TRIGGER_GRIP", "DOOR_HANDLE", "LEVER", "STEERING_WHEEL", "BOX", "SMALL_OBJECT"};

// Left hand's rows first, then the right's, each in HandRigBoneNames order. The rotations are
// whole turns from the reference pose, not turns relative to the parent joint; ComposePose makes
// them parent-local. Closed Finger_2_1 has W 0.809, a turn of 72 degrees. The right hand's values
// are the left's with X and Z negated, apart from the last digits, so a change to one hand belongs
// in the other too.
const FHandRigBoneRow HandRigBoneTable[2 * NumHandRigBones] = {
    {0, "Arm_1", Ident, Ident},
    {0, "Arm_2", Ident, Ident},
    {0, "Wrist", Ident, Ident},
    {0, "Hand_1", Ident, Ident},
    {0, "Finger_1_1", {-0.079733551, 0.142698795, -0.353547692, 0.92102325}, {-0.055234246, 0.08129169, -0.27430287, 0.956607997}},
    {0, "Finger_1_2", {-0.184421241, 0.379164577, -0.328657597, 0.845107794}, {-0.122414693, 0.202670366, -0.269000262, 0.933583558}},
    {0, "Finger_1_3", {-0.265429199, 0.629048944, -0.280548662, 0.674638569}, {-0.167944387, 0.30676806, -0.262863576, 0.89921689}},
    {0, "Finger_2_1", {-0.074745208, 0.583013415, -0, 0.809017062}, {-0.054469902, 0.424865484, -1e-9, 0.903616309}},
    {0, "Finger_2_2", {-0.025702596, 0.980674028, -0.072082244, 0.180061117}, {-0.026323706, 0.804133177, -0.036096185, 0.592768192}},
    {0, "Finger_2_3", {-0.020978974, -0.941101611, 0.122751638, 0.31435585}, {0.000699798, 0.934034407, -0.06382826, 0.35143286}},
    {0, "Finger_3_1", {0.013665766, 0.587626338, 6e-8, 0.809017062}, {0.010492176, 0.451164603, -0, 0.892379105}},
    {0, "Finger_3_2", {0.092189282, 0.978625894, -0.050430566, 0.176774472}, {0.075585887, 0.837610364, -0.028366039, 0.540269434}},
    {0, "Finger_3_3", {-0.117522299, -0.937052429, 0.070287392, 0.321217805}, {0.104743332, 0.958622336, -0.04199668, 0.261358708}},
    {0, "Finger_4_1", {0.124218255, 0.574509501, -3e-8, 0.809016943}, {0.099943504, 0.46223861, -3e-8, 0.881105304}},
    {0, "Finger_4_2", {0.220508724, 0.959739923, -0.009229824, 0.173752457}, {0.194967657, 0.850958586, -0.005758509, 0.487671971}},
    {0, "Finger_4_3", {-0.207340419, -0.92251116, -0.042633519, 0.322746783}, {0.205109864, 0.962709963, 0.02491764, 0.174638569}},
    {0, "Finger_5_1", {0.256435215, 0.528897464, 6e-8, 0.809017062}, {0.212264061, 0.437794536, 3e-8, 0.873658895}},
    {0, "Finger_5_2", {0.435793668, 0.883116603, -0.004978849, 0.173678488}, {0.394004554, 0.799024105, -0.00330668, 0.45421356}},
    {0, "Finger_5_3", {-0.398163617, -0.854891479, -0.129302263, 0.306442976}, {0.398063749, 0.904343724, 0.083275229, 0.129510134}},
    {0, "ForearmTwist0", Ident, Ident},
    {0, "ForearmTwist1", Ident, Ident},
    {0, "ForearmTwist2", Ident, Ident},
    {1, "Arm_1", Ident, Ident},
    {1, "Arm_2", Ident, Ident},
    {1, "Wrist", Ident, Ident},
    {1, "Hand_1", Ident, Ident},
    {1, "Finger_1_1", {0.079733543, 0.142698765, 0.353547692, 0.92102325}, {0.055234272, 0.08129169, 0.27430284, 0.956607997}},
    {1, "Finger_1_2", {0.184421241, 0.379164577, 0.328657717, 0.845107794}, {0.122414671, 0.202670395, 0.269000262, 0.933583617}},
    {1, "Finger_1_3", {0.265429139, 0.629048884, 0.280548543, 0.674638629}, {0.167944357, 0.30676803, 0.262863547, 0.899216652}},
    {1, "Finger_2_1", {0.074745223, 0.583013415, 0, 0.809017062}, {0.054469902, 0.424865484, 1e-9, 0.903616309}},
    {1, "Finger_2_2", {0.025702596, 0.980674028, 0.072082244, 0.180061117}, {0.026323706, 0.804133177, 0.036096185, 0.592768192}},
    {1, "Finger_2_3", {0.020978976, -0.941101611, -0.122751638, 0.31435585}, {-0.00069979, 0.934034407, 0.06382826, 0.35143283}},
    {1, "Finger_3_1", {-0.013665766, 0.587626338, -6e-8, 0.809017062}, {-0.010492176, 0.451164603, -0, 0.892379105}},
    {1, "Finger_3_2", {-0.092189275, 0.978625953, 0.050430566, 0.176774457}, {-0.075585917, 0.837610364, 0.028366044, 0.540269494}},
    {1, "Finger_3_3", {0.117522299, -0.937052429, -0.070287421, 0.321217835}, {-0.104743332, 0.958622336, 0.041996695, 0.261358708}},
    {1, "Finger_4_1", {-0.124218255, 0.574509501, 3e-8, 0.809016943}, {-0.099943504, 0.46223861, 3e-8, 0.881105304}},
    {1, "Finger_4_2", {-0.220508724, 0.959739923, 0.009229824, 0.173752457}, {-0.194967657, 0.850958586, 0.005758509, 0.487671971}},
    {1, "Finger_4_3", {0.207340419, -0.92251116, 0.042633519, 0.322746783}, {-0.205109864, 0.962709963, -0.02491764, 0.174638569}},
    {1, "Finger_5_1", {-0.256435245, 0.528897464, -6e-8, 0.809017062}, {-0.212264076, 0.437794566, -3.1e-8, 0.873658895}},
    {1, "Finger_5_2", {-0.435793668, 0.883116603, 0.004978852, 0.173678488}, {-0.394004554, 0.799024105, 0.003306684, 0.45421356}},
    {1, "Finger_5_3", {0.398163617, -0.854891479, 0.129302263, 0.306442976}, {-0.398063749, 0.904343724, -0.083275229, 0.12951012}},
    {1, "ForearmTwist0", Ident, Ident},
    {1, "ForearmTwist1", Ident, Ident},
    {1, "ForearmTwist2", Ident, Ident},
};

namespace
{
struct FFingerRow
{
    // The row's position, not this name, ties the rotation to a finger: PoseRotation indexes the
    // rows by table bone minus 4, so Finger_3_2 must stay at row 7.
    const char* BoneName;
    FQuat Rotation;
};

// The left hand's precision grip; the right hand takes its mirror image.
constexpr FFingerRow PrecisionGripLeft[15] = {
    {"Finger_1_1", {-0.05495704, 0.11951568, -0.426770031, 0.894741893}},
    {"Finger_1_2", {-0.121516109, 0.308228403, -0.408394307, 0.850554705}},
    {"Finger_1_3", {-0.167816907, 0.495747149, -0.376938671, 0.764192104}},
    {"Finger_2_1", {-0.0549668, 0.428741872, -0, 0.901753306}},
    {"Finger_2_2", {-0.026400924, 0.810232282, -0.03683576, 0.584354281}},
    {"Finger_2_3", {0.001080413, 0.939209282, -0.065180928, 0.337099612}},
    {"Finger_3_1", {0.006138444, 0.263953209, -0, 0.964515924}},
    {"Finger_3_2", {0.042011924, 0.498729348, -0.008323146, 0.865699053}},
    {"Finger_3_3", {0.055489421, 0.581859231, -0.01153031, 0.811312437}},
    {"Finger_4_1", {0.013799762, 0.063823856, -0, 0.997865677}},
    {"Finger_4_2", {0.019927178, 0.089352533, -3.8892e-5, 0.995800734}},
    {"Finger_4_3", {0.019927174, 0.089352533, -3.8922e-5, 0.995800734}},
    {"Finger_5_1", {0.039733738, 0.081950821, 3e-8, 0.995844066}},
    {"Finger_5_2", {0.061927486, 0.126335248, -5.5517e-5, 0.9900527}},
    {"Finger_5_3", {0.061971191, 0.126582801, -4.5568e-5, 0.990018368}},
};

// The bone's table index 4 + 3(d-1) + (j-1) for finger bone "Finger_d_j"; digit is d - 1.
constexpr int32 FirstFingerBone = 4;
// Five digits of three joints. The division by 3 that finds a finger's digit and the size of
// PrecisionGripLeft rest on this layout.
constexpr int32 NumFingerBones = 15;

// Mirror across the component's XZ plane.
FQuat Mirror(const FQuat& Q) { return FQuat(-Q.X, Q.Y, -Q.Z, Q.W); }

// A pose's finger rotation: a share of the way from the open hand to the fist or to the wheel grip.
enum class EBase : uint8 { Closed, Wheel };
struct FBlend
{
    // Which rotation of the bone's HandRigBoneTable row lies at the far end of the blend.
    EBase Base;
    double Share;
};

// Per digit (thumb .. little) the blend that authors the pose.
struct FPoseRecipe
{
    // Matched without regard to case against the HandPoseNames entry being built.
    const char* Name;
    FBlend Digits[5];
};

// One share serves all three joints of a digit. HAND_OPEN, FIST, STEERING_WHEEL and PRECISION_GRIP
// have no recipe because PoseRotation answers them before it looks here. The same goes for POINT's
// index finger, so its share of 0 is not reached.
constexpr FPoseRecipe Recipes[] = {
    {"HAND_RELAXED", {{EBase::Closed, 0.18}, {EBase::Closed, 0.2}, {EBase::Closed, 0.24}, {EBase::Closed, 0.28}, {EBase::Closed, 0.32}}},
    {"POINT", {{EBase::Closed, 0.85}, {EBase::Closed, 0.0}, {EBase::Closed, 1.0}, {EBase::Closed, 1.0}, {EBase::Closed, 1.0}}},
    {"PINCH", {{EBase::Closed, 0.55}, {EBase::Closed, 0.6}, {EBase::Closed, 0.3}, {EBase::Closed, 0.25}, {EBase::Closed, 0.2}}},
    {"POWER_GRIP", {{EBase::Wheel, 0.9}, {EBase::Wheel, 1.0}, {EBase::Wheel, 1.0}, {EBase::Wheel, 1.0}, {EBase::Wheel, 1.0}}},
    {"TRIGGER_GRIP", {{EBase::Closed, 0.7}, {EBase::Closed, 0.4}, {EBase::Closed, 0.85}, {EBase::Closed, 0.9}, {EBase::Closed, 0.95}}},
    {"DOOR_HANDLE", {{EBase::Wheel, 0.6}, {EBase::Wheel, 0.85}, {EBase::Wheel, 1.0}, {EBase::Wheel, 1.0}, {EBase::Wheel, 1.0}}},
    {"LEVER", {{EBase::Wheel, 0.7}, {EBase::Wheel, 0.85}, {EBase::Wheel, 0.85}, {EBase::Wheel, 0.9}, {EBase::Wheel, 0.9}}},
    {"BOX", {{EBase::Closed, 0.3}, {EBase::Closed, 0.3}, {EBase::Closed, 0.32}, {EBase::Closed, 0.34}, {EBase::Closed, 0.36}}},
    {"SMALL_OBJECT", {{EBase::Closed, 0.55}, {EBase::Closed, 0.6}, {EBase::Closed, 0.62}, {EBase::Closed, 0.64}, {EBase::Closed, 0.66}}},
};

// The pose table is built during static initialisation, before the name table may exist: compare plainly.
bool SameName(const char* A, const char* B) { return strcasecmp(A, B) == 0; }

// Returns the first recipe of that name, or null, which the caller turns into identity.
const FPoseRecipe* FindRecipe(const char* Pose)
{
    for (const FPoseRecipe& R : Recipes)
        if (SameName(R.Name, Pose)) return &R;
    return nullptr;
}

// The finger rotation of one named pose for one hand's table bone.
FQuat PoseRotation(int32 Hand, int32 Pose, int32 Bone)
{
    const int32 Finger = Bone - FirstFingerBone;
    // The arm, wrist, hand and twist bones stay at the reference pose in every named pose: bones 0
    // to 3 give a negative number here, and 19 to 21 give 15 to 17.
    if (Finger < 0 || Finger >= NumFingerBones) return Ident;
    // With 22 bones per hand, the right Finger_2_1 is row 1 x 22 + 7 = 29.
    const FHandRigBoneRow& Row = HandRigBoneTable[Hand * NumHandRigBones + Bone];
    const char* Name = HandPoseNames[Pose];
    const bool bOpen = SameName(Name, "HAND_OPEN");
    if (SameName(Name, "FIST")) return Row.Closed;
    if (SameName(Name, "STEERING_WHEEL")) return Row.Wheel;
    // POINT leaves this branch early for the index finger alone; its other digits fall through to
    // the recipe.
    if (bOpen || SameName(Name, "POINT"))
    {
        // The open hand's rows as measured: five of them sit a rounding step off the identity.
        static constexpr struct { int32 Hand; int32 Finger; FQuat Q; } Near[] = {
            {0, 5, {-1e-9, -1e-9, -0.0, 1.0}}, {0, 9, {-0.0, 0.0, -3e-8, 0.99999994}}, {1, 2, {-0.0, 0.0, -0.0, 0.99999994}},
            {1, 5, {1e-9, -1e-9, -0.0, 1.0}}, {1, 9, {-0.0, 0.0, 3e-8, 0.99999994}}};
        // The pointing index finger is the open hand's.
        if (bOpen || (Finger >= 3 && Finger < 6))
        {
            // Finger is the 0 to 14 number, so 5 is Finger_2_3 and 9 is Finger_4_1. For POINT only
            // the two rows with finger 5 can match.
            for (const auto& N : Near)
                if (N.Hand == Hand && N.Finger == Finger) return N.Q;
            return Ident;
        }
    }
    // Only the left hand is stored, so an edit to those rows changes both hands.
    if (SameName(Name, "PRECISION_GRIP"))
        return Hand == 0 ? PrecisionGripLeft[Finger].Rotation : Mirror(PrecisionGripLeft[Finger].Rotation);
    const FPoseRecipe* Recipe = FindRecipe(HandPoseNames[Pose]);
    if (!Recipe) return Ident;
    // Finger 7, the middle finger's second joint, gives 7 / 3 = 2, the third entry; the highest,
    // 14, gives 4.
    const FBlend& B = Recipe->Digits[Finger / 3];
    const FQuat& Base = B.Base == EBase::Closed ? Row.Closed : Row.Wheel;
    // A full share copies the row, so the poses that wrap like the wheel hold its values exactly.
    if (B.Share >= 1.0) return Base;
    // Slerp from the identity scales the turn's angle and keeps its axis. For Finger_2_1 in
    // HAND_RELAXED, 0.2 of the fist's 72 degrees is 14.4 degrees.
    return FQuat::Slerp(FQuat(0, 0, 0, 1), Base, B.Share);
}

TArray<FHandPoseRotationRow> BuildPoseTable()
{
    TArray<FHandPoseRotationRow> Rows;
    // One row for each hand, pose and bone, so the array does not grow while it fills: 2 x 13 x 22
    // = 572.
    Rows.Reserve(2 * NumHandPoseNames * NumHandRigBones);
    // Bones vary fastest, then poses, then hands. BuildHandRig finds rows by hand, pose and bone
    // name, so it needs each combination present, not this order.
    for (int32 Hand = 0; Hand < 2; ++Hand)
        for (int32 Pose = 0; Pose < NumHandPoseNames; ++Pose)
            for (int32 Bone = 0; Bone < NumHandRigBones; ++Bone)
                Rows.Add({Hand, HandPoseNames[Pose], HandRigBoneNames[Bone], PoseRotation(Hand, Pose, Bone)});
    return Rows;
}
}  // namespace

// Keep this definition below the tables it is built from: within one source file, statics that
// need run-time initialisation are set up in order of definition. Another file's static
// initialiser cannot count on finding it filled; TableNames avoids that by reading it on first
// use.
const TArray<FHandPoseRotationRow> HandPoseRotationTable = BuildPoseTable();
