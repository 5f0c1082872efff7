// The map loader. Files are read with their includes first; then every actor is spawned deferred in file order
// and set up (components, properties), references between actors are resolved once all exist, and only when
// everything checked out are the actors finished (construction, registration, begin-play) and attached.
#include "Engine/Content/MapLoader.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cstdio>
#include <filesystem>
#include <unordered_set>

namespace
{
// FWhere::File and FPlacedActor::Entry point into this object and its parsed tree, so a file must
// stay alive and unchanged until the whole load is over. That is why the loader holds each one
// through its own heap allocation: growing the list of files does not move the trees.
struct FMapFile
{
    FString Path;     // as opened
    FString Display;  // as named in errors (relative to the project folder when inside it)
    FContentJson Root;
};

// Where an error is: the file, the actor (once known) and the field path inside the actor entry.
struct FWhere
{
    // Null when the error has no including file to blame, as for the top map itself; Describe then
    // leaves out the "path:line: " prefix.
    const FMapFile* File = nullptr;
    FString Actor;
    FString Field;

    // Returns a copy, so a caller can derive a place for each field without disturbing its own.
    // From the field "components", Sub("Lamp") gives "components.Lamp"; from an empty field it
    // gives just "Lamp", without a leading dot.
    FWhere Sub(const FString& Name) const
    {
        FWhere W = *this;
        W.Field = Field.IsEmpty() ? Name : Field + "." + Name;
        return W;
    }
    // Adds a 0-based position without a dot: the field "materials" and I = 2 give "materials[2]".
    FWhere Index(int32 I) const
    {
        FWhere W = *this;
        W.Field = Field + FString::Printf("[%d]", I);
        return W;
    }
};

// An actor reference written before every actor existed; resolved after all are spawned.
struct FPendingActorRef
{
    // The storage inside the target object that receives the pointer: a property, a field of a
    // structure or an element of an array. It has to stay where it is until ResolveReferences
    // writes to it.
    void* Address = nullptr;
    bool bWeak = false;
    // The class the property accepts. It is checked only when the name is resolved, because the
    // actor may not exist yet when the reference is read.
    UClass* Class = nullptr;
    FString Name;
    FWhere Where;
    int32 Line = 0;
};

// One record for each actor this load has spawned, in spawn order. SpawnActors creates it,
// ApplyComponents and AmendActor adjust the transform, ResolveReferences fills in the attachment,
// and LoadInternal uses the result to finish and attach the actor.
struct FPlacedActor
{
    AActor* Actor = nullptr;
    // The actor's own entry, not an amending one. AmendActor reads the placement from it again,
    // and ResolveReferences takes "attachTo" and "attachSocket" from it.
    const FContentJson* Entry = nullptr;
    FWhere Where;
    // The transform handed to FinishSpawning, with RootRelative already combined into it. The
    // plain placement is not kept, so a change of placement has to be worked out again from Entry.
    FTransform Transform;
    FTransform RootRelative;   // the root component's own offset in the entry, applied after the placement
    // Stays null unless the entry has an "attachTo" that ResolveReferences accepted. The attaching
    // itself waits until every actor is finished.
    AActor* AttachParent = nullptr;
    FName AttachSocket;
};

// Cuts the project folder off the front of a path and leaves any other path as it is. Only the
// start is compared, so it also works on a whole message that begins with a path, which is how
// ReadFile shortens parse errors.
FString DisplayPath(const FString& Path)
{
    const FString Project = FPaths::ProjectDir();
    return Path.StartsWith(*Project, ESearchCase::CaseSensitive) ? Path.Mid(Project.Len()) : Path;
}

// Gives one spelling to paths that lead to the same file, so "Maps/a.json" and "Maps/./a.json"
// count as equal when looking for include cycles. The weak form accepts a path that does not
// exist; if the file system reports an error, the path is used as written.
std::string CanonicalKey(const FString& Path)
{
    std::error_code Ec;
    const std::filesystem::path P = std::filesystem::weakly_canonical(Path.Std(), Ec);
    return Ec ? Path.Std() : P.string();
}

// "StaticMeshActor", "AStaticMeshActor" or "/Script/Package.Name".
UClass* FindClass(const FString& Name)
{
    // A leading slash decides between the two searches. Either may find nothing, so callers test
    // the result for null and report the name as the file spelled it.
    return Name.StartsWith("/", ESearchCase::CaseSensitive) ? UClass::FindByPath(Name) : UClass::FindByName(Name);
}

// Serves a single load: the files, names, pending references and error collect in the members and
// are not cleared, so LoadMapFile creates a new loader each time.
class FMapLoader
{
public:
    explicit FMapLoader(UWorld* InWorld) : World(InWorld) {}

    // Runs the load and undoes it on failure. LoadInternal can return from any step without
    // cleaning up, because each spawned actor is already listed in Placed and is destroyed here,
    // the last spawned first.
    bool Load(const FString& FilePath, FMapLoadResult& Out, FString& OutError)
    {
        const bool bOk = LoadInternal(FilePath, Out);
        if (!bOk)
        {
            OutError = Error;
            // Nothing half-loaded stays: the actors never finished spawning, so they never began play.
            for (int32 i = Placed.Num() - 1; i >= 0; --i) World->DestroyActor(Placed[i].Actor);
            // Only the count is reset. A game mode or environment read before the failure can
            // remain in Out, so callers have to go by the return value.
            Out.ActorCount = 0;
        }
        return bOk;
    }

private:
    // The order of the steps matters. All files are parsed and all environments read before the
    // first actor is spawned, so an error there leaves nothing to destroy. References are resolved
    // after the last file has spawned its actors, and everything that can fail comes before the
    // first FinishSpawning.
    bool LoadInternal(const FString& FilePath, FMapLoadResult& Out)
    {
        if (!World) return Fail("no world to load the map into");
        // Includes at every depth are looked up from the folder of the top map, not from the
        // folder of the file that includes them. For "Maps/Town.json" the root becomes "Maps/". A
        // bare file name has no parent folder, and adding the slash there would turn every include
        // into an absolute path.
        MapsRoot = FString(std::filesystem::path(FilePath.Std()).parent_path().string());
        if (!MapsRoot.IsEmpty()) MapsRoot += "/";
        if (!ReadFile(FilePath, nullptr, 0, FString())) return false;

        // Files holds included files before the file that includes them, and later values
        // overwrite earlier ones. If an included area sets sunIntensity to 3 and the map sets 5,
        // the result is 5; a field only the area gives is kept.
        for (const auto& File : Files)
            if (!ReadEnvironment(*File, Out)) return false;
        for (const auto& File : Files)
            if (!SpawnActors(*File)) return false;
        if (!ResolveReferences()) return false;

        FPhysicsScene* Physics = World->GetPhysicsScene();
        // The batch spans the finishing of all actors. Nothing between the two calls returns
        // early, and that has to remain so, or the batch would stay open.
        if (Physics) Physics->BeginAddBatch();
        for (FPlacedActor& P : Placed) P.Actor->FinishSpawning(P.Transform);
        if (Physics) Physics->EndAddBatch();
        // A separate pass, because a parent may stand later in Placed than its child.
        // KeepWorldTransform works from the placements both have at that moment, so both must be
        // finished before they are attached.
        for (FPlacedActor& P : Placed)
            if (P.AttachParent) P.Actor->AttachToActor(P.AttachParent, FAttachmentTransformRules::KeepWorldTransform, P.AttachSocket);
        Out.ActorCount = Placed.Num();
        return true;
    }

