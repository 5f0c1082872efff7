// Map loading: file order with includes, reflected properties of every kind, references, components, and
// errors that name the file, the actor and the field without leaving anything of the map behind.
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Object/Class.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Tests/Engine/Content/ContentTestFiles.h"

#include <gtest/gtest.h>

// Loads map texts into a new world and checks the actors, properties, links and components that
// result, or the error. AMapTestActor carries reflected properties of many kinds, so one map entry
// can exercise the conversions from JSON. The fixture's Load writes the text as Main.json in a
// temporary folder and passes it to LoadMapFile, which places actors in World and fills Result;
// the tests then look the actors up by name. Included files have to be written to the same folder
// before Load is called. After a failed load the world must be ticked before the same actor names
// are used again.
TALMO_ENUM(EMapTestMode, Idle, Running, Stopped)
IMPLEMENT_ENUM(EMapTestMode)

struct FMapTestGrip
{
    TALMO_STRUCT(FMapTestGrip)
    float CurlDeg = 0.f;
    FName Bone;
    TArray<int32> Fingers;
};

// Map files reach these fields by the names listed here: "CurlDeg" is accepted inside "Grip",
// while "Curl" is refused as an unknown field in the error test.
TALMO_REFLECT(FMapTestGrip)
{
    TALMO_PROPERTY(CurlDeg, CPF_EditAnywhere);
    TALMO_PROPERTY(Bone, CPF_EditAnywhere);
    TALMO_PROPERTY(Fingers, CPF_EditAnywhere);
}
IMPLEMENT_STRUCT(FMapTestGrip)

class AMapTestActor : public AActor
{
    TALMO_CLASS(AMapTestActor, AActor)

    AMapTestActor()
    {
        // The component's name is what a map writes to refer to it, as in "Pivot": "Pivot". As the
        // root it also carries the actor's placement.
        Pivot = CreateDefaultSubobject<USceneComponent>(FName("Pivot"));
        SetRootComponent(Pivot);
    }
    // Records whether Partner was already set when construction ran. Looking at Partner after the
    // load could not show this, because it is set by then in either order.
    void OnConstruction(const FTransform&) override { bPartnerSeenAtConstruction = Partner != nullptr; }

    // The plain defaults here differ from the values the first test gives Alpha, so a property the
    // loader skipped would show up.
    bool bArmed = false;
    int32 Count = 0;
    float SpeedCm = 0.f;
    double Precise = 0.0;
    FString Label;
    FName Key;
    FVector Offset;
    FVector2D Size2;
    FVector4 Corners;
    FRotator Turn;
    FTransform Pose;
    FLinearColor Tint;
    FColor Paint;
    EMapTestMode Mode = EMapTestMode::Idle;
    FMapTestGrip Grip;
    TArray<FName> Names;
    // Filled from a list of actor names, which may include the actor's own.
    TArray<AActor*> Friends;
    AActor* Partner = nullptr;
    TWeakObjectPtr<AActor> WeakPartner;
    UStaticMesh* Mesh = nullptr;
    UMaterialInterface* Material = nullptr;
    UClass* SpawnClass = nullptr;
    USceneComponent* Pivot = nullptr;

    // Run-time state
    bool bPartnerSeenAtConstruction = false;
};

