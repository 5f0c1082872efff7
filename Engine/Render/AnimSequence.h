// UAnimationAsset and UAnimSequence: per-bone tracks of parent-local transforms keyed in time, sampled linearly.
// Read from ".anim.json" files.
#pragma once

#include "Engine/Object/Class.h"

class FReferenceSkeleton;

class UAnimationAsset : public UObject
{
    TALMO_CLASS(UAnimationAsset, UObject)

    // Length of the animation, s.
    virtual float GetPlayLength() const { return 0.f; }
    // Writes the pose at Time into OutLocal (one parent-local transform per bone of Skeleton); bones without a
    // track keep what OutLocal holds.
    virtual void GetBonePose(float Time, const FReferenceSkeleton& Skeleton, TArray<FTransform>& OutLocal) const {}
    FString AssetPath;
    FString GetPathName() const { return AssetPath; }
};

TALMO_REFLECT_EMPTY(UAnimationAsset)

// One bone's keys; times ascend strictly. A track with one key holds its bone still.
struct FRawAnimTrack
{
    FName BoneName;
    TArray<float> KeyTimes;          // s
    TArray<FTransform> KeyTransforms;  // parent-local
};

class UAnimSequence : public UAnimationAsset
{
    TALMO_CLASS(UAnimSequence, UAnimationAsset)

    float SequenceLength = 0.f;  // s
    TArray<FRawAnimTrack> Tracks;

    float GetPlayLength() const override { return SequenceLength; }
    void GetBonePose(float Time, const FReferenceSkeleton& Skeleton, TArray<FTransform>& OutLocal) const override;
    // The track's transform at Time: linear in translation and scale, spherical in rotation; held past the ends.
    static FTransform SampleTrack(const FRawAnimTrack& Track, float Time);
};

TALMO_REFLECT_EMPTY(UAnimSequence)

// Reads an animation file (".anim.json"); null with OutError naming the file, line and field when it is malformed.
UObject* LoadAnimSequenceFile(const FString& AssetPath, const FString& FilePath, FString& OutError);
