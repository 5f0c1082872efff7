// The rotation and transform products written out plainly and compiled in a unit of their own, out of line: what
// the engine's inline forms must give bit for bit wherever the compiler places them.
#pragma once

#include "Engine/Core/Math.h"

namespace MathReference
{
FQuat RotatorToQuat(const FRotator& R);
FQuat Multiply(const FQuat& A, const FQuat& B);
FVector Rotate(const FQuat& Q, const FVector& V);
FTransform Compose(const FTransform& Child, const FTransform& Parent);
FTransform Inverse(const FTransform& T);
FTransform Relative(const FTransform& T, const FTransform& Other);
FVector InversePosition(const FTransform& T, const FVector& V);
}  // namespace MathReference