TALMO_REFLECT(AMapTestActor)
{
    // The names listed here are the keys a map may use under "properties".
    // bPartnerSeenAtConstruction is left out because the actor writes it itself.
    TALMO_PROPERTY(bArmed, CPF_EditAnywhere);
    TALMO_PROPERTY(Count, CPF_EditAnywhere);
    TALMO_PROPERTY(SpeedCm, CPF_EditAnywhere);
    TALMO_PROPERTY(Precise, CPF_EditAnywhere);
    TALMO_PROPERTY(Label, CPF_EditAnywhere);
    TALMO_PROPERTY(Key, CPF_EditAnywhere);
    TALMO_PROPERTY(Offset, CPF_EditAnywhere);
    TALMO_PROPERTY(Size2, CPF_EditAnywhere);
    TALMO_PROPERTY(Corners, CPF_EditAnywhere);
    TALMO_PROPERTY(Turn, CPF_EditAnywhere);
    TALMO_PROPERTY(Pose, CPF_EditAnywhere);
    TALMO_PROPERTY(Tint, CPF_EditAnywhere);
    TALMO_PROPERTY(Paint, CPF_EditAnywhere);
    TALMO_PROPERTY(Mode, CPF_EditAnywhere);
    TALMO_PROPERTY(Grip, CPF_EditAnywhere);
    TALMO_PROPERTY(Names, CPF_EditAnywhere);
    TALMO_PROPERTY(Friends, CPF_EditAnywhere);
    TALMO_PROPERTY(Partner, CPF_EditAnywhere);
    TALMO_PROPERTY(WeakPartner, CPF_EditAnywhere);
    TALMO_PROPERTY(Mesh, CPF_EditAnywhere);
    TALMO_PROPERTY(Material, CPF_EditAnywhere);
    TALMO_PROPERTY(SpawnClass, CPF_EditAnywhere);
    // Marked visible and not editable, yet a map may still name it: the first test gives "Pivot":
    // "Pivot" and expects the root component.
    TALMO_PROPERTY(Pivot, CPF_VisibleAnywhere);
}
IMPLEMENT_CLASS(AMapTestActor)

class MapLoaderTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so the world, the folder and Result
    // all start afresh.
    void SetUp() override { World = UWorld::CreateWorld(); }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // Replaces any earlier Main.json and loads it into the current World. Actors placed by an
    // earlier successful call are still there, so a test that needs an empty world must make a new
    // one first.
    bool Load(const std::string& MainText, FString& Error)
    {
        return LoadMapFile(World, Dir.Write("Main.json", MainText), Result, Error);
    }
    // Keeps the iterator's order, which the include test compares with the order of placement. The
    // error test uses it to see that nothing is left.
    TArray<AActor*> LiveActors() const
    {
        TArray<AActor*> Out;
        for (TActorIterator<AActor> It(World); It; ++It) Out.Add(*It);
        return Out;
    }
    template <typename T>
    T* Find(const char* Name) const { return Cast<T>(World->FindActorByName(FName(Name))); }

    // Owned by the fixture. A test that destroys it midway must put a new world here, because
    // TearDown destroys whatever this points to.
    UWorld* World = nullptr;
    // The folder's name holds the process id, so test processes running at the same time do not
    // share files. It is emptied on creation and removed after TearDown.
    FTempContentDir Dir{"maps"};
    FMapLoadResult Result;
};

