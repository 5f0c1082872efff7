// The engine's key table.
#include "Engine/Input/Keys.h"

namespace EKeys
{
// Each entry of the list defines a constant whose key name is its own identifier. Keys.h declares
// the constants from the same list, so a key is added there once.
#define TALMO_KEY(Name) const FKey Name(#Name);
#include "Engine/Input/KeyList.inl"
#undef TALMO_KEY
}  // namespace EKeys

namespace
{
// Built on first use from the names alone, so it never depends on the order of static initialisation.
const std::unordered_map<FName, FKey>& KeyTable()
{
    static const std::unordered_map<FName, FKey> Table = [] {
        std::unordered_map<FName, FKey> T;
        static const char* const Names[] = {
#define TALMO_KEY(Name) #Name,
#include "Engine/Input/KeyList.inl"
#undef TALMO_KEY
        };
        // emplace keeps the first entry if a name occurs twice.
        for (const char* N : Names) T.emplace(FName(N), FKey(N));
        return T;
    }();
    return Table;
}
}  // namespace

FKey EKeys::FromName(const FString& Name)
{
    const auto It = KeyTable().find(FName(Name.TrimStartAndEnd()));
    // An unknown name gives a default key, which fails IsValid; the settings reader relies on that
    // to report bad lines.
    return It != KeyTable().end() ? It->second : FKey();
}

// A key can be constructed from any name, so only the table tells whether it exists.
bool FKey::IsValid() const { return !KeyName.IsNone() && KeyTable().count(KeyName) != 0; }

bool FKey::IsMouseButton() const
{
    // Wheel steps up and down count as buttons; the wheel's amount is an axis, listed in IsAxis1D.
    static const FName Buttons[] = {"LeftMouseButton", "RightMouseButton", "MiddleMouseButton", "ThumbMouseButton",
                                    "ThumbMouseButton2", "MouseScrollUp", "MouseScrollDown"};
    for (FName B : Buttons)
        if (B == KeyName) return true;
    return false;
}

bool FKey::IsAxis1D() const
{
    static const FName Axes[] = {"MouseX", "MouseY", "MouseWheelAxis"};
    for (FName A : Axes)
        if (A == KeyName) return true;
    return false;
}

bool FKey::IsModifierKey() const
{
    static const FName Mods[] = {"LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt"};
    for (FName M : Mods)
        if (M == KeyName) return true;
    return false;
}
