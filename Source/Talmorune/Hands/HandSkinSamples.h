// The built-in skin samples of the two hand-only meshes: 160 weighted skin points for each of the six parts
// of each hand, so the solvers can measure the posed skin against a grip surface without the mesh's vertices.
#pragma once

#include "Engine/Core/Math.h"

#include <array>

struct FHandSkinSample
{
    int32 Hand = 0;                     // 0 left, 1 right
    int32 Part = 0;                     // 0 thumb, 1 index, 2 middle, 3 ring, 4 little finger, 5 palm
    FVector Position;                   // cm, component space of that hand's hand-only mesh in reference pose
    const wchar_t* BoneNames[4] = {};   // influencing bones, largest weight first; unused slots name "Hand_1"
    float Weights[4] = {};              // weight of each slot's bone; unused slots 0
};

inline constexpr int32 NumHandSkinSamplesPerPart = 160;
inline constexpr int32 NumHandSkinSamples = 2 * 6 * NumHandSkinSamplesPerPart;

// Twelve blocks of 160: the left hand's parts 0 to 5, then the right hand's; record k is sample k mod 160 of
// hand k / 960, part (k mod 960) / 160. The right hand mirrors the left across its component's XZ plane.
extern const std::array<FHandSkinSample, NumHandSkinSamples> HandSkinSamples;