TEST_F(MapLoaderTest, PropertiesOfEveryKindAndActorReferencesAreSet)
{
    FString Error;
    // Alpha names Beta, which comes later, and also itself in "Friends", so names can only be
    // resolved once the actors exist. The two entries spell the same class differently, once by
    // its full script path and once by its short name; both leave out the leading A.
    ASSERT_TRUE(Load(R"({"actors": [
      {"class": "/Script/Tests.MapTestActor", "name": "Alpha", "location": [10, 20, 30], "rotation": [0, 90, 0],
       "properties": {
         "bArmed": true, "Count": -7, "SpeedCm": 280.5, "Precise": 0.125, "Label": "Guindaste", "Key": "TalmoEnter",
         "Offset": [1, 2, 3], "Size2": [4, 5], "Corners": [1, 2, 3, 4], "Turn": [10, 20, 30],
         "Pose": {"location": [100, 0, 0], "rotation": [0, 45, 0], "scale": [2, 2, 2]},
         "Tint": [0.5, 0.25, 1], "Paint": [255, 128, 0, 64], "Mode": "Running",
         "Grip": {"CurlDeg": 35, "Bone": "hand_r", "Fingers": [1, 2, 3]},
         "Names": ["A", "B"], "Friends": ["Beta", "Alpha"], "Partner": "Beta", "WeakPartner": "Beta",
         "Mesh": "/Engine/BasicShapes/Cube.Cube", "Material": "/Game/Missing/M_Nothing", "SpawnClass": "StaticMeshActor",
         "Pivot": "Pivot"}},
      {"class": "MapTestActor", "name": "Beta", "properties": {"Partner": null, "Mesh": null}}
    ]})", Error)) << *Error;

    AMapTestActor* A = Find<AMapTestActor>("Alpha");
    AMapTestActor* B = Find<AMapTestActor>("Beta");
    ASSERT_TRUE(A && B);
    EXPECT_TRUE(A->bArmed);
    EXPECT_EQ(A->Count, -7);
    EXPECT_FLOAT_EQ(A->SpeedCm, 280.5f);
    EXPECT_DOUBLE_EQ(A->Precise, 0.125);
    EXPECT_EQ(A->Label, FString("Guindaste"));
    EXPECT_EQ(A->Key, FName("TalmoEnter"));
    EXPECT_EQ(A->Offset, FVector(1, 2, 3));
    EXPECT_EQ(A->Size2, FVector2D(4, 5));
    EXPECT_EQ(A->Corners, FVector4(1, 2, 3, 4));
    EXPECT_EQ(A->Turn, FRotator(10, 20, 30));
    EXPECT_TRUE(A->Pose.Equals(FTransform(FRotator(0, 45, 0), FVector(100, 0, 0), FVector(2, 2, 2))));
    // The map gives three numbers for the colour and the alpha becomes 1, while Paint below is
    // given all four.
    EXPECT_EQ(A->Tint, FLinearColor(0.5f, 0.25f, 1.f, 1.f));
    EXPECT_EQ(A->Paint, FColor(255, 128, 0, 64));
    EXPECT_EQ(A->Mode, EMapTestMode::Running);
    EXPECT_FLOAT_EQ(A->Grip.CurlDeg, 35.f);
    EXPECT_EQ(A->Grip.Bone, FName("hand_r"));
    EXPECT_EQ(A->Grip.Fingers, (TArray<int32>{1, 2, 3}));
    EXPECT_EQ(A->Names, (TArray<FName>{FName("A"), FName("B")}));
    EXPECT_EQ(A->Friends, (TArray<AActor*>{B, A}));
    EXPECT_EQ(A->Partner, B) << "a reference to an actor later in the file resolves";
    EXPECT_EQ(A->WeakPartner.Get(), B);
    EXPECT_TRUE(A->bPartnerSeenAtConstruction) << "references are resolved before construction runs";
    // Comparing pointers shows that the path leads to the shared shape and not to a second copy.
    // The path here ends in ".Cube"; the component test leaves that ending out and gets the same
    // mesh.
    EXPECT_EQ(A->Mesh, GetBasicShapeMesh("Cube"));
    EXPECT_EQ(A->Material, nullptr) << "a missing asset is null, not an error";
    EXPECT_EQ(A->SpawnClass, AStaticMeshActor::StaticClass());
    EXPECT_EQ(A->Pivot, A->GetRootComponent());
    EXPECT_TRUE(A->GetActorLocation().Equals(FVector(10, 20, 30)));
    // The middle number of "rotation" is the yaw, in degrees.
    EXPECT_NEAR(A->GetActorRotation().Yaw, 90.0, 1e-6);
    EXPECT_EQ(B->Partner, nullptr);
    EXPECT_EQ(Result.ActorCount, 2);
}

