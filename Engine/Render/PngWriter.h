// PNG files from 8-bit RGBA pictures, compressed fast (zlib level 1).
#pragma once

#include "Engine/Core/Math.h"

// Writes Width x Height pixels, top row first, to Path, creating missing folders. False with OutError naming
// the file and the cause when the size is empty, the pixels are too few or the file cannot be written.
bool SavePNGFile(const FString& Path, int32 Width, int32 Height, const TArray<FColor>& Pixels, FString& OutError);