    // Always returns false, so a check can record its message and leave in one statement. Callers
    // pass the false straight up, which keeps the first error as the one reported.
    bool Fail(const FString& Message)
    {
        Error = Message;
        return false;
    }
    // Builds the message from the parts that are known, for example "Content/Maps/Town.json:12:
    // actor 'Door': field 'scale': expected [x, y, z]". An empty actor or field is skipped
    // together with its label.
    static FString Describe(const FWhere& W, int32 Line, const FString& Message)
    {
        FString Text = W.File ? FString::Printf("%s:%d: ", *W.File->Display, Line) : FString();
        if (!W.Actor.IsEmpty()) Text += FString::Printf("actor '%s': ", *W.Actor);
        if (!W.Field.IsEmpty()) Text += FString::Printf("field '%s': ", *W.Field);
        return Text + Message;
    }
    bool Fail(const FWhere& W, int32 Line, const FString& Message) { return Fail(Describe(W, Line, Message)); }
    // Takes the line from the value at fault. For a field that is absent, callers pass the
    // enclosing object instead, so the message points to where that object starts.
    bool Fail(const FWhere& W, const FContentJson& At, const FString& Message) { return Fail(W, At.Line, Message); }

    // Refuses unknown fields first and repeated ones second, so a misspelled or doubled field
    // stops the load instead of being ignored. Each key is compared with those before it: for
    // "name", "class", "name" the match is found at i = 2, j = 0, and the error points at the
    // second "name".
    bool CheckKeys(const FContentJson& Object, const FWhere& W, std::initializer_list<std::string_view> Known)
    {
        if (const char* Unknown = FindUnknownJsonKey(Object, Known)) return Fail(W.Sub(EscapeForMessage(Unknown)), *Object.Find(Unknown), "unknown field");
        for (size_t i = 0; i < Object.Keys.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (Object.Keys[i] == Object.Keys[j]) return Fail(W.Sub(Object.Keys[i].c_str()), Object.Items[i], "given twice");
        return true;
    }

    // Class names repeat on every entry and a search by short name walks every class: each is looked up once.
    UClass* FindClassCached(const std::string& Name)
    {
        // The key is the name as written, so a short name and a full path of the same class take
        // two entries. A failed search is stored too, as null, which is why callers still have to
        // check the result.
        const auto It = Classes.find(Name);
        if (It != Classes.end()) return It->second;
        return Classes.emplace(Name, FindClass(FString(Name))).first->second;
    }

    // --- files and includes ---

    bool ReadFile(const FString& Path, const FMapFile* From, int32 FromLine, const FString& IncludeName)
    {
        // Reads one file and, through recursion, its includes. A file goes into Files only after
        // all of its includes have gone in, and the passes over Files in LoadInternal depend on
        // that order.
        const std::string Key = CanonicalKey(Path);
        const FWhere FromWhere{From, FString(), FString("include")};
        // Chain holds only files whose includes are still being read, so this finds true cycles
        // and ends the recursion. If A includes B and B includes A, the chain is A, B and InChain
        // is 0, which gives "A -> B -> A". A file reached through two separate branches is no
        // cycle: it is read again, and any actor it places then fails the check for names in use.
        if (const int32 InChain = Chain.Find(Key); InChain != INDEX_NONE)
        {
            FString Cycle;
            for (int32 i = InChain; i < ChainNames.Num(); ++i) Cycle += ChainNames[i] + " -> ";
            return Fail(FromWhere, FromLine, FString::Printf("'%s' is included in a cycle (%s%s)", *IncludeName, *Cycle, *DisplayPath(Path)));
        }
        // The overload with an error code reports a path that cannot be examined as "not a regular
        // file" instead of throwing. From is null only for the top map, which has no include line
        // to point to.
        std::error_code Ec;
        if (!std::filesystem::is_regular_file(Path.Std(), Ec))
        {
            if (From) return Fail(FromWhere, FromLine, FString::Printf("included file '%s' not found (%s)", *IncludeName, *DisplayPath(Path)));
            return Fail(DisplayPath(Path) + ": map file not found");
        }

        auto File = std::make_unique<FMapFile>();
        File->Path = Path;
        File->Display = DisplayPath(Path);
        FString ParseError;
        if (!FContentJson::ParseFile(Path, File->Root, ParseError)) return Fail(DisplayPath(ParseError));
        const FWhere W{File.get(), FString(), FString()};
        if (!File->Root.IsObject()) return Fail(W, File->Root, "a map file holds one JSON object");
        if (!CheckKeys(File->Root, W, {"include", "gameMode", "environment", "actors"})) return false;

        // The file has to be in the chain before its includes are read, or a file that includes
        // itself would not be recognized. Chain and ChainNames grow and shrink together, since an
        // index found in one is used in the other.
        Chain.Add(Key);
        ChainNames.Add(File->Display);
        if (const FContentJson* Includes = File->Root.Find("include"))
        {
            if (!Includes->IsArray()) return Fail(W.Sub("include"), *Includes, "expected an array of file names");
            for (const FContentJson& Inc : Includes->Items)
            {
                if (!Inc.IsString() || Inc.String.empty()) return Fail(W.Sub("include"), Inc, "expected a file name relative to the maps folder");
                if (!ReadFile(MapsRoot + Inc.String, File.get(), Inc.Line, FString(Inc.String))) return false;
            }
        }
        Chain.Pop();
        ChainNames.Pop();
        // Moving the pointer does not move the file it owns, so the addresses given to the
        // recursive calls stay good, as do those later stored in FWhere and FPlacedActor.
        Files.push_back(std::move(File));
        return true;
    }

    // Called once for each file with the same Out, and writes only the fields the file gives. That
    // makes the environments of included files and of the map merge field by field instead of
    // replacing one another whole.
    bool ReadEnvironment(const FMapFile& File, FMapLoadResult& Out)
    {
        const FWhere W{&File, FString(), FString()};
        if (const FContentJson* Mode = File.Root.Find("gameMode"))
        {
            if (!Mode->IsString()) return Fail(W.Sub("gameMode"), *Mode, "expected a class path");
            Out.GameModePath = Mode->String;
        }
        const FContentJson* Env = File.Root.Find("environment");
        if (!Env) return true;
        const FWhere E = W.Sub("environment");
        if (!Env->IsObject()) return Fail(E, *Env, "expected an object");
        if (!CheckKeys(*Env, E, {"sunRotation", "sunColor", "sunIntensity", "skyColor", "horizonColor", "groundColor", "fogColor", "fogDensity", "ambient"}))
            return false;
        FMapEnvironment& Out_ = Out.Environment;
        const std::pair<const char*, FLinearColor*> Colors[] = {{"sunColor", &Out_.SunColor},     {"skyColor", &Out_.SkyColor},
                                                                {"horizonColor", &Out_.HorizonColor}, {"groundColor", &Out_.GroundColor},
                                                                {"fogColor", &Out_.FogColor},     {"ambient", &Out_.Ambient}};
        for (const auto& [Name, Target] : Colors)
            if (const FContentJson* J = Env->Find(Name))
            {
                // The fourth number starts at 1 for the form with three numbers, so [0.5, 0.5,
                // 0.5] becomes a color with alpha 1.
                double C[4] = {0, 0, 0, 1};
                if (!ReadJsonNumbers(*J, 3, 4, C)) return Fail(E.Sub(Name), *J, "expected [r, g, b] or [r, g, b, a]");
                *Target = FLinearColor(float(C[0]), float(C[1]), float(C[2]), float(C[3]));
            }
        const std::pair<const char*, float*> Numbers[] = {{"sunIntensity", &Out_.SunIntensity}, {"fogDensity", &Out_.FogDensity}};
        for (const auto& [Name, Target] : Numbers)
            if (const FContentJson* J = Env->Find(Name))
            {
                if (!J->IsNumber()) return Fail(E.Sub(Name), *J, "expected a number");
                *Target = static_cast<float>(J->Number);
            }
        if (const FContentJson* J = Env->Find("sunRotation"))
        {
            double R[3];
            if (!ReadJsonNumbers(*J, 3, 3, R)) return Fail(E.Sub("sunRotation"), *J, "expected [pitch, yaw, roll]");
            Out_.SunRotation = FRotator(R[0], R[1], R[2]);
        }
        return true;
    }

    // --- actors ---

    // Reads "location", "rotation" and "scale" of Object into the parts of T that are given.
    bool ReadTransformFields(const FContentJson& Object, const FWhere& W, FVector& Location, FRotator& Rotation, FVector& Scale)
    {
        // A field that is absent leaves the caller's value alone, so the caller has to set the
        // starting values first. AmendActor relies on this when it reads two entries into the same
        // variables, one after the other.
        if (const FContentJson* J = Object.Find("location"); J && !ReadJsonVector(*J, Location)) return Fail(W.Sub("location"), *J, "expected [x, y, z]");
        if (const FContentJson* J = Object.Find("rotation"))
        {
            FVector R;
            if (!ReadJsonVector(*J, R)) return Fail(W.Sub("rotation"), *J, "expected [pitch, yaw, roll]");
            Rotation = FRotator(R.X, R.Y, R.Z);
        }
        if (const FContentJson* J = Object.Find("scale"); J && !ReadJsonVector(*J, Scale)) return Fail(W.Sub("scale"), *J, "expected [x, y, z]");
        return true;
    }

    // Into an actor's tags or a component's.
    template <class TTags>
    bool ReadTags(const FContentJson& J, const FWhere& W, TTags& Out)
    {
        // Adds to the tags the object already has and does not clear them. A tag given twice, or
        // already set by the class, is kept once.
        if (!J.IsArray()) return Fail(W, J, "expected an array of names");
        for (const FContentJson& Tag : J.Items)
        {
            if (!Tag.IsString()) return Fail(W, Tag, "expected a name");
            Out.AddUnique(FName(Tag.String.c_str()));
        }
        return true;
    }

    // Works through the entries in file order, and each is fully set up before the next is looked
    // at. An "amend" entry can therefore change only actors listed above it or in files that were
    // read before.
    bool SpawnActors(const FMapFile& File)
    {
        const FContentJson* Actors = File.Root.Find("actors");
        if (!Actors) return true;
        const FWhere FileWhere{&File, FString(), FString("actors")};
        if (!Actors->IsArray()) return Fail(FileWhere, *Actors, "expected an array of actors");
        for (size_t i = 0; i < Actors->Items.size(); ++i)
        {
            const FContentJson& Entry = Actors->Items[i];
            // Until the name has been read, the actor is called by its 0-based position, so the
            // third entry is reported as "actor '#2'".
            FWhere W{&File, FString::Printf("#%d", static_cast<int32>(i)), FString()};
            if (!Entry.IsObject()) return Fail(W, Entry, "expected an actor object");
            // The presence of "amend" alone decides what kind of entry this is. It has to be
            // tested before the name is required, since an amending entry has no "name" field.
            if (Entry.Find("amend"))
            {
                if (!AmendActor(Entry, W)) return false;
                continue;
            }
            const FContentJson* Name = Entry.Find("name");
            if (!Name || !Name->IsString() || Name->String.empty()) return Fail(W.Sub("name"), Name ? *Name : Entry, "every actor needs a name");
            W.Actor = Name->String;
            if (!CheckKeys(Entry, W, {"class", "name", "location", "rotation", "scale", "tags", "attachTo", "attachSocket", "properties",
                                      "components", "addComponents"}))
                return false;

            const FContentJson* ClassName = Entry.Find("class");
            if (!ClassName || !ClassName->IsString()) return Fail(W.Sub("class"), ClassName ? *ClassName : Entry, "every actor needs a class");
            UClass* Class = FindClassCached(ClassName->String);
            if (!Class) return Fail(W.Sub("class"), *ClassName, FString::Printf("unknown class '%s'", ClassName->String.c_str()));
            if (!Class->IsChildOf(AActor::StaticClass()) || !Class->CanCreate())
                return Fail(W.Sub("class"), *ClassName, FString::Printf("class '%s' is not an actor that can be placed", ClassName->String.c_str()));

            const FName ActorName(Name->String.c_str());
            // ByName covers the actors of this load, and the world covers those that were there
            // before it. Names have to be unique because references, amendments and attachments
            // all find their actor by name.
            if (ByName.count(ActorName) || World->FindActorByName(ActorName))
                return Fail(W.Sub("name"), *Name, "the name is already used by another actor");

            FVector Location, Scale(1, 1, 1);
            FRotator Rotation;
            if (!ReadTransformFields(Entry, W, Location, Rotation, Scale)) return false;
            FActorSpawnParameters Params;
            Params.Name = ActorName;
            // Holds construction back until FinishSpawning, so tags, components and properties
            // from the file are in place before the actor is constructed and begins play.
            Params.bDeferConstruction = true;
            const FTransform Transform(Rotation, Location, Scale);
            AActor* Actor = World->SpawnActor(Class, Transform, Params);
            if (!Actor) return Fail(W.Sub("class"), *ClassName, "the actor could not be spawned");
            // Recorded right after spawning and before anything else can fail, because Load
            // destroys only the actors it finds in Placed.
            Placed.Add({Actor, &Entry, W, Transform, FTransform(), nullptr, NAME_None});
            ByName[ActorName] = Actor;
            // The entry's index in Placed, since later pushes may move the array.
            const int32 Index = Placed.Num() - 1;

            if (const FContentJson* Tags = Entry.Find("tags"); Tags && !ReadTags(*Tags, W.Sub("tags"), Actor->Tags)) return false;
            // Components come before the actor's properties, because a property that refers to a
            // component is looked up by name at once and may name one from "addComponents".
            if (!ApplyComponents(Index)) return false;
            if (const FContentJson* Props = Entry.Find("properties"); Props && !ApplyProperties(Actor, Actor, *Props, W.Sub("properties")))
                return false;
        }
        return true;
    }

    // {"amend": name, "location"/"rotation"/"scale", "properties": {...}}: a map that stands on shared areas changes
    // what differs in an actor placed before it (by an included file or earlier in its own list), instead of copying
    // the actor. A placement field given replaces that field of the actor's own entry.
    bool AmendActor(const FContentJson& Entry, FWhere& W)
    {
        // The caller has already found "amend", so the lookup cannot give null here. W belongs to
        // the caller and is changed to carry the actor's name in later messages.
        const FContentJson& Name = *Entry.Find("amend");
        if (!Name.IsString() || Name.String.empty()) return Fail(W.Sub("amend"), Name, "expected the name of an actor placed before");
        W.Actor = Name.String;
        if (!CheckKeys(Entry, W, {"amend", "location", "rotation", "scale", "properties"})) return false;
        // Only actors placed by this load can be amended. One that was in the world before is not
        // in ByName and is reported as not placed.
        const auto It = ByName.find(FName(Name.String.c_str()));
        if (It == ByName.end()) return Fail(W.Sub("amend"), Name, "no actor of that name was placed before this entry");
        AActor* Actor = It->second;
        for (FPlacedActor& P : Placed)
        {
            if (P.Actor != Actor) continue;
            FVector Location, Scale(1, 1, 1);
            FRotator Rotation;
            // Reads the actor's own entry first and the amendment over it. With an own location of
            // [0, 0, 0] and scale of [2, 2, 2], an amendment giving only the location [100, 0, 0]
            // yields location (100, 0, 0) and scale 2.
            if (!ReadTransformFields(*P.Entry, P.Where, Location, Rotation, Scale) || !ReadTransformFields(Entry, W, Location, Rotation, Scale))
                return false;
            // Puts the root offset back in front of the new placement. P.Transform cannot serve as
            // the starting point, since it already contains that offset and would have it applied
            // twice.
            P.Transform = P.RootRelative * FTransform(Rotation, Location, Scale);
        }
        if (const FContentJson* Props = Entry.Find("properties"); Props && !ApplyProperties(Actor, Actor, *Props, W.Sub("properties")))
            return false;
        return true;
    }

    // Changes the components the class brings first, then creates the added ones, so "components"
    // cannot name something from "addComponents" of the same entry. Both parts can move the root,
    // and the offset is gathered in one RootRelative and applied at the end.
    bool ApplyComponents(int32 Index)
    {
        AActor* Actor = Placed[Index].Actor;
        const FContentJson& Entry = *Placed[Index].Entry;
        const FWhere W = Placed[Index].Where;
        FTransform RootRelative;
        if (const FContentJson* Overrides = Entry.Find("components"))
        {
            if (!Overrides->IsObject()) return Fail(W.Sub("components"), *Overrides, "expected an object of components by name");
            for (size_t i = 0; i < Overrides->Keys.size(); ++i)
            {
                const FWhere CW = W.Sub("components").Sub(Overrides->Keys[i].c_str());
                const FContentJson& C = Overrides->Items[i];
                UActorComponent* Component = Actor->FindComponentByName(FName(Overrides->Keys[i].c_str()));
                if (!Component) return Fail(CW, C, FString::Printf("class '%s' has no component named '%s'", *Actor->GetClass()->GetName(), Overrides->Keys[i].c_str()));
                if (!C.IsObject()) return Fail(CW, C, "expected an object of component fields");
                if (!CheckKeys(C, CW, {"mesh", "materials", "location", "rotation", "scale", "collisionProfile", "visible", "hiddenInGame",
                                       "castShadow", "mobility", "tags", "properties"}))
                    return false;
                if (!ApplyComponentFields(Actor, Component, C, CW, &RootRelative)) return false;
            }
        }
        if (const FContentJson* Added = Entry.Find("addComponents"))
        {
            if (!Added->IsArray()) return Fail(W.Sub("addComponents"), *Added, "expected an array of components");
            for (size_t i = 0; i < Added->Items.size(); ++i)
            {
                FWhere CW = W.Sub("addComponents").Index(static_cast<int32>(i));
                const FContentJson& C = Added->Items[i];
                if (!C.IsObject()) return Fail(CW, C, "expected a component object");
                if (!CheckKeys(C, CW, {"class", "name", "attachTo", "mesh", "materials", "location", "rotation", "scale", "collisionProfile",
                                       "visible", "hiddenInGame", "castShadow", "mobility", "tags", "properties"}))
                    return false;
                const FContentJson* ClassName = C.Find("class");
                if (!ClassName || !ClassName->IsString()) return Fail(CW.Sub("class"), ClassName ? *ClassName : C, "every component needs a class");
                UClass* Class = FindClassCached(ClassName->String);
                if (!Class) return Fail(CW.Sub("class"), *ClassName, FString::Printf("unknown class '%s'", ClassName->String.c_str()));
                if (!Class->IsChildOf(UActorComponent::StaticClass()) || !Class->CanCreate())
                    return Fail(CW.Sub("class"), *ClassName, FString::Printf("class '%s' is not a component that can be added", ClassName->String.c_str()));
                const FContentJson* Name = C.Find("name");
                if (!Name || !Name->IsString() || Name->String.empty()) return Fail(CW.Sub("name"), Name ? *Name : C, "every added component needs a name");
                const FName ComponentName(Name->String.c_str());
                if (Actor->FindComponentByName(ComponentName)) return Fail(CW.Sub("name"), *Name, "the actor already has a component of that name");

                // An added scene component hangs on the root unless "attachTo" names another.
                // Since components are created in list order, "attachTo" can name one added
                // earlier in the list but not a later one.
                USceneComponent* Parent = Actor->GetRootComponent();
                if (const FContentJson* AttachTo = C.Find("attachTo"))
                {
                    if (!AttachTo->IsString()) return Fail(CW.Sub("attachTo"), *AttachTo, "expected a component name");
                    Parent = Cast<USceneComponent>(Actor->FindComponentByName(FName(AttachTo->String.c_str())));
                    if (!Parent) return Fail(CW.Sub("attachTo"), *AttachTo, FString::Printf("the actor has no scene component named '%s'", AttachTo->String.c_str()));
                    if (!Class->IsChildOf(USceneComponent::StaticClass())) return Fail(CW.Sub("attachTo"), *AttachTo, "only scene components attach");
                }
                UActorComponent* Component = Cast<UActorComponent>(NewObjectOfClass(Actor, Class, ComponentName));
                if (!Component) return Fail(CW.Sub("class"), *ClassName, "the component could not be created");
                // Attachment and root are settled before the fields are applied, because
                // ApplyComponentFields asks whether the component is the root. On an actor without
                // a root, the first added scene component becomes it, and its location, rotation
                // and scale then go into RootRelative.
                if (USceneComponent* Scene = Cast<USceneComponent>(Component))
                {
                    if (Parent) Scene->SetupAttachment(Parent);
                    else Actor->SetRootComponent(Scene);
                }
                // From here on the component is known by name, so errors say "addComponents[Lamp]"
                // instead of "addComponents[0]".
                CW.Field = W.Sub("addComponents").Field + FString::Printf("[%s]", Name->String.c_str());
                if (!ApplyComponentFields(Actor, Component, C, CW, &RootRelative)) return false;
            }
        }
        // The root's own offset is relative to the actor's placement.
        Placed[Index].RootRelative = RootRelative;
        // With a root offset of (0, 0, 50) and a placement at (100, 0, 0), both without rotation
        // and at scale 1, the actor ends up at (100, 0, 50). Without an offset RootRelative is the
        // identity and the placement stays as it was.
        Placed[Index].Transform = RootRelative * Placed[Index].Transform;
        return true;
    }

    // Applies one component entry, for existing and for added components alike. The three casts
    // give null where the component is not of that kind, and Needs turns the null into an error as
    // soon as a field asks for that kind.
    bool ApplyComponentFields(AActor* Actor, UActorComponent* Component, const FContentJson& C, const FWhere& W, FTransform* RootRelative)
    {
        USceneComponent* Scene = Cast<USceneComponent>(Component);
        UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component);
        UStaticMeshComponent* MeshComponent = Cast<UStaticMeshComponent>(Component);
        // Call this only for a field that is present: on failure it looks the field up again for
        // its line and uses the result without a null test.
        const auto Needs = [&](const char* Field, bool bHas, const char* Kind) {
            if (bHas) return true;
            return Fail(W.Sub(Field), *C.Find(Field), FString::Printf("component '%s' is not a %s", *Component->GetName(), Kind));
        };

        if (const FContentJson* J = C.Find("mobility"))
        {
            if (!Needs("mobility", Scene, "scene component")) return false;
            const std::pair<const char*, EComponentMobility::Type> Values[] = {
                {"Static", EComponentMobility::Static}, {"Stationary", EComponentMobility::Stationary}, {"Movable", EComponentMobility::Movable}};
            bool bKnown = false;
            for (const auto& [Name, Value] : Values)
                if (J->IsString() && FName(J->String.c_str()) == FName(Name))
                {
                    Scene->SetMobility(Value);
                    bKnown = true;
                }
            // A value that is not a string matches none of the names and so ends here as well,
            // with the same message as a misspelled one.
            if (!bKnown) return Fail(W.Sub("mobility"), *J, "expected \"Static\", \"Stationary\" or \"Movable\"");
        }
        if (const FContentJson* J = C.Find("collisionProfile"))
        {
            if (!Needs("collisionProfile", Primitive, "primitive component")) return false;
            if (!J->IsString()) return Fail(W.Sub("collisionProfile"), *J, "expected a profile name");
            const FName Profile(J->String.c_str());
            Primitive->SetCollisionProfileName(Profile);
            // The name is read back to see whether the component took it; a different name coming
            // back is reported as an unknown profile.
            if (Primitive->GetCollisionProfileName() != Profile) return Fail(W.Sub("collisionProfile"), *J, FString::Printf("unknown collision profile '%s'", J->String.c_str()));
        }
        if (const FContentJson* J = C.Find("mesh"))
        {
            if (!Needs("mesh", MeshComponent, "static mesh component")) return false;
            // An explicit null clears the mesh the class set, while leaving the field out keeps
            // it. A path that finds no mesh also clears it but does not fail the load: the insert
            // succeeds only for the first use of a path, so the warning appears once.
            if (!J->IsString() && !J->IsNull()) return Fail(W.Sub("mesh"), *J, "expected a mesh path or null");
            // A missing mesh leaves the component empty, and is said once per path so a typo is not silent.
            UStaticMesh* Mesh = J->IsString() ? Cast<UStaticMesh>(LoadAssetByPath(UStaticMesh::StaticClass(), J->String)) : nullptr;
            if (J->IsString() && !Mesh && MissingMeshes.insert(J->String).second)
                std::fprintf(stderr, "%s\n", *Describe(W.Sub("mesh"), J->Line, FString::Printf("no mesh at '%s'; the component stays empty", *EscapeForMessage(J->String, 200))));
            MeshComponent->SetStaticMesh(Mesh);
        }
        if (const FContentJson* J = C.Find("materials"))
        {
            if (!Needs("materials", Primitive, "primitive component")) return false;
            if (!J->IsArray()) return Fail(W.Sub("materials"), *J, "expected an array of material paths");
            // The position in the array is the material slot, so null is needed to skip one:
            // [null, "/Game/Red"] leaves slot 0 alone and sets slot 1.
            for (size_t i = 0; i < J->Items.size(); ++i)
            {
                const FContentJson& M = J->Items[i];
                if (M.IsNull()) continue;  // keep the mesh's own material in this slot
                if (!M.IsString()) return Fail(W.Sub("materials").Index(static_cast<int32>(i)), M, "expected a material path or null");
                Primitive->SetMaterial(static_cast<int32>(i), Cast<UMaterialInterface>(LoadAssetByPath(UMaterialInterface::StaticClass(), M.String)));
            }
        }
        if (C.Find("location") || C.Find("rotation") || C.Find("scale"))
        {
            // Takes whichever of the three fields is present, because Needs has to be given a
            // field that exists in the entry.
            const char* Field = C.Find("location") ? "location" : (C.Find("rotation") ? "rotation" : "scale");
            if (!Needs(Field, Scene, "scene component")) return false;
            // The root has no parent component to be relative to, so its offset is not set on the
            // component but collected for the actor's placement. For other components the present
            // relative transform is the start, and fields left out keep their value.
            const bool bRoot = Scene == Actor->GetRootComponent();
            FVector Location = bRoot ? RootRelative->GetLocation() : Scene->GetRelativeLocation();
            FRotator Rotation = bRoot ? RootRelative->Rotator() : Scene->GetRelativeRotation();
            FVector Scale = bRoot ? RootRelative->GetScale3D() : Scene->GetRelativeScale3D();
            if (!ReadTransformFields(C, W, Location, Rotation, Scale)) return false;
            if (bRoot) *RootRelative = FTransform(Rotation, Location, Scale);
            else Scene->SetRelativeTransform(FTransform(Rotation, Location, Scale));
        }
        const std::pair<const char*, int32> Flags[] = {{"visible", 0}, {"hiddenInGame", 1}, {"castShadow", 2}};
        for (const auto& [Field, Which] : Flags)
            if (const FContentJson* J = C.Find(Field))
            {
                // Casting a shadow needs a primitive component; the two visibility flags need only
                // a scene component. The test comes before the setters below, which use the
                // pointer unchecked.
                if (!Needs(Field, Which == 2 ? Primitive != nullptr : Scene != nullptr, Which == 2 ? "primitive component" : "scene component")) return false;
                if (!J->IsBool()) return Fail(W.Sub(Field), *J, "expected true or false");
                if (Which == 0) Scene->SetVisibility(J->bBool);
                else if (Which == 1) Scene->SetHiddenInGame(J->bBool);
                else Primitive->SetCastShadow(J->bBool);
            }
        if (const FContentJson* J = C.Find("tags"); J && !ReadTags(*J, W.Sub("tags"), Component->ComponentTags)) return false;
        // Comes last, so where a reflected property and one of the fields above set the same
        // value, the property wins. Actor is passed along so that references to components are
        // looked up on the owner.
        if (const FContentJson* J = C.Find("properties"); J && !ApplyProperties(Component, Actor, *J, W.Sub("properties"))) return false;
        return true;
    }

