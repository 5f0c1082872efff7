// Reflection: classes by path, property kinds and flags, enumerations, functions, reference clearing.
#include "Engine/Object/Class.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

// The values count up from 0 in the order given: Park 0, Reverse 1, Drive 2. The lookups by name
// and value below depend on it.
TALMO_ENUM(ETestGear, Park, Reverse, Drive)
IMPLEMENT_ENUM(ETestGear)

struct FTestProfile
{
    TALMO_STRUCT(FTestProfile)
    float Radius = 2.f;
    FVector Center;
    // An object pointer inside a struct, so that reference clearing has to reach into a struct
    // held by an actor.
    AActor* Anchor = nullptr;
};

TALMO_REFLECT(FTestProfile)
{
    TALMO_PROPERTY(Radius, CPF_EditAnywhere);
    TALMO_PROPERTY(Center, CPF_EditAnywhere);
    // The property has no flags, yet it must be registered: the test with the destroyed actor
    // expects Anchor to be cleared.
    TALMO_PROPERTY(Anchor, CPF_None);
}
IMPLEMENT_STRUCT(FTestProfile)

class ATestReflected : public AActor
{
    TALMO_CLASS(ATestReflected, AActor)

    float SpeedCm = 280.f;
    ETestGear Gear = ETestGear::Park;
    TArray<AActor*> Links;
    AActor* Link = nullptr;
    FTestProfile Profile;
    int32 ToggleCount = 0;
    void Toggle() { ++ToggleCount; }

private:
    // Private, and still listed among the class's properties below.
    int32 Hidden = 0;
};

// The order of these lines is the order of GetOwnProperties, which a test reads by index. A
// property added here needs an entry in that test's name and kind tables, and its count changed.
TALMO_REFLECT(ATestReflected)
{
    TALMO_PROPERTY(SpeedCm, CPF_EditAnywhere | CPF_Config);
    TALMO_PROPERTY(Gear, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Links, CPF_EditAnywhere);
    TALMO_PROPERTY(Link, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Profile, CPF_EditAnywhere);
    TALMO_PROPERTY(Hidden, CPF_None);
    // The function is registered under a text name, which is what CallFunctionByName looks up.
    B.template Function<&ATestReflected::Toggle>("Toggle");
}
IMPLEMENT_CLASS(ATestReflected)

TEST(Reflection, ClassesAreFoundByPathWithoutPrefix)
{
    // The path leaves out the leading A of the C++ class name; with the prefix the lookup below
    // must give null.
    UClass* C = UClass::FindByPath("/Script/Tests.TestReflected");
    ASSERT_EQ(C, ATestReflected::StaticClass());
    EXPECT_TRUE(C->IsChildOf(AActor::StaticClass()));
    EXPECT_EQ(C->GetSuperClass(), AActor::StaticClass());
    EXPECT_EQ(UClass::FindByPath("/script/tests.testreflected"), C) << "paths match without regard to case";
    EXPECT_EQ(UClass::FindByPath("/Script/Tests.ATestReflected"), nullptr);
    EXPECT_EQ(UClass::FindByPath("/Script/Engine.Actor"), AActor::StaticClass());
}

TEST(Reflection, PropertiesKeepDeclarationOrderKindsAndFlags)
{
    // Only the class's own six properties are listed, not those of AActor.
    const TArray<FProperty*>& Own = ATestReflected::StaticClass()->GetOwnProperties();
    ASSERT_EQ(Own.Num(), 6);
    const char* Names[] = {"SpeedCm", "Gear", "Links", "Link", "Profile", "Hidden"};
    const EPropertyKind Kinds[] = {EPropertyKind::Float, EPropertyKind::Enum, EPropertyKind::Array, EPropertyKind::Object, EPropertyKind::Struct, EPropertyKind::Int32};
    for (int32 i = 0; i < Own.Num(); ++i)
    {
        EXPECT_EQ(Own[i]->Name, FName(Names[i]));
        EXPECT_EQ(Own[i]->Kind, Kinds[i]) << Names[i];
    }
    EXPECT_TRUE(Own[0]->HasAnyFlags(CPF_Config));
    // An array property describes its elements through Inner, here pointers to objects.
    EXPECT_EQ(Own[2]->Inner->Kind, EPropertyKind::Object);
    EXPECT_EQ(Own[4]->Struct, FTestProfile::StaticStruct());

    // Writing through the property must change the member itself, which shows that the property
    // points at the right place in the object.
    ATestReflected* A = NewObject<ATestReflected>();
    *Own[0]->ValuePtrAs<float>(A) = 350.f;
    EXPECT_EQ(A->SpeedCm, 350.f);
    // No world owns this object, so it is marked by hand before the collection.
    A->MarkAsGarbage();
    CollectGarbage();
}

