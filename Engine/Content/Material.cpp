// Materials: parameter lookups through the instance chain, dynamic instances, the basic-shape material and
// the ".mat.json" reader.
#include "Engine/Content/Material.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Render/Texture.h"

// Answers named-parameter lookups for materials, makes run-time instances, and turns JSON material
// files into UMaterial objects. A lookup starts at the material it is called on and climbs through
// GetParent until one holds the name, so an instance stores only what it overrides. Surface fields
// such as BaseColor take no part in that climb, because Create copies them once. The file reader
// gathers and checks its input in locals before it makes the object, and a static initialiser
// registers it for ".mat.json".
IMPLEMENT_CLASS(UMaterialInterface)
IMPLEMENT_CLASS(UMaterial)
IMPLEMENT_CLASS(UMaterialInstanceDynamic)

namespace
{
// Own value first, then the parents', nearest first.
template <typename T>
bool FindParameter(const UMaterialInterface* Material, TMap<FName, T> UMaterialInterface::*Map, FName Name, T& Out)
{
    // The walk ends where GetParent returns null, so a parent chain must not loop back on itself.
    for (const UMaterialInterface* M = Material; M; M = M->GetParent())
    {
        const TMap<FName, T>& Values = M->*Map;
        if (auto It = Values.find(Name); It != Values.end())
        {
            Out = It->second;
            return true;
        }
    }
    // Out is untouched on a miss, so a caller can preset it with a fallback value.
    return false;
}

bool ReadColor(const FContentJson& J, FLinearColor& Out)
{
    // Alpha is preset to 1 for the three-number form. Out is written only on success, so a failed
    // read leaves the caller's default alone.
    double C[4] = {0, 0, 0, 1};
    if (!ReadJsonNumbers(J, 3, 4, C)) return false;
    Out = FLinearColor(static_cast<float>(C[0]), static_cast<float>(C[1]), static_cast<float>(C[2]), static_cast<float>(C[3]));
    return true;
}
}  // namespace

bool UMaterialInterface::GetScalarParameterValue(FName Name, float& Out) const
{
    return FindParameter(this, &UMaterialInterface::ScalarParameters, Name, Out);
}

bool UMaterialInterface::GetVectorParameterValue(FName Name, FLinearColor& Out) const
{
    return FindParameter(this, &UMaterialInterface::VectorParameters, Name, Out);
}

bool UMaterialInterface::GetTextureParameterValue(FName Name, UTexture*& Out) const
{
    // A stored null texture still counts as found: it hides the parent's texture, and the result
    // is true with Out null.
    return FindParameter(this, &UMaterialInterface::TextureParameters, Name, Out);
}

FString UMaterialInterface::GetPathName() const
{
    // Create leaves AssetPath empty, so an instance climbs to the nearest ancestor with a path.
    // The result is empty if none has one.
    if (!AssetPath.IsEmpty()) return AssetPath;
    const UMaterialInterface* P = GetParent();
    return P ? P->GetPathName() : FString();
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* Parent, UObject* Outer)
{
    if (!Parent) return nullptr;
    // Named after the material it instances, so code that matches material names sees through the instance.
    UMaterialInstanceDynamic* M = NewObject<UMaterialInstanceDynamic>(Outer, nullptr, FName(Parent->GetName()));
    M->Parent = Parent;
    // The surface starts as the parent's; parameters stay empty so lookups fall back to the parent.
    M->BaseColor = Parent->BaseColor;
    // These are copies taken now. A later change to the parent's Roughness does not reach the
    // instance, while a later change to one of its named parameters does, through Parent.
    M->Emissive = Parent->Emissive;
    M->Opacity = Parent->Opacity;
    M->Roughness = Parent->Roughness;
    M->Metallic = Parent->Metallic;
    M->bUnlit = Parent->bUnlit;
    M->bTwoSided = Parent->bTwoSided;
    M->BaseTexture = Parent->BaseTexture;
    M->BaseTexturePath = Parent->BaseTexturePath;
    return M;
}

UMaterial* GetBasicShapeMaterial()
{
    // Built on the first call and shared by later callers, so changing it changes the look of each
    // mesh that uses it.
    static UMaterial* M = [] {
        UMaterial* R = NewObject<UMaterial>(nullptr, nullptr, FName("BasicShapeMaterial"));
        R->BaseColor = FLinearColor(0.75f, 0.75f, 0.75f, 1.f);
        R->AssetPath = "/Engine/BasicShapes/BasicShapeMaterial";
        return R;
    }();
    return M;
}