    // --- reflected properties ---

    bool ApplyProperties(UObject* Target, AActor* Actor, const FContentJson& Props, const FWhere& W)
    {
        // Target is the object whose properties are set, and Actor is the one that owns the
        // components they may refer to. The two are the same object for an actor's own properties
        // and differ for a component's.
        if (!Props.IsObject()) return Fail(W, Props, "expected an object of properties by name");
        for (size_t i = 0; i < Props.Keys.size(); ++i)
        {
            const FWhere PW = W.Sub(Props.Keys[i].c_str());
            // The names come from the class, not from a fixed list, so CheckKeys cannot be used
            // and repeated names are caught here.
            for (size_t j = 0; j < i; ++j)
                if (Props.Keys[j] == Props.Keys[i]) return Fail(PW, Props.Items[i], "given twice");
            FProperty* P = Target->GetClass()->FindPropertyByName(FName(Props.Keys[i].c_str()));
            if (!P) return Fail(PW, Props.Items[i], FString::Printf("unknown property of class '%s'", *Target->GetClass()->GetName()));
            if (!SetValue(*P, P->ValuePtr(Target), Props.Items[i], PW, Actor)) return false;
        }
        return true;
    }

    // Writes one JSON value into the storage at Address, which must hold the kind of value P
    // describes, since the casts below do not check it. Structures and arrays call this again for
    // their parts, so errors carry the full path, such as "properties.Waypoints[1]".
    bool SetValue(const FProperty& P, void* Address, const FContentJson& V, const FWhere& W, AActor* Actor)
    {
        const auto Expected = [&](const char* What) { return Fail(W, V, FString::Printf("expected %s, found %s", What, V.TypeName())); };
        // Scratch space for the kinds made of several numbers. The last entry is 1 so that a
        // linear color given as [r, g, b] gets alpha 1.
        double N[4] = {0, 0, 0, 1};
        int32 Count = 0;
        switch (P.Kind)
        {
            case EPropertyKind::Bool:
                if (!V.IsBool()) return Expected("true or false");
                *static_cast<bool*>(Address) = V.bBool;
                return true;
            case EPropertyKind::Int32:
                // Judges the value, not the spelling, so 3.0 and 1e3 pass while 2.5 does not. The
                // range is tested before the cast because converting a double that does not fit,
                // such as 3000000000, is undefined in C++.
                if (!V.IsNumber() || V.Number != std::floor(V.Number) || V.Number < INT32_MIN || V.Number > INT32_MAX) return Expected("a whole number");
                *static_cast<int32*>(Address) = static_cast<int32>(V.Number);
                return true;
            case EPropertyKind::Float:
                if (!V.IsNumber()) return Expected("a number");
                *static_cast<float*>(Address) = static_cast<float>(V.Number);
                return true;
            case EPropertyKind::Double:
                if (!V.IsNumber()) return Expected("a number");
                *static_cast<double*>(Address) = V.Number;
                return true;
            case EPropertyKind::String:
                if (!V.IsString()) return Expected("a string");
                *static_cast<FString*>(Address) = FString(V.String);
                return true;
            case EPropertyKind::Name:
                if (!V.IsString()) return Expected("a name");
                *static_cast<FName*>(Address) = FName(V.String.c_str());
                return true;
            case EPropertyKind::Vector:
                if (!ReadJsonNumbers(V, 3, 3, N)) return Expected("[x, y, z]");
                *static_cast<FVector*>(Address) = FVector(N[0], N[1], N[2]);
                return true;
            case EPropertyKind::Vector2D:
                if (!ReadJsonNumbers(V, 2, 2, N)) return Expected("[x, y]");
                *static_cast<FVector2D*>(Address) = FVector2D(N[0], N[1]);
                return true;
            case EPropertyKind::Vector4:
                if (!ReadJsonNumbers(V, 4, 4, N)) return Expected("[x, y, z, w]");
                *static_cast<FVector4*>(Address) = FVector4(N[0], N[1], N[2], N[3]);
                return true;
            case EPropertyKind::Rotator:
                if (!ReadJsonNumbers(V, 3, 3, N)) return Expected("[pitch, yaw, roll]");
                *static_cast<FRotator*>(Address) = FRotator(N[0], N[1], N[2]);
                return true;
            case EPropertyKind::LinearColor:
                if (!ReadJsonNumbers(V, 3, 4, N)) return Expected("[r, g, b] or [r, g, b, a]");
                *static_cast<FLinearColor*>(Address) = FLinearColor(float(N[0]), float(N[1]), float(N[2]), float(N[3]));
                return true;
            case EPropertyKind::Color:
            {
                // Alpha is 255 here when left out, not the 1 set above, since these channels run
                // from 0 to 255. [255, 128, 0] gives (255, 128, 0, 255); [0.5, 0, 0] is refused
                // because each channel must be a whole number.
                N[3] = 255;
                if (!ReadJsonNumbers(V, 3, 4, N, &Count)) return Expected("[r, g, b] or [r, g, b, a] from 0 to 255");
                uint8 C[4];
                for (int32 i = 0; i < 4; ++i)
                {
                    if (N[i] != std::floor(N[i]) || N[i] < 0 || N[i] > 255) return Expected("[r, g, b] or [r, g, b, a] from 0 to 255");
                    C[i] = static_cast<uint8>(N[i]);
                }
                *static_cast<FColor*>(Address) = FColor(C[0], C[1], C[2], C[3]);
                return true;
            }
            case EPropertyKind::Transform:
            {
                if (!V.IsObject()) return Expected("{\"location\", \"rotation\", \"scale\"}");
                if (!CheckKeys(V, W, {"location", "rotation", "scale"})) return false;
                // Starts from fresh values and not from what the property holds, so a scale left
                // out becomes 1 whatever the class had set.
                FVector Location, Scale(1, 1, 1);
                FRotator Rotation;
                if (!ReadTransformFields(V, W, Location, Rotation, Scale)) return false;
                *static_cast<FTransform*>(Address) = FTransform(Rotation, Location, Scale);
                return true;
            }
            case EPropertyKind::Enum:
            {
                if (!V.IsString()) return Expected("an enumeration value by name");
                // A property without an enumeration gives INDEX_NONE as well, so it ends in the
                // same error. The value found is stored in a single byte.
                const int64 Value = P.Enum ? P.Enum->GetValueByName(FName(V.String.c_str())) : INDEX_NONE;
                if (Value == INDEX_NONE)
                    return Fail(W, V, FString::Printf("'%s' is not a value of %s", V.String.c_str(), P.Enum ? *P.Enum->GetName() : "the enumeration"));
                *static_cast<uint8*>(Address) = static_cast<uint8>(Value);
                return true;
            }
            case EPropertyKind::Struct:
            {
                if (!V.IsObject()) return Expected("an object of fields");
                // Only the fields named are written, and the others keep what the structure
                // already holds. Each field's address is worked out from the address of the
                // structure.
                for (size_t i = 0; i < V.Keys.size(); ++i)
                {
                    const FWhere FW = W.Sub(V.Keys[i].c_str());
                    FProperty* Field = P.Struct->FindPropertyByName(FName(V.Keys[i].c_str()));
                    if (!Field) return Fail(FW, V.Items[i], FString::Printf("unknown field of structure '%s'", *P.Struct->GetName()));
                    if (!SetValue(*Field, Field->ValuePtr(Address), V.Items[i], FW, Actor)) return false;
                }
                return true;
            }
            case EPropertyKind::Array:
            {
                if (!V.IsArray()) return Expected("an array");
                const int32 Num = static_cast<int32>(V.Items.size());
                // The array gets its full size before any element is set. SetObject may keep an
                // element's address in Pending, and growing the array element by element could
                // move the earlier ones.
                P.ArraySetNum(Address, Num);
                for (int32 i = 0; i < Num; ++i)
                    if (!SetValue(*P.Inner, P.ArrayElement(Address, i), V.Items[static_cast<size_t>(i)], W.Index(i), Actor)) return false;
                return true;
            }
            case EPropertyKind::Class:
            {
                UClass*& Out = *static_cast<UClass**>(Address);
                if (V.IsNull()) { Out = nullptr; return true; }
                if (!V.IsString()) return Expected("a class name or path");
                UClass* Class = FindClassCached(V.String);
                if (!Class) return Fail(W, V, FString::Printf("unknown class '%s'", V.String.c_str()));
                // A property with no base class accepts any class. Otherwise the class has to be
                // the base itself or derive from it.
                if (UClass* Base = P.GetPropertyClass(); Base && !Class->IsChildOf(Base))
                    return Fail(W, V, FString::Printf("class '%s' is not a %s", V.String.c_str(), *Base->GetName()));
                Out = Class;
                return true;
            }
            case EPropertyKind::Object:
            case EPropertyKind::WeakObject:
                return SetObject(P, Address, V, W, Actor);
        }
        // Reached by kinds that have no case above.
        return Fail(W, V, "this property cannot be set from a map");
    }

