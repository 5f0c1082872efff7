// Materials: parameter lookups through dynamic instances and the material file.
#include "Engine/Content/Material.h"
#include "Tests/Engine/Content/ContentTestFiles.h"

#include <gtest/gtest.h>

// Checks where a material's parameter values come from, first through dynamic instances and then
// from a JSON file. The first test stacks two instances on a base material and reads through the
// top one, so a lookup has to walk the chain until some level holds the name. The second test
// loads a well-formed file and compares its fields, then gives broken texts to the same loader and
// expects null plus a message that names the file and the field.
TEST(Material, DynamicInstanceParametersFallBackToTheParentChain)
{
    UMaterial* Base = NewObject<UMaterial>(nullptr, nullptr, FName("M_Lona_PVC_Branca"));
    Base->AssetPath = "/Game/Test/M_Lona_PVC_Branca";
    Base->BaseColor = FLinearColor(0.9f, 0.9f, 0.85f);
    Base->ScalarParameters[FName("Wetness")] = 0.25f;
    Base->VectorParameters[FName("Tint")] = FLinearColor(1, 0, 0);

    UMaterialInstanceDynamic* First = UMaterialInstanceDynamic::Create(Base, nullptr);
    UMaterialInstanceDynamic* Second = UMaterialInstanceDynamic::Create(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(UMaterialInstanceDynamic::Create(nullptr, nullptr), nullptr);

    float S = 0;
    FLinearColor V;
    // Neither instance holds a value of its own yet, so this read passes Second and First and ends
    // at Base with 0.25.
    EXPECT_TRUE(Second->GetScalarParameterValue(FName("wetness"), S)) << "parameter names ignore case";
    EXPECT_FLOAT_EQ(S, 0.25f);

    First->SetScalarParameterValue(FName("Wetness"), 0.75f);
    Second->SetVectorParameterValue(FName("Tint"), FLinearColor(0, 0, 1));
    EXPECT_TRUE(Second->GetScalarParameterValue(FName("Wetness"), S));
    EXPECT_FLOAT_EQ(S, 0.75f) << "the nearer instance wins";
    EXPECT_TRUE(Second->GetVectorParameterValue(FName("Tint"), V));
    EXPECT_EQ(V, FLinearColor(0, 0, 1));
    EXPECT_TRUE(Base->GetScalarParameterValue(FName("Wetness"), S));
    EXPECT_FLOAT_EQ(S, 0.25f) << "an instance never changes its parent";
    // No level of the chain holds this name, so the lookup reports false.
    EXPECT_FALSE(Second->GetScalarParameterValue(FName("Roughness2"), S));

    EXPECT_EQ(Second->BaseColor, Base->BaseColor);
    EXPECT_EQ(Second->GetPathName(), FString("/Game/Test/M_Lona_PVC_Branca"));
    EXPECT_TRUE(Second->GetName().Contains("Lona_PVC"));
}

TEST(Material, MaterialFileReadsSurfaceAndNamedParameters)
{
    FTempContentDir Dir("mat");
    const FString File = Dir.Write("M_Asphalt.mat.json",
                                   R"({"baseColor": [0.1, 0.1, 0.12], "emissive": [0, 0, 0], "opacity": 0.5, "roughness": 0.9,
                                       "unlit": true, "scalars": {"Grain": 2.0}, "vectors": {"Stripe": [1, 1, 0, 1]}})");
    FString Error;
    UMaterial* M = Cast<UMaterial>(LoadMaterialFile("/Game/Test/M_Asphalt.M_Asphalt", File, Error));
    ASSERT_NE(M, nullptr) << *Error;
    EXPECT_EQ(M->GetName(), FString("M_Asphalt"));
    // The file gives three numbers; the absent fourth is taken as an alpha of 1.
    EXPECT_EQ(M->BaseColor, FLinearColor(0.1f, 0.1f, 0.12f, 1.f));
    EXPECT_FLOAT_EQ(M->Opacity, 0.5f);
    // The file has no entry for metallic or two-sided, so this check and the bTwoSided one below
    // read defaults.
    EXPECT_FLOAT_EQ(M->Metallic, 0.f);
    EXPECT_TRUE(M->bUnlit);
    EXPECT_FALSE(M->bTwoSided);
    float Grain = 0;
    EXPECT_TRUE(M->GetScalarParameterValue(FName("Grain"), Grain));
    EXPECT_FLOAT_EQ(Grain, 2.f);

    const struct
    {
        const char* Text;
        const char* Expect;
    } Bad[] = {
        {"{\n\"baseColor\": [1, 0]\n}", ":2: field 'baseColor'"},
        {"{\"opacity\": \"half\"}", "field 'opacity'"},
        {"{\"vectors\": {\"Stripe\": 3}}", "field 'vectors.Stripe'"},
        {"{\"shininess\": 1}", "field 'shininess': unknown field"},
    };
    for (const auto& B : Bad)
    {
        const FString BadFile = Dir.Write("M_Bad.mat.json", B.Text);
        EXPECT_EQ(LoadMaterialFile("/Game/M_Bad", BadFile, Error), nullptr) << B.Text;
        // Error still holds the text of the load before, and the file name is the same for each
        // case, so it is the match on B.Expect that shows this load wrote its own message.
        EXPECT_TRUE(Error.StartsWith(*BadFile) && Error.Contains(B.Expect, ESearchCase::CaseSensitive)) << *Error;
    }
}