UObject* LoadMaterialFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FContentJson Root;
    if (!FContentJson::ParseFile(FilePath, Root, OutError)) return nullptr;
    const auto Fail = [&](const FContentJson& At, const char* Field, const char* What) -> UObject* {
        OutError = FString::Printf("%s:%d: field '%s': %s", *FilePath, At.Line, Field, What);
        return nullptr;
    };
    if (!Root.IsObject()) return Fail(Root, "", "a material file holds one JSON object");
    // A misspelt key is reported instead of silently ignored. A new field must be added to this
    // list as well as read below.
    if (const char* Unknown = FindUnknownJsonKey(Root, {"baseColor", "emissive", "opacity", "roughness", "metallic", "unlit", "twoSided",
                                                         "texture", "scalars", "vectors"}))
        return Fail(*Root.Find(Unknown), Unknown, "unknown field");

    // The locals are assigned to the material unconditionally at the end, so these values, not the
    // header's, are what an absent key gives. Keep the two in step.
    FLinearColor BaseColor(0.7f, 0.7f, 0.7f, 1.f), Emissive(0, 0, 0, 1);  // the class defaults
    float Scalars[3] = {1.f, 0.6f, 0.f};  // opacity, roughness, metallic
    bool Flags[2] = {false, false};       // unlit, two-sided
    FString Texture;
    TMap<FName, float> ScalarParameters;
    TMap<FName, FLinearColor> VectorParameters;

    if (const FContentJson* J = Root.Find("baseColor"); J && !ReadColor(*J, BaseColor)) return Fail(*J, "baseColor", "expected [r, g, b] or [r, g, b, a]");
    if (const FContentJson* J = Root.Find("emissive"); J && !ReadColor(*J, Emissive)) return Fail(*J, "emissive", "expected [r, g, b] or [r, g, b, a]");
    const char* ScalarNames[3] = {"opacity", "roughness", "metallic"};
    // The index ties ScalarNames to Scalars, and the assignments at the end rely on the same
    // order: 0 opacity, 1 roughness, 2 metallic.
    for (int32 i = 0; i < 3; ++i)
        if (const FContentJson* J = Root.Find(ScalarNames[i]))
        {
            if (!J->IsNumber()) return Fail(*J, ScalarNames[i], "expected a number");
            Scalars[i] = static_cast<float>(J->Number);
        }
    const char* FlagNames[2] = {"unlit", "twoSided"};
    for (int32 i = 0; i < 2; ++i)
        if (const FContentJson* J = Root.Find(FlagNames[i]))
        {
            if (!J->IsBool()) return Fail(*J, FlagNames[i], "expected true or false");
            Flags[i] = J->bBool;
        }
    if (const FContentJson* J = Root.Find("texture"))
    {
        if (!J->IsString() && !J->IsNull()) return Fail(*J, "texture", "expected an asset path");
        Texture = J->String;
    }
    if (const FContentJson* J = Root.Find("scalars"))
    {
        if (!J->IsObject()) return Fail(*J, "scalars", "expected an object of named numbers");
        // Keys[i] names Items[i]. If two keys give the same FName, the later one wins.
        for (size_t i = 0; i < J->Keys.size(); ++i)
        {
            if (!J->Items[i].IsNumber()) return Fail(J->Items[i], ("scalars." + J->Keys[i]).c_str(), "expected a number");
            ScalarParameters[FName(J->Keys[i].c_str())] = static_cast<float>(J->Items[i].Number);
        }
    }
    if (const FContentJson* J = Root.Find("vectors"))
    {
        if (!J->IsObject()) return Fail(*J, "vectors", "expected an object of named colours");
        for (size_t i = 0; i < J->Keys.size(); ++i)
        {
            FLinearColor C;
            if (!ReadColor(J->Items[i], C)) return Fail(J->Items[i], ("vectors." + J->Keys[i]).c_str(), "expected [r, g, b] or [r, g, b, a]");
            VectorParameters[FName(J->Keys[i].c_str())] = C;
        }
    }

    // Created only after the checks above have passed, so a malformed file leaves no half-filled
    // material behind.
    UMaterial* M = NewObject<UMaterial>(nullptr, nullptr, FName(AssetObjectName(AssetPath)));
    M->AssetPath = AssetPath;
    M->BaseColor = BaseColor;
    M->Emissive = Emissive;
    M->Opacity = Scalars[0];
    M->Roughness = Scalars[1];
    M->Metallic = Scalars[2];
    M->bUnlit = Flags[0];
    M->bTwoSided = Flags[1];
    M->ScalarParameters = std::move(ScalarParameters);
    M->VectorParameters = std::move(VectorParameters);
    // The path is kept even if the texture then fails to load.
    M->BaseTexturePath = Texture;
    // A missing texture leaves the material untextured.
    if (!Texture.IsEmpty()) M->BaseTexture = Cast<UTexture>(LoadAssetByPath(UTexture::StaticClass(), Texture));
    return M;
}

// The comma expression registers the loader for its side effect and yields true. It runs during
// static initialisation, whose order across source files is not fixed, so RegisterAssetLoader must
// not depend on another file's globals being ready.
static const bool GMaterialLoaderRegistered = (RegisterAssetLoader(UMaterial::StaticClass(), ".mat.json", &LoadMaterialFile), true);