    // bWeak has to match the kind of the property at Address, because it alone decides whether a
    // weak or a plain pointer is written there.
    static void StoreObject(void* Address, bool bWeak, UObject* Object)
    {
        // Typed pointers and weak pointers of every class share one layout (single inheritance from UObject).
        if (bWeak) *static_cast<TWeakObjectPtr<UObject>*>(Address) = Object;
        else *static_cast<UObject**>(Address) = Object;
    }

    // The form of the value decides: null or an empty string clears the property, a leading slash
    // means an asset, and anything else is the name of a component or an actor. Components are
    // looked up at once, while actors wait in Pending because they may be placed further on.
    bool SetObject(const FProperty& P, void* Address, const FContentJson& V, const FWhere& W, AActor* Actor)
    {
        const bool bWeak = P.Kind == EPropertyKind::WeakObject;
        UClass* Class = P.GetPropertyClass() ? P.GetPropertyClass() : UObject::StaticClass();
        // The last value given for a property wins, also over a reference still waiting for its actor.
        Pending.RemoveAll([Address](const FPendingActorRef& R) { return R.Address == Address; });
        if (V.IsNull() || (V.IsString() && V.String.empty()))
        {
            StoreObject(Address, bWeak, nullptr);
            return true;
        }
        if (!V.IsString()) return Fail(W, V, FString::Printf("expected a name or asset path, found %s", V.TypeName()));
        const bool bActorClass = Class->IsChildOf(AActor::StaticClass());
        const bool bComponentClass = Class->IsChildOf(UActorComponent::StaticClass());
        if (V.String[0] == '/')
        {
            if (bActorClass || bComponentClass)
                return Fail(W, V, FString::Printf("expected the name of a %s, not an asset path", bActorClass ? "placed actor" : "component"));
            // A missing asset leaves the property empty; a broken asset file has been reported by the registry.
            StoreObject(Address, bWeak, LoadAssetByPath(Class, V.String));
            return true;
        }
        if (bComponentClass)
        {
            // Finds only components that exist by now. The actor's own properties can name all of
            // them, but the properties of an added component can name only itself, those of the
            // class and those added earlier.
            UActorComponent* Component = Actor ? Actor->FindComponentByName(FName(V.String.c_str())) : nullptr;
            if (!Component) return Fail(W, V, FString::Printf("the actor has no component named '%s'", V.String.c_str()));
            if (!Component->IsA(Class)) return Fail(W, V, FString::Printf("component '%s' is not a %s", V.String.c_str(), *Class->GetName()));
            StoreObject(Address, bWeak, Component);
            return true;
        }
        // The second test lets in properties of a class that AActor derives from. A plain UObject
        // property therefore takes "/Game/Rock" as an asset and "Rock" as the name of an actor.
        if (bActorClass || AActor::StaticClass()->IsChildOf(Class))
        {
            Pending.Add({Address, bWeak, Class, FString(V.String), W, V.Line});
            return true;
        }
        return Fail(W, V, "expected an asset path (\"/Game/...\" or \"/Engine/...\")");
    }