TEST_F(MapLoaderTest, IncludesComeFirstAndLaterFilesWinTheEnvironment)
{
    // Quay.json lies in Areas itself and still writes "Areas/Bollards.json": include paths start
    // from the main map's folder, not from the folder of the file that includes.
    Dir.Write("Areas/Quay.json", R"({"include": ["Areas/Bollards.json"], "gameMode": "/Script/Engine.GameModeBase",
      "environment": {"fogDensity": 0.5, "skyColor": [0.1, 0.2, 0.3]},
      "actors": [{"class": "PlayerStart", "name": "Quay_Start", "tags": ["Start"]}]})");
    Dir.Write("Areas/Bollards.json", R"({"actors": [{"class": "MapTestActor", "name": "Bollard_1"}, {"class": "MapTestActor", "name": "Bollard_2"}]})");
    // Bollard_2 belongs to a file that Yard.json does not include, so the name can be found only
    // among the actors of the whole load.
    Dir.Write("Areas/Yard.json", R"({"actors": [{"class": "MapTestActor", "name": "Yard_1", "properties": {"Partner": "Bollard_2"}}]})");
    FString Error;
    ASSERT_TRUE(Load(R"({"include": ["Areas/Quay.json", "Areas/Yard.json"], "environment": {"fogDensity": 2},
      "actors": [{"class": "MapTestActor", "name": "Main_1", "tags": ["Own", "Second"]}]})", Error)) << *Error;

    TArray<FString> Order;
    for (AActor* A : LiveActors()) Order.Add(A->GetName());
    // Each file's includes are placed before its own actors, depth first. Main includes Quay,
    // which includes Bollards, so the order is both bollards, the quay's start, the yard and last
    // the main file's actor.
    EXPECT_EQ(Order, (TArray<FString>{"Bollard_1", "Bollard_2", "Quay_Start", "Yard_1", "Main_1"}));
    EXPECT_EQ(Result.ActorCount, 5);
    EXPECT_EQ(Find<AMapTestActor>("Yard_1")->Partner, Find<AActor>("Bollard_2")) << "references reach across files";
    EXPECT_EQ(Find<AActor>("Main_1")->Tags, (TArray<FName>{FName("Own"), FName("Second")}));
    EXPECT_TRUE(Find<AActor>("Quay_Start")->ActorHasTag(FName("Start")));

    EXPECT_EQ(Result.GameModePath, FString("/Script/Engine.GameModeBase"));
    // The environment is merged field by field. Quay sets the fog to 0.5 and the main file then
    // sets it to 2; the sky colour is given only by Quay and stays; the sun intensity is given by
    // neither and keeps its default.
    EXPECT_FLOAT_EQ(Result.Environment.FogDensity, 2.f) << "the including file is read after its includes";
    EXPECT_EQ(Result.Environment.SkyColor, FLinearColor(0.1f, 0.2f, 0.3f));
    EXPECT_FLOAT_EQ(Result.Environment.SunIntensity, FMapEnvironment().SunIntensity);
    // The loaded environment can also be had from the world, and a null world gives the defaults.
    EXPECT_FLOAT_EQ(GetMapEnvironment(World).FogDensity, 2.f);
    EXPECT_FLOAT_EQ(GetMapEnvironment(nullptr).FogDensity, FMapEnvironment().FogDensity);
}

// A map variant includes the shared areas and amends only what differs: the last value given wins, a link to
// another actor included; an amendment names an actor placed before it.
TEST_F(MapLoaderTest, AmendChangesPropertiesOfAnActorPlacedBefore)
{
    Dir.Write("Areas/Yard.json", R"({"actors": [{"class": "MapTestActor", "name": "Crate"},
      {"class": "MapTestActor", "name": "Holder", "location": [10, 20, 30], "rotation": [0, 90, 0],
       "properties": {"Partner": "Crate", "Count": 2, "Label": "kept"}}]})");
    FString Error;
    // Both links are overwritten before the load ends. Holder's goes from Crate to null and
    // Other's from Crate to Holder, so a name still waiting to be resolved must be replaced by the
    // later value, or Crate would come back.
    ASSERT_TRUE(Load(R"({"include": ["Areas/Yard.json"], "actors": [
      {"amend": "Holder", "rotation": [0, -90, 0], "properties": {"Partner": null, "Count": 5}},
      {"class": "MapTestActor", "name": "Other", "properties": {"Partner": "Crate"}},
      {"amend": "Other", "properties": {"Partner": "Holder"}}]})", Error)) << *Error;
    const AMapTestActor* Holder = Find<AMapTestActor>("Holder");
    EXPECT_EQ(Holder->Partner, nullptr) << "a null amendment clears a link still waiting for its actor";
    EXPECT_EQ(Holder->Count, 5);
    EXPECT_EQ(Holder->Label, FString("kept"));
    EXPECT_EQ(Holder->GetActorLocation(), FVector(10, 20, 30)) << "the fields the amendment does not give stay";
    EXPECT_NEAR(Holder->GetActorRotation().Yaw, -90.0, 1e-9);
    EXPECT_EQ(Find<AMapTestActor>("Other")->Partner, Find<AActor>("Holder"));
    EXPECT_EQ(Result.ActorCount, 3) << "an amendment places nothing";

    World->Tick(0.f);
    // The refusals below run in a new world without the actors placed above.
    UWorld::DestroyWorld(World);
    World = UWorld::CreateWorld();
    // An actor named Later is in this file, but below the amendment. The position in the file
    // decides, not whether the name turns up in the end.
    EXPECT_FALSE(Load(R"({"actors": [{"amend": "Later", "properties": {"Count": 1}}, {"class": "MapTestActor", "name": "Later"}]})", Error));
    EXPECT_TRUE(Error.Contains("actor 'Later'") && Error.Contains("field 'amend'") && Error.Contains("placed before")) << *Error;
    // An amendment may move an actor and set its properties, but "tags" is refused, even though
    // the actor is already placed.
    EXPECT_FALSE(Load(R"({"actors": [{"class": "MapTestActor", "name": "A"}, {"amend": "A", "tags": ["T"]}]})", Error));
    EXPECT_TRUE(Error.Contains("field 'tags'")) << *Error;
}

