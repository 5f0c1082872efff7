// Animation sequences: linear sampling of per-bone tracks and the ".anim.json" reader.
#include "Engine/Render/AnimSequence.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Render/SkeletalMesh.h"

#include <cmath>

// Loads animation sequences from JSON and samples them into bone transforms. The loader,
// registered for ".anim.json" at program start, checks the whole file and stops at the first error
// with its file, line and field; only then does it create the asset. GetBonePose later looks up
// each track's bone by name and has SampleTrack blend the two keys around the given time. Sampling
// relies on the ascending key times that the loader enforces, so tracks filled in any other way
// have to keep that order.
IMPLEMENT_CLASS(UAnimationAsset)
IMPLEMENT_CLASS(UAnimSequence)

FTransform UAnimSequence::SampleTrack(const FRawAnimTrack& Track, float Time)
{
    // Times and transforms are parallel arrays; taking the shorter length keeps the indexing in
    // range if they differ.
    const int32 N = FMath::Min(Track.KeyTimes.Num(), Track.KeyTransforms.Num());
    if (N == 0) return FTransform::Identity;
    // Times before the first key or after the last hold that key's transform. Nothing is
    // extrapolated or looped here, so a caller that wants looping has to wrap Time itself.
    if (N == 1 || Time <= Track.KeyTimes[0]) return Track.KeyTransforms[0];
    if (Time >= Track.KeyTimes[N - 1]) return Track.KeyTransforms[N - 1];
    // The key pair around Time; key counts are small, so a linear walk beats a search's bookkeeping.
    int32 i = 1;
    while (i < N - 1 && Track.KeyTimes[i] < Time) ++i;
    // The walk stops at the first key not earlier than Time, so i - 1 and i enclose it. With keys
    // at 0, 1 and 3 and Time 2, i is 2, T0 is 1, T1 is 3 and Alpha is 0.5.
    const float T0 = Track.KeyTimes[i - 1], T1 = Track.KeyTimes[i];
    // Two keys at the same time would divide by zero; the later one is taken instead.
    const double Alpha = T1 > T0 ? (Time - T0) / (T1 - T0) : 1.0;
    const FTransform& A = Track.KeyTransforms[i - 1];
    const FTransform& B = Track.KeyTransforms[i];
    FTransform Out;
    Out.Translation = FMath::Lerp(A.Translation, B.Translation, Alpha);
    Out.Scale3D = FMath::Lerp(A.Scale3D, B.Scale3D, Alpha);
    // Rotations are blended along the arc between them, and normalising keeps rounding errors out
    // of the unit length.
    Out.Rotation = FQuat::Slerp(A.Rotation, B.Rotation, Alpha).GetNormalized();
    return Out;
}

// Overwrites only bones that have a track and lie within OutLocal, which is not resized. The
// caller therefore sizes and fills it first, for example with the reference pose, and bones
// without a track keep those values. Tracks for bones outside the array are skipped, so a sequence
// can name bones the skeleton lacks.
void UAnimSequence::GetBonePose(float Time, const FReferenceSkeleton& Skeleton, TArray<FTransform>& OutLocal) const
{
    for (const FRawAnimTrack& Track : Tracks)
    {
        const int32 Bone = Skeleton.FindBoneIndex(Track.BoneName);
        if (OutLocal.IsValidIndex(Bone)) OutLocal[Bone] = SampleTrack(Track, Time);
    }
}

namespace
{
// Returns false so that ReadKey can report and leave in one statement. The loader returns a
// pointer, so there the comma operator discards the false and yields nullptr.
bool Fail(FString& OutError, const FString& FilePath, const FContentJson& At, const FString& Field, const char* What)
{
    OutError = FString::Printf("%s:%d: field '%s': %s", *FilePath, At.Line, *Field, What);
    return false;
}

// One key: {"time", "location", "rotation" ([x, y, z, w] or [pitch, yaw, roll]), "scale"}.
bool ReadKey(const FContentJson& K, const FString& Field, const FString& FilePath, FString& OutError, float& OutTime, FTransform& Out)
{
    if (!K.IsObject()) return Fail(OutError, FilePath, K, Field, "expected {\"time\", \"location\", \"rotation\", \"scale\"}");
    if (const char* Unknown = FindUnknownJsonKey(K, {"time", "location", "rotation", "scale"}))
        return Fail(OutError, FilePath, *K.Find(Unknown), Field + "." + Unknown, "unknown field");
    const FContentJson* T = K.Find("time");
    // A missing field has no line of its own, so the error points at the enclosing object instead.
    if (!T || !T->IsNumber() || !std::isfinite(T->Number) || T->Number < 0)
        return Fail(OutError, FilePath, T ? *T : K, Field + ".time", "expected a time in seconds, not negative");
    OutTime = static_cast<float>(T->Number);
    double V[4];
    int32 Count = 0;
    // Location, rotation and scale are optional: a part that is left out keeps the value Out came
    // in with, which is a default FTransform from the loader.
    if (const FContentJson* J = K.Find("location"))
    {
        if (!ReadJsonNumbers(*J, 3, 3, V)) return Fail(OutError, FilePath, *J, Field + ".location", "expected [x, y, z]");
        Out.Translation = FVector(V[0], V[1], V[2]);
    }
    if (const FContentJson* J = K.Find("rotation"))
    {
        if (!ReadJsonNumbers(*J, 3, 4, V, &Count))
            return Fail(OutError, FilePath, *J, Field + ".rotation", "expected a quaternion [x, y, z, w] or a rotator [pitch, yaw, roll]");
        // The number of values picks the form: three are pitch, yaw and roll, four a quaternion.
        if (Count == 3) Out.Rotation = FRotator(V[0], V[1], V[2]).Quaternion();
        else
        {
            const FQuat Q(V[0], V[1], V[2], V[3]);
            // Normalising divides by the length, so a quaternion close to zero is refused first.
            // Other lengths are accepted and scaled: [0, 0, 0, 2] becomes [0, 0, 0, 1].
            if (Q.Size() < 1e-6) return Fail(OutError, FilePath, *J, Field + ".rotation", "a quaternion of zero length is no rotation");
            Out.Rotation = Q.GetNormalized();
        }
    }
    if (const FContentJson* J = K.Find("scale"))
    {
        if (!ReadJsonNumbers(*J, 3, 3, V)) return Fail(OutError, FilePath, *J, Field + ".scale", "expected [x, y, z]");
        Out.Scale3D = FVector(V[0], V[1], V[2]);
    }
    return true;
}
}  // namespace