    // Runs after all files have spawned their actors, so a name may point forward in the list or
    // into another file. It first writes the pending pointers, then reads the attachments, and
    // finally checks these for cycles, which needs every AttachParent to be set.
    bool ResolveReferences()
    {
        // Prefers the actors of this load and then tries those already in the world, so a map can
        // refer or attach to something it did not place itself.
        const auto Lookup = [&](const FString& Name) -> AActor* {
            if (auto It = ByName.find(FName(Name)); It != ByName.end()) return It->second;
            return World->FindActorByName(FName(Name));
        };
        for (const FPendingActorRef& R : Pending)
        {
            AActor* Target = Lookup(R.Name);
            if (!Target) return Fail(R.Where, R.Line, FString::Printf("no actor named '%s' in the map", *R.Name));
            if (!Target->IsA(R.Class)) return Fail(R.Where, R.Line, FString::Printf("actor '%s' is a %s, not a %s", *R.Name, *Target->GetClass()->GetName(), *R.Class->GetName()));
            StoreObject(R.Address, R.bWeak, Target);
        }
        for (FPlacedActor& P : Placed)
        {
            const FContentJson* AttachTo = P.Entry->Find("attachTo");
            if (!AttachTo) continue;
            const FWhere W = P.Where.Sub("attachTo");
            if (!AttachTo->IsString()) return Fail(W, *AttachTo, "expected an actor name");
            AActor* Parent = Lookup(FString(AttachTo->String));
            if (!Parent) return Fail(W, *AttachTo, FString::Printf("no actor named '%s' in the map", AttachTo->String.c_str()));
            if (Parent == P.Actor) return Fail(W, *AttachTo, "an actor cannot attach to itself");
            if (!P.Actor->GetRootComponent() || !Parent->GetRootComponent()) return Fail(W, *AttachTo, "both actors need a root component to attach");
            // Looked at only when the entry has an "attachTo"; without one the loop has already
            // moved on and the socket has no effect.
            if (const FContentJson* Socket = P.Entry->Find("attachSocket"))
            {
                if (!Socket->IsString()) return Fail(P.Where.Sub("attachSocket"), *Socket, "expected a socket name");
                P.AttachSocket = FName(Socket->String.c_str());
            }
            P.AttachParent = Parent;
        }
        // A chain of attachments that comes back to where it started would never settle. Each chain is walked
        // once: a walk stops at an actor already known to end outside any cycle.
        std::unordered_map<const AActor*, int32> IndexOf;
        IndexOf.reserve(static_cast<size_t>(Placed.Num()));
        // Holds only actors of this load. A parent that was already in the world is not found
        // here, which ends the walk.
        for (int32 i = 0; i < Placed.Num(); ++i) IndexOf.emplace(Placed[i].Actor, i);
        std::vector<uint8> State(static_cast<size_t>(Placed.Num()), 0);  // 0 not seen, 1 on the walk, 2 settles
        std::vector<int32> Walk;
        for (int32 Start = 0; Start < Placed.Num(); ++Start)
        {
            Walk.clear();
            int32 Q = Start;
            // Follows the parents until the chain ends or meets an actor seen before. Each actor
            // leaves state 0 only once, so all walks together take time in proportion to the
            // number of actors.
            while (Q != INDEX_NONE && State[static_cast<size_t>(Q)] == 0)
            {
                State[static_cast<size_t>(Q)] = 1;
                Walk.push_back(Q);
                const auto Next = Placed[Q].AttachParent ? IndexOf.find(Placed[Q].AttachParent) : IndexOf.end();
                Q = Next == IndexOf.end() ? INDEX_NONE : Next->second;
            }
            // State 1 means the walk has run into itself; state 2 means it joined a chain already
            // checked. With A on B, B on C and C on B, the walk is A, B, C and returns to B, so
            // the error names B. Its "attachTo" exists, since an actor on a cycle has an
            // AttachParent.
            if (Q != INDEX_NONE && State[static_cast<size_t>(Q)] == 1)
                return Fail(Placed[Q].Where.Sub("attachTo"), *Placed[Q].Entry->Find("attachTo"), "the attachments form a cycle");
            // Done only after the whole walk proved to end, so a later walk can stop at any of
            // these actors.
            for (const int32 W : Walk) State[static_cast<size_t>(W)] = 2;
        }
        return true;
    }

