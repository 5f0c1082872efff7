// The pretty JSON form of reports, byte for byte, and reading JSON back in file order.
#include "Engine/Platform/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The whole text is compared as one string, so a change to indentation, CRLF line ends, key order
// or the missing line end after the last brace makes it fail.
TEST(JsonTest, ReportSerialisesToTheExactPrettyBytes)
{
    auto Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", false);
    TArray<TSharedPtr<FJsonValue>> Checks;
    auto Check = MakeShared<FJsonObject>();
    Check->SetStringField("name", "door \"A\"");
    Check->SetBoolField("ok", true);
    Checks.Add(MakeShared<FJsonValueObject>(Check));
    Checks.Add(MakeShared<FJsonValueString>("FAIL: lift"));
    Report->SetArrayField("checks", Checks);
    // A whole number is written without a fraction. 0.1 gets 17 significant digits, enough to read
    // back the same double. -2.5f is exact as a float, so widening it to double adds no stray
    // digits.
    Report->SetNumberField("speed", 280.0);
    Report->SetNumberField("tenth", 0.1);
    Report->SetNumberField("neg", -2.5f);
    // Empty arrays and objects stay on one line instead of opening an indented block.
    Report->SetArrayField("none", {});
    Report->SetObjectField("empty", MakeShared<FJsonObject>());

    FString Out;
    ASSERT_TRUE(FJsonSerializer::Serialize(Report, Out));
    EXPECT_EQ(Out.Std(),
              "{\r\n"
              "\t\"passed\": false,\r\n"
              "\t\"checks\": [\r\n"
              "\t\t{\r\n"
              "\t\t\t\"name\": \"door \\\"A\\\"\",\r\n"
              "\t\t\t\"ok\": true\r\n"
              "\t\t},\r\n"
              "\t\t\"FAIL: lift\"\r\n"
              "\t],\r\n"
              "\t\"speed\": 280,\r\n"
              "\t\"tenth\": 0.10000000000000001,\r\n"
              "\t\"neg\": -2.5,\r\n"
              "\t\"none\": [],\r\n"
              "\t\"empty\": {}\r\n"
              "}");
}

TEST(JsonTest, SettingAnExistingKeyKeepsItsPlace)
{
    auto O = MakeShared<FJsonObject>();
    O->SetNumberField("a", 1);
    O->SetNumberField("b", 2);
    // The new value replaces the old one in its slot, even though its type changes from number to
    // bool: there are still two entries and "a" is still at index 0.
    O->SetBoolField("a", true);
    ASSERT_EQ(O->Values.Num(), 2);
    EXPECT_EQ(O->Values[0].Key, "a");
    EXPECT_TRUE(O->GetBoolField("a"));
}

// JSON has no literal for NaN or infinity, so both are written as null, which keeps the text
// readable by the parser.
TEST(JsonTest, NonFiniteNumbersStayValidJson)
{
    auto O = MakeShared<FJsonObject>();
    O->SetNumberField("x", std::nan(""));
    O->SetNumberField("y", INFINITY);
    FString Out;
    ASSERT_TRUE(FJsonSerializer::Serialize(O, Out));
    EXPECT_EQ(Out.Std(), "{\r\n\t\"x\": null,\r\n\t\"y\": null\r\n}");
    TSharedPtr<FJsonObject> Back;
    EXPECT_TRUE(FJsonSerializer::Deserialize(Out, Back));
}

TEST(JsonTest, DeserializeKeepsFileOrderAndTypes)
{
    TSharedPtr<FJsonObject> O;
    ASSERT_TRUE(FJsonSerializer::Deserialize("\xEF\xBB\xBF{\"z\": 1, \"a\": [true, \"s\", null, {\"k\": 2.5}], \"m\": \"\\u00e9\"}", O));
    ASSERT_EQ(O->Values.Num(), 3);
    EXPECT_EQ(O->Values[0].Key, "z");
    EXPECT_EQ(O->Values[1].Key, "a");
    EXPECT_DOUBLE_EQ(O->GetNumberField("z"), 1.0);
    const auto& A = O->GetArrayField("a");
    ASSERT_EQ(A.Num(), 4);
    EXPECT_TRUE(A[0]->AsBool());
    EXPECT_EQ(A[1]->AsString(), "s");
    EXPECT_TRUE(A[2]->IsNull());
    EXPECT_DOUBLE_EQ(A[3]->AsObject()->GetNumberField("k"), 2.5);
    EXPECT_EQ(O->GetStringField("m"), "\xC3\xA9");
    FString S;
    EXPECT_FALSE(O->TryGetStringField("z", S));  // a number is not a string
    EXPECT_FALSE(O->HasField("missing"));
    // A missing array field reads as an empty array, so callers can loop over it without asking
    // HasField first.
    EXPECT_TRUE(O->GetArrayField("missing").IsEmpty());
}

TEST(JsonTest, ParseErrorsSayWhere)
{
    // "[1, 2]" is valid JSON but its root is not an object, so it is refused at column 1. The
    // first case leaves the column number open and fixes only the line.
    struct FCase
    {
        const char* Text;
        const char* Where;
    } Cases[] = {
        {"{\n  \"a\": 1,\n  \"b\": ,\n}", "line 3, column "},
        {"[1, 2]", "line 1, column 1: "},
        {"", "line 1, column 1"},
    };
    for (const FCase& C : Cases)
    {
        // O starts out non-null, so the null check below proves that a failed parse clears the
        // caller's pointer.
        TSharedPtr<FJsonObject> O = MakeShared<FJsonObject>();
        FString Error;
        EXPECT_FALSE(FJsonSerializer::Deserialize(C.Text, O, &Error)) << C.Text;
        EXPECT_EQ(O, nullptr);
        EXPECT_TRUE(Error.StartsWith(C.Where)) << Error;
    }
}
}  // namespace
