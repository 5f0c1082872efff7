// Materials: base colour, emissive, opacity and named parameters; dynamic instances change parameters at run time.
#pragma once

#include "Engine/Object/Class.h"

class UTexture;

class UMaterialInterface : public UObject
{
    TALMO_CLASS(UMaterialInterface, UObject)

    FLinearColor BaseColor{0.7f, 0.7f, 0.7f, 1.f};
    FLinearColor Emissive{0, 0, 0, 1};
    float Opacity = 1.f;        // below 1: drawn blended
    float Roughness = 0.6f;
    float Metallic = 0.f;
    bool bUnlit = false;
    bool bTwoSided = false;
    UTexture* BaseTexture = nullptr;
    FString BaseTexturePath;    // the texture's asset path as authored

    // Named parameters; a dynamic instance overrides them.
    TMap<FName, float> ScalarParameters;
    TMap<FName, FLinearColor> VectorParameters;
    TMap<FName, UTexture*> TextureParameters;

    // The material this one instances (null for a base material).
    virtual UMaterialInterface* GetParent() const { return nullptr; }
    bool GetScalarParameterValue(FName Name, float& Out) const;
    bool GetVectorParameterValue(FName Name, FLinearColor& Out) const;
    bool GetTextureParameterValue(FName Name, UTexture*& Out) const;
    // The asset path this material was loaded from (for instances, their parent's).
    FString GetPathName() const;
    FString AssetPath;
};

TALMO_REFLECT_EMPTY(UMaterialInterface)

class UMaterial : public UMaterialInterface
{
    TALMO_CLASS(UMaterial, UMaterialInterface)
};

TALMO_REFLECT_EMPTY(UMaterial)

class UMaterialInstanceDynamic : public UMaterialInterface
{
    TALMO_CLASS(UMaterialInstanceDynamic, UMaterialInterface)

    static UMaterialInstanceDynamic* Create(UMaterialInterface* Parent, UObject* Outer);
    UMaterialInterface* GetParent() const override { return Parent; }
    void SetScalarParameterValue(FName Name, float Value) { ScalarParameters[Name] = Value; }
    void SetVectorParameterValue(FName Name, const FLinearColor& Value) { VectorParameters[Name] = Value; }
    void SetTextureParameterValue(FName Name, UTexture* Value) { TextureParameters[Name] = Value; }

    UMaterialInterface* Parent = nullptr;
};

TALMO_REFLECT_EMPTY(UMaterialInstanceDynamic)

// The built-in "/Engine/BasicShapes/BasicShapeMaterial" (light grey).
UMaterial* GetBasicShapeMaterial();

// Reads a material file (".mat.json"); null with OutError naming the file, line and field when it is malformed.
UObject* LoadMaterialFile(const FString& AssetPath, const FString& FilePath, FString& OutError);