    UWorld* World;
    FString MapsRoot;
    FString Error;
    std::vector<std::unique_ptr<FMapFile>> Files;  // includes first, in include order, then the including file
    TArray<std::string> Chain;                      // files being read, outermost first
    TArray<FString> ChainNames;
    TArray<FPlacedActor> Placed;
    // Actors spawned by this load, not those that were in the world before, which is why
    // amendments look here and nowhere else.
    std::unordered_map<FName, AActor*> ByName;
    // Holds at most one entry for an address, because SetObject drops the older one before it adds
    // or stores another.
    TArray<FPendingActorRef> Pending;
    std::unordered_set<std::string> MissingMeshes;  // mesh paths already said to be missing
    std::unordered_map<std::string, UClass*> Classes;  // by the name as written
};

// The environment of the map last loaded into a world. The weak pointer does not keep the world
// alive; entries of worlds that are gone are removed at the next successful load.
struct FWorldEnvironment
{
    TWeakObjectPtr<UWorld> World;
    FMapEnvironment Environment;
};

// The one list shared by LoadMapFile, which writes it, and GetMapEnvironment, which reads it. It
// is created on first use.
TArray<FWorldEnvironment>& Environments()
{
    static TArray<FWorldEnvironment> E;
    return E;
}
}  // namespace