TEST_F(MapLoaderTest, ComponentsAreOverriddenAddedAndActorsAttached)
{
    FString Error;
    // "components" changes a component the class already has, while "addComponents" makes a new
    // one and needs a class and a name. Both take the same kind of fields, such as mesh, location
    // and tags.
    ASSERT_TRUE(Load(R"({"actors": [
      {"class": "StaticMeshActor", "name": "Shed", "location": [1000, 0, 0], "rotation": [0, 90, 0],
       "components": {"StaticMeshComponent": {"mesh": "/Engine/BasicShapes/Cube", "materials": [null, "/Engine/BasicShapes/BasicShapeMaterial"],
                                              "location": [0, 0, 50], "castShadow": false, "tags": ["Walls"]}},
       "addComponents": [{"class": "StaticMeshComponent", "name": "Roof", "attachTo": "StaticMeshComponent",
                          "mesh": "/Engine/BasicShapes/Plane", "location": [100, 0, 200], "mobility": "Movable",
                          "collisionProfile": "NoCollision", "hiddenInGame": true}]},
      {"class": "StaticMeshActor", "name": "Crate", "location": [1000, 0, 300], "attachTo": "Shed",
       "components": {"StaticMeshComponent": {"mobility": "Movable", "collisionProfile": "PhysicsActor"}}}
    ]})", Error)) << *Error;

    AStaticMeshActor* Shed = Find<AStaticMeshActor>("Shed");
    ASSERT_NE(Shed, nullptr);
    UStaticMeshComponent* Body = Shed->GetStaticMeshComponent();
    EXPECT_EQ(Body->GetStaticMesh(), GetBasicShapeMesh("Cube"));
    EXPECT_EQ(Body->Mobility, EComponentMobility::Static) << "map scenery is static unless its entry says otherwise";
    EXPECT_EQ(Body->GetCollisionProfileName(), FName("BlockAll"));
    EXPECT_FALSE(Body->bCastShadow);
    EXPECT_TRUE(Body->ComponentHasTag(FName("Walls")));
    EXPECT_EQ(Body->GetMaterial(0), GetBasicShapeMaterial()) << "a null entry keeps the mesh's material";
    // The null entry still takes up slot 0, so a list of two gives two materials.
    EXPECT_EQ(Body->GetNumMaterials(), 2);
    // The root's own offset is relative to the actor's placement.
    EXPECT_TRUE(Shed->GetActorLocation().Equals(FVector(1000, 0, 50))) << Shed->GetActorLocation().ToString();
    EXPECT_TRUE(Shed->GetComponentsBoundingBox().GetCenter().Equals(FVector(1000, 0, 50), 1e-6));

    auto* Roof = Cast<UStaticMeshComponent>(Shed->FindComponentByName(FName("Roof")));
    ASSERT_NE(Roof, nullptr);
    EXPECT_TRUE(Roof->IsRegistered());
    // The roof's offset is therefore relative to the body at (1000, 0, 50). With a yaw of 90 the
    // offset (100, 0, 200) turns into (0, 100, 200), which gives the (1000, 100, 250) expected
    // below.
    EXPECT_EQ(Roof->GetAttachParent(), Body);
    EXPECT_EQ(Roof->Mobility, EComponentMobility::Movable);
    EXPECT_FALSE(Roof->IsCollisionEnabled());
    EXPECT_TRUE(Roof->bHiddenInGame);
    // Turned by the shed's yaw of 90: relative +X becomes world +Y.
    EXPECT_TRUE(Roof->GetComponentLocation().Equals(FVector(1000, 100, 250), 1e-6)) << Roof->GetComponentLocation().ToString();

    AStaticMeshActor* Crate = Find<AStaticMeshActor>("Crate");
    EXPECT_EQ(Crate->GetAttachParentActor(), Shed);
    // The location in the map is a world position even with "attachTo". Taken as relative to the
    // shed it would be turned by 90 degrees and end at (1000, 1000, 350).
    EXPECT_TRUE(Crate->GetActorLocation().Equals(FVector(1000, 0, 300), 1e-6)) << "attachment keeps the world transform";
    EXPECT_EQ(Crate->GetStaticMeshComponent()->GetCollisionProfileName(), FName("PhysicsActor"));
}