TEST(Reflection, EnumerationsAndFunctions)
{
    UEnum* E = StaticEnum<ETestGear>();
    ASSERT_EQ(E->NumEnums(), 3);
    // Names match without regard to case, and with or without the enumeration's name in front. An
    // unknown name gives INDEX_NONE, which cannot be mistaken for Park's 0.
    EXPECT_EQ(E->GetValueByName(FName("drive")), 2);
    EXPECT_EQ(E->GetValueByName(FName("ETestGear::Reverse")), 1);
    EXPECT_EQ(E->GetValueByName(FName("Neutral")), INDEX_NONE);
    EXPECT_EQ(E->GetNameByValue(0), FName("Park"));
    // Unlike a class path, the path of an enumeration keeps its leading E.
    EXPECT_EQ(UEnum::FindByPath("/Script/Tests.ETestGear"), E);

    const UClass* C = ATestReflected::StaticClass();
    ASSERT_EQ(C->GetOwnFunctions().Num(), 1);
    EXPECT_TRUE(C->GetOwnFunctions()[0].ParamKinds.IsEmpty());
    EXPECT_EQ(AActor::StaticClass()->GetOwnFunctions().Num(), 0);
    ATestReflected* A = NewObject<ATestReflected>();
    EXPECT_TRUE(A->CallFunctionByName(FName("Toggle")));
    // An unknown name is reported by false and calls nothing, so the count below is 1.
    EXPECT_FALSE(A->CallFunctionByName(FName("Missing")));
    EXPECT_EQ(A->ToggleCount, 1);
    A->MarkAsGarbage();
    CollectGarbage();
}

TEST(Reflection, DestroyedActorsLeaveNoDanglingReferences)
{
    UWorld* World = UWorld::CreateWorld();
    ATestReflected* Holder = World->SpawnActor<ATestReflected>(ATestReflected::StaticClass());
    AActor* Target = World->SpawnActor<AActor>(AActor::StaticClass());
    Holder->Link = Target;
    // Target stands on both sides of Holder, so clearing has to pass over a live entry. Cleared
    // entries become null in place: the array keeps its length of 3 and Holder its index 1.
    Holder->Links = {Target, Holder, Target};
    Holder->Profile.Anchor = Target;
    TWeakObjectPtr<AActor> Weak = Target;
    TWeakObjectPtr<AActor> Never;

    Target->Destroy();
    EXPECT_FALSE(Weak.IsValid()) << "a destroyed actor no longer resolves, even before the frame ends";
    // The plain pointers are read only after this tick, which ends the frame in which Target was
    // destroyed. The weak pointer above needs no such wait.
    World->Tick(1.f / 60.f);
    EXPECT_EQ(Holder->Link, nullptr);
    EXPECT_EQ(Holder->Profile.Anchor, nullptr);
    ASSERT_EQ(Holder->Links.Num(), 3);
    EXPECT_EQ(Holder->Links[0], nullptr);
    EXPECT_EQ(Holder->Links[1], Holder);
    // Stale means that the pointer once had an object which is now gone; one that was never set is
    // invalid but not stale.
    EXPECT_TRUE(Weak.IsStale());
    EXPECT_FALSE(Never.IsStale());
    UWorld::DestroyWorld(World);
}

// Two classes that point at each other, as a vehicle's driver and the player's vehicle do.
class ATestRider;
class ATestCarrier : public AActor
{
    TALMO_CLASS(ATestCarrier, AActor)
    ATestRider* Rider = nullptr;
};
class ATestRider : public AActor
{
    TALMO_CLASS(ATestRider, AActor)
    ATestCarrier* Carrier = nullptr;
};
// Both classes are complete by now, so each can name the other as the type of its pointer. Placed
// inside the first class, this would meet a type that is only declared.
TALMO_REFLECT(ATestCarrier) { TALMO_PROPERTY(Rider, CPF_VisibleAnywhere); }
TALMO_REFLECT(ATestRider) { TALMO_PROPERTY(Carrier, CPF_VisibleAnywhere); }
IMPLEMENT_CLASS(ATestCarrier)
IMPLEMENT_CLASS(ATestRider)

TEST(Reflection, ClassesThatPointAtEachOtherRegisterAndKnowTheirPointees)
{
    const UClass* Carrier = UClass::FindByPath("/Script/Tests.TestCarrier");
    const UClass* Rider = UClass::FindByPath("/Script/Tests.TestRider");
    ASSERT_NE(Carrier, nullptr);
    ASSERT_NE(Rider, nullptr);
    // Whichever class registers first, its property must still lead to the other one, so neither
    // may depend on the other being there already.
    EXPECT_EQ(Carrier->GetOwnProperties()[0]->GetPropertyClass(), Rider);
    EXPECT_EQ(Rider->GetOwnProperties()[0]->GetPropertyClass(), Carrier);
}