// "Town" becomes "Maps/Town.json" under the content folder. Whether the file exists is found out
// only when it is read.
FString GetMapFilePath(const FString& MapName) { return GetContentDir() + "Maps/" + MapName + ".json"; }

bool LoadMap(UWorld* World, const FString& MapName, FMapLoadResult& Out, FString& OutError)
{
    return LoadMapFile(World, GetMapFilePath(MapName), Out, OutError);
}

bool LoadMapFile(UWorld* World, const FString& FilePath, FMapLoadResult& Out, FString& OutError)
{
    // Clears what an earlier load left in Out, since the loader writes only the fields the files
    // give.
    Out = FMapLoadResult();
    FMapLoader Loader(World);
    // A failed load returns before the list of environments is touched, so the world keeps the
    // environment it had.
    if (!Loader.Load(FilePath, Out, OutError)) return false;
    TArray<FWorldEnvironment>& Envs = Environments();
    // Drops this world's old entry before adding the new one, so there is one entry for each world
    // and GetMapEnvironment cannot find an outdated one.
    Envs.RemoveAll([&](const FWorldEnvironment& E) { return !E.World.IsValid() || E.World.Get() == World; });
    Envs.Add({World, Out.Environment});
    return true;
}

// Returns a reference into the shared list when the world has an entry. The next successful load
// changes that list, so callers should copy what they want to keep.
const FMapEnvironment& GetMapEnvironment(const UWorld* World)
{
    static const FMapEnvironment Defaults;
    // The test for a null World is needed because the pointer of a world that is gone also reads
    // as null, and its entry would otherwise match.
    for (const FWorldEnvironment& E : Environments())
        if (World && E.World.Get() == World) return E.Environment;
    return Defaults;
}