TEST_F(MapLoaderTest, ErrorsNameFileActorAndFieldAndLeaveNothingBehind)
{
    // Each map starts with a valid actor, so a failure must also take that one away again.
    const std::string First = "{\"actors\": [\n{\"class\": \"MapTestActor\", \"name\": \"Keeper\"},\n";
    struct FCase
    {
        std::string Text;
        // Each fragment must occur somewhere in the one error, with matching case; their order is
        // not checked.
        TArray<const char*> Expect;
    };
    // The field is given as a path from the actor's entry, with list positions counted from 0: in
    // "Friends": ["Keeper", 3] the 3 is at Friends[1]. A fault in the JSON itself is reported with
    // a column too, as in "Main.json:4:1: ", and a NUL in a key is printed as \x00 so that the
    // message stays readable.
    const FCase Cases[] = {
        {First + "{\"class\": \"NoSuchThing\", \"name\": \"Crate\"}]}", {"Main.json:3: ", "actor 'Crate'", "field 'class'", "unknown class 'NoSuchThing'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\n\"Colour\": 1}}]}", {"Main.json:4: ", "actor 'Alpha'", "field 'properties.Colour'", "unknown property"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Count\": \"three\"}}]}", {"actor 'Alpha'", "field 'properties.Count'", "expected a whole number, found string"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Count\": 1.5}}]}", {"field 'properties.Count'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Mode\": \"Flying\"}}]}", {"field 'properties.Mode'", "'Flying' is not a value of EMapTestMode"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Grip\": {\"Curl\": 1}}}]}", {"field 'properties.Grip.Curl'", "unknown field"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Friends\": [\"Keeper\", 3]}}]}", {"field 'properties.Friends[1]'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Partner\": \"Ghost\"}}]}", {"actor 'Alpha'", "field 'properties.Partner'", "no actor named 'Ghost'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"SpawnClass\": \"Nowhere\"}}]}", {"field 'properties.SpawnClass'", "unknown class"}},
        {First + "{\"class\": \"StaticMeshActor\", \"name\": \"Alpha\", \"components\": {\"Wheel\": {}}}]}", {"actor 'Alpha'", "field 'components.Wheel'"}},
        {First + "{\"class\": \"StaticMeshActor\", \"name\": \"Alpha\", \"components\": {\"StaticMeshComponent\": {\"colour\": 1}}}]}", {"field 'components.StaticMeshComponent.colour'", "unknown field"}},
        {First + "{\"class\": \"StaticMeshActor\", \"name\": \"Alpha\", \"components\": {\"StaticMeshComponent\": {\"collisionProfile\": \"BlockSome\"}}}]}", {"field 'components.StaticMeshComponent.collisionProfile'"}},
        {First + "{\"class\": \"StaticMeshActor\", \"name\": \"Alpha\", \"addComponents\": [{\"class\": \"Gizmo\", \"name\": \"G\"}]}]}", {"field 'addComponents[0].class'", "unknown class 'Gizmo'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"colour\": 1}]}", {"actor 'Alpha'", "field 'colour': unknown field"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Keeper\"}]}", {"actor 'Keeper'", "field 'name'", "already used"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"attachTo\": \"Ghost\"}]}", {"actor 'Alpha'", "field 'attachTo'", "no actor named 'Ghost'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"A\", \"attachTo\": \"B\"},\n{\"class\": \"MapTestActor\", \"name\": \"B\", \"attachTo\": \"A\"}]}", {"field 'attachTo'", "cycle"}},
        {First + "{\"class\": \"UWorld\", \"name\": \"Alpha\"}]}", {"actor 'Alpha'", "field 'class'", "not an actor"}},
        {First + "{\"class\": \"MapTestActor\"}]}", {"Main.json:3: ", "field 'name'"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\",\n]}", {"Main.json:4:1: "}},
        {"{\n\"include\": [\"Areas/Nope.json\"]}", {"Main.json:2: ", "field 'include'", "'Areas/Nope.json' not found"}},
        {"{\"include\": [\"Loop/A.json\"]}", {"Loop/B.json:1: ", "field 'include'", "cycle", "Main.json -> "}},
        {"{\"include\": [\"Broken.json\"]}", {"Broken.json:1: ", "unknown field"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"\\u0000\": 1}]}", {"Main.json:3:", "key \"\\x00\"", "NUL"}},
        {First + "{\"class\": \"MapTestActor\", \"name\": \"Alpha\", \"properties\": {\"Count\\u0000x\": 1}}]}", {"Main.json:3:", "key \"Count\\x00x\""}},
    };
    // These files serve the include cases and stay in place while Load rewrites Main.json for each
    // case. Main includes A, A includes B and B includes Main, so the cycle is found in B and the
    // error names that file.
    Dir.Write("Loop/A.json", R"({"include": ["Loop/B.json"], "actors": [{"class": "MapTestActor", "name": "InA"}]})");
    Dir.Write("Loop/B.json", R"({"include": ["Main.json"]})");
    // Valid JSON with one misspelled key, so the refusal comes from the check on field names and
    // not from the parser.
    Dir.Write("Broken.json", R"({"actors": [], "actorz": []})");
    for (const FCase& C : Cases)
    {
        FString Error;
        EXPECT_FALSE(Load(C.Text, Error)) << C.Text;
        for (const char* E : C.Expect) EXPECT_TRUE(Error.Contains(E, ESearchCase::CaseSensitive)) << *Error << "\n  expected: " << E;
        EXPECT_TRUE(LiveActors().IsEmpty()) << "a failed load leaves actors behind: " << *Error;
        EXPECT_EQ(Result.ActorCount, 0);
        World->Tick(0.f);  // frees what the failed load destroyed, so names can be used again
    }
}

TEST_F(MapLoaderTest, DeepNestingIsRefusedAndDeepTreesAreFreedWithoutRecursion)
{
    const size_t Depth = 1000000;  // far beyond what a stack holds one frame per level
    FString Error;
    EXPECT_FALSE(Load("{\"actors\":\n" + std::string(Depth, '[') + std::string(Depth, ']') + "}", Error));
    EXPECT_TRUE(Error.Contains("Main.json:2:", ESearchCase::CaseSensitive)) << *Error;
    EXPECT_TRUE(Error.Contains("nested deeper than 256 levels", ESearchCase::CaseSensitive)) << *Error;

    FContentJson Shallow;
    // 255 levels are within the limit of 256, so this tree comes from the parser itself and serves
    // for the copy and move check below.
    ASSERT_TRUE(FContentJson::Parse(std::string(255, '[') + std::string(255, ']'), Shallow, Error)) << *Error;
    {
        // Built by hand because the parser refuses such depth. The end of this block destroys a
        // million nested levels, and a destructor that called itself once per level would run out
        // of stack.
        FContentJson Root;
        FContentJson* Node = &Root;
        for (size_t i = 0; i < Depth; ++i)
        {
            Node->Type = FContentJson::EType::Array;
            // Each list receives just this one element, so it never grows again and the pointer to
            // the child stays valid.
            Node = &Node->Items.emplace_back();
        }
    }  // freed here
    FContentJson Copied = Shallow;  // copies and moves still carry the whole tree
    // Moving from the copy lets one count check both: a level lost in either step would make the
    // chain shorter.
    FContentJson Moved = std::move(Copied);
    int32 Levels = 0;
    // Each step goes one level down and stops at the innermost array, which is empty. 255 nested
    // arrays therefore give 254 steps.
    for (const FContentJson* N = &Moved; !N->Items.empty(); N = &N->Items[0]) ++Levels;
    EXPECT_EQ(Levels, 254);
}

TEST_F(MapLoaderTest, MissingMeshIsSaidOncePerPathWithTheActor)
{
    // An unfinished piece of JSON: each use adds the path and three closing braces, for the
    // component, the "components" object and the actor.
    const char* Mesh = R"("components": {"StaticMeshComponent": {"mesh": )";
    testing::internal::CaptureStderr();
    FString Error;
    const bool bLoaded = Load(std::string("{\"actors\": [\n") +
                              "{\"class\": \"StaticMeshActor\", \"name\": \"A\", " + Mesh + "\"/Game/Meshes/Nowhere\"}}},\n" +
                              "{\"class\": \"StaticMeshActor\", \"name\": \"B\", " + Mesh + "\"/Game/Meshes/Nowhere\"}}},\n" +
                              "{\"class\": \"StaticMeshActor\", \"name\": \"C\", " + Mesh + "\"/Game/Meshes/Elsewhere\"}}},\n" +
                              "{\"class\": \"StaticMeshActor\", \"name\": \"D\", " + Mesh + "\"/Engine/BasicShapes/Cube\"}}}]}",
                              Error);
    // The capture is ended before the first assertion, since a failing ASSERT leaves the test at
    // once and would leave stderr captured.
    const std::string Err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bLoaded) << *Error;
    EXPECT_EQ(Find<AStaticMeshActor>("A")->GetStaticMeshComponent()->GetStaticMesh(), nullptr);
    // Counts the line breaks in all that was written to stderr, so an unrelated message would fail
    // this too. A and B share a path and give one line, C gives the second and D's mesh exists.
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 2) << Err;
    // A is the first to name the path, so the message carries its line and name, and B's use of
    // the same path adds nothing.
    EXPECT_NE(Err.find("Main.json:2: actor 'A': field 'components.StaticMeshComponent.mesh': no mesh at '/Game/Meshes/Nowhere'"), std::string::npos) << Err;
    EXPECT_NE(Err.find("actor 'C'"), std::string::npos) << Err;
    EXPECT_NE(Err.find("'/Game/Meshes/Elsewhere'"), std::string::npos) << Err;
}

TEST_F(MapLoaderTest, UnknownMapIsAnErrorAndTheTestMapLoads)
{
    FString Error;
    // LoadMap takes a map's name and builds the path under Content/Maps itself, whereas
    // LoadMapFile is given a path.
    EXPECT_FALSE(LoadMap(World, "NoSuchMap", Result, Error));
    EXPECT_TRUE(Error.Contains("Content/Maps/NoSuchMap.json", ESearchCase::CaseSensitive)) << *Error;

    // Reads the real Test map, so whoever edits that map has to keep what is checked below. The
    // counts are lower limits, which leaves room to add actors.
    ASSERT_TRUE(LoadMap(World, "Test", Result, Error)) << *Error;
    EXPECT_GE(Result.ActorCount, 4);
    EXPECT_TRUE(TActorIterator<APlayerStart>(World)) << "the test map has a player start";
    int32 Meshes = 0;
    for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
    {
        UStaticMeshComponent* C = It->GetStaticMeshComponent();
        // A mesh that cannot be found is only reported and left null, so a successful load does
        // not prove that the map's meshes exist. Each mesh actor is checked here for that reason.
        EXPECT_NE(C->GetStaticMesh(), nullptr) << *It->GetName();
        EXPECT_NE(C->GetMaterial(0), nullptr) << *It->GetName();
        ++Meshes;
    }
    EXPECT_GE(Meshes, 3);
    AActor* Ground = World->FindActorByName(FName("Test_Ground"));
    // The two checks below use the pointer, so the test has to stop here if the map has no actor
    // of that name.
    ASSERT_NE(Ground, nullptr);
    EXPECT_TRUE(Ground->ActorHasTag(FName("TalmoGround")));
    EXPECT_NEAR(Ground->GetComponentsBoundingBox().Max.Z, 0.0, 1e-6) << "the ground's top is at z 0";
}