UObject* LoadAnimSequenceFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FContentJson Root;
    if (!FContentJson::ParseFile(FilePath, Root, OutError)) return nullptr;
    if (!Root.IsObject()) return Fail(OutError, FilePath, Root, "", "an animation file holds one JSON object"), nullptr;
    if (const char* Unknown = FindUnknownJsonKey(Root, {"length", "tracks"}))
        return Fail(OutError, FilePath, *Root.Find(Unknown), Unknown, "unknown field"), nullptr;
    const FContentJson* Length = Root.Find("length");
    if (!Length || !Length->IsNumber() || !std::isfinite(Length->Number) || Length->Number < 0)
        return Fail(OutError, FilePath, Length ? *Length : Root, "length", "expected the length in seconds, not negative"), nullptr;
    const FContentJson* TracksJ = Root.Find("tracks");
    if (!TracksJ || !TracksJ->IsArray()) return Fail(OutError, FilePath, TracksJ ? *TracksJ : Root, "tracks", "expected an array of tracks"), nullptr;

    TArray<FRawAnimTrack> Tracks;
    for (size_t i = 0; i < TracksJ->Items.size(); ++i)
    {
        const FContentJson& Tj = TracksJ->Items[i];
        const FString Field = FString::Printf("tracks[%d]", static_cast<int32>(i));
        if (!Tj.IsObject()) return Fail(OutError, FilePath, Tj, Field, "expected {\"bone\", \"keys\"}"), nullptr;
        if (const char* Unknown = FindUnknownJsonKey(Tj, {"bone", "keys"}))
            return Fail(OutError, FilePath, *Tj.Find(Unknown), Field + "." + Unknown, "unknown field"), nullptr;
        const FContentJson* Bone = Tj.Find("bone");
        if (!Bone || !Bone->IsString() || Bone->String.empty()) return Fail(OutError, FilePath, Bone ? *Bone : Tj, Field + ".bone", "expected a bone name"), nullptr;
        const FContentJson* Keys = Tj.Find("keys");
        if (!Keys || !Keys->IsArray() || Keys->Items.empty())
            return Fail(OutError, FilePath, Keys ? *Keys : Tj, Field + ".keys", "expected a non-empty array of keys"), nullptr;
        FRawAnimTrack Track;
        Track.BoneName = FName(Bone->String.c_str());
        for (size_t k = 0; k < Keys->Items.size(); ++k)
        {
            const FString KeyField = FString::Printf("%s.keys[%d]", *Field, static_cast<int32>(k));
            float Time = 0;
            FTransform T;
            if (!ReadKey(Keys->Items[k], KeyField, FilePath, OutError, Time, T)) return nullptr;
            // Equal times are refused as well as falling ones. The comparison uses the stored
            // floats, so two times that differ only beyond float precision count as equal.
            if (!Track.KeyTimes.IsEmpty() && Time <= Track.KeyTimes.Last())
                return Fail(OutError, FilePath, Keys->Items[k], KeyField + ".time", "key times must ascend"), nullptr;
            if (Time > Length->Number) return Fail(OutError, FilePath, Keys->Items[k], KeyField + ".time", "beyond the animation's length"), nullptr;
            Track.KeyTimes.Add(Time);
            Track.KeyTransforms.Add(T);
        }
        Tracks.Add(std::move(Track));
    }

    // The asset is created only after the whole file has passed, so an error cannot leave a
    // half-filled one behind.
    UAnimSequence* Anim = NewObject<UAnimSequence>();
    Anim->SequenceLength = static_cast<float>(Length->Number);
    Anim->Tracks = std::move(Tracks);
    Anim->AssetPath = AssetPath;
    return Anim;
}

// The comma expression exists to run the registration during static initialisation; its value is
// just true.
static const bool GAnimSequenceLoaderRegistered =
    (RegisterAssetLoader(UAnimSequence::StaticClass(), ".anim.json", &LoadAnimSequenceFile), true);
