// The content reader: values, the line each starts on, numbers as the C library reads them, strings checked
// as UTF-8, and refusals that say line and column.
#include "Engine/Content/ContentJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Feeds short texts to FContentJson::Parse and checks either the tree it fills or the error it
// writes. Texts that must be accepted go through ParseOk, which records a refusal as a test
// failure but still returns its root, so the tests assert sizes and keys before they index into
// it. Texts that must be refused call Parse directly, because they need the error and the
// untouched output. Numbers and refusals are tables run in a loop, and their checks print the
// case's text to show which row failed.
FContentJson ParseOk(const std::string& Text)
{
    FContentJson Root;
    FString Error;
    EXPECT_TRUE(FContentJson::Parse(Text, Root, Error)) << Text << ": " << *Error;
    return Root;
}

// Compares the bytes because == holds 0.0 and -0.0 equal, and the number table has to tell "-0"
// from "-0.0".
bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof(double)) == 0; }
}  // namespace

TEST(ContentJsonTest, ReadsEveryKindOfValueWithTheLineItStartsOn)
{
    const FContentJson Root = ParseOk("\xEF\xBB\xBF{\"a\": [1, true,\n  false, null],\r\n\t\"b\": {\"c\": \"d\"},\n\"a\": \"again\", \"e\": [], \"f\": {}}");
    ASSERT_TRUE(Root.IsObject());
    EXPECT_EQ(Root.Line, 1);
    ASSERT_EQ(Root.Keys, (std::vector<std::string>{"a", "b", "a", "e", "f"}));  // a repeated name is kept; Find gives the first
    const FContentJson& A = *Root.Find("a");
    ASSERT_TRUE(A.IsArray());
    ASSERT_EQ(A.Items.size(), 4u);
    EXPECT_TRUE(A.Items[0].IsNumber() && A.Items[0].Number == 1 && A.Items[0].bInteger);
    EXPECT_TRUE(A.Items[1].IsBool() && A.Items[1].bBool);
    EXPECT_TRUE(A.Items[2].IsBool() && !A.Items[2].bBool);
    EXPECT_TRUE(A.Items[3].IsNull());
    EXPECT_EQ(A.Items[1].Line, 1);
    EXPECT_EQ(A.Items[2].Line, 2);
    const FContentJson& B = *Root.Find("b");
    EXPECT_EQ(B.Line, 3);
    EXPECT_EQ(B.Find("c")->String, "d");
    // An object's Items run parallel to its Keys, so index 2 is the second "a". Find cannot reach
    // it, as it stops at the first.
    EXPECT_EQ(Root.Items[2].Line, 4);
    EXPECT_TRUE(Root.Find("e")->IsArray() && Root.Find("e")->Items.empty());
    EXPECT_TRUE(Root.Find("f")->IsObject() && Root.Find("f")->Keys.empty());
}

TEST(ContentJsonTest, NumbersAreWholeWithinSixtyFourBitsAndOtherwiseTheNearestDouble)
{
    struct FCase
    {
        const char* Text;
        double Value;
        // True needs both a whole-number spelling and a value from -2^63 to 2^64-1. "1e+2" equals
        // 100 but is false because it has an exponent.
        bool bInteger;
    } Cases[] = {
        {"0", 0.0, true},
        {"-0", 0.0, true},  // a whole number: its integer 0, not negative zero
        {"-0.0", -0.0, false},
        {"42", 42.0, true},
        {"-17", -17.0, true},
        {"9007199254740993", 9007199254740992.0, true},  // rounded to the nearest even double, as the integer converts
        {"18446744073709551615", 18446744073709551615.0, true},
        {"18446744073709551616", 18446744073709551616.0, false},  // past 64 bits: read as a double
        {"-9223372036854775808", -9223372036854775808.0, true},
        {"-9223372036854775809", -9223372036854775808.0, false},
        {"0.1", 0.1, false},
        {"1.5e3", 1500.0, false},
        {"2E-2", 0.02, false},
        {"1e+2", 100.0, false},
        {"123456789012345678901234567890.5", 123456789012345678901234567890.5, false},
        {"4.9e-324", 4.9e-324, false},  // the smallest subnormal
        {"2.4703282292062328e-324", 4.9e-324, false},  // just over half of it rounds up
        {"2e-324", 0.0, false},                        // under half of it rounds to zero
        {"-1e-400", -0.0, false},                      // and keeps its sign
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), false},
    };
    for (const FCase& C : Cases)
    {
        const FContentJson Root = ParseOk(std::string("[") + C.Text + "]");
        // Stops this test before Items[0] would be read from an empty list.
        ASSERT_EQ(Root.Items.size(), 1u) << C.Text;
        const FContentJson& N = Root.Items[0];
        EXPECT_TRUE(N.IsNumber()) << C.Text;
        EXPECT_TRUE(SameBits(N.Number, C.Value)) << C.Text << ": " << N.Number << " (expected " << C.Value << ")";
        EXPECT_EQ(N.bInteger, C.bInteger) << C.Text;
    }
}

TEST(ContentJsonTest, StringsTakeEscapesAndWellFormedUtf8)
{
    const FContentJson Root = ParseOk(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC\uD83D\uDE00", "caf)" "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" R"(", "nul\u0000in"])");
    ASSERT_EQ(Root.Items.size(), 4u);
    EXPECT_EQ(Root.Items[0].String, "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(Root.Items[1].String, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Root.Items[2].String, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    // The length 6 is given because a std::string built from the bare literal would end at the
    // NUL.
    EXPECT_EQ(Root.Items[3].String, std::string("nul\0in", 6));  // a value may hold a NUL; a key may not
}

TEST(ContentJsonTest, RefusalsSayLineColumnAndWhy)
{
    struct FCase
    {
        // A std::string and not a char pointer, since one case carries a NUL byte and must keep
        // all 7 of its bytes.
        std::string Text;
        // Must be the very start of the error. Columns count from 1: in "[1, 2,]" the closing
        // bracket is the 7th character. An overflowing number is reported where it starts, a
        // missing digit where the digit should have been.
        const char* Where;
        const char* Why;
    } Cases[] = {
        {"", "line 1, column 1: ", "end of input"},
        {"{\"a\": 1,\n}", "line 2, column 1: ", "member name"},
        {"[1, 2,]", "line 1, column 7: ", "expected a value"},
        {"[1 2]", "line 1, column 4: ", "expected ',' or ']'"},
        {"{\"a\" 1}", "line 1, column 6: ", "expected ':'"},
        {"{\"a\": 1 \"b\": 2}", "line 1, column 9: ", "expected ',' or '}'"},
        {"[1] [2]", "line 1, column 5: ", "end of the input"},
        {"[01]", "line 1, column 3: ", "expected ',' or ']'"},
        {"[-]", "line 1, column 3: ", "digit after '-'"},
        {"[1.]", "line 1, column 4: ", "digit after '.'"},
        {"[1e+]", "line 1, column 5: ", "exponent"},
        {"[.5]", "line 1, column 2: ", "expected a value"},
        {"[1e400]", "line 1, column 2: ", "number overflow parsing '1e400'"},
        {"[-1e400]", "line 1, column 2: ", "number overflow"},
        {"[tru]", "line 1, column 2: ", "invalid literal"},
        {"[True]", "line 1, column 2: ", "expected a value"},
        {"// note\n[]", "line 1, column 1: ", "expected a value"},
        {"[\"a\n\"]", "line 1, column 4: ", "control character U+000A"},
        {"[\"abc", "line 1, column 6: ", "missing closing quote"},
        {"[\"\\x\"]", "line 1, column 3: ", "after backslash"},
        {"[\"\\u12G4\"]", "line 1, column 3: ", "4 hex digits"},
        {"[\"\\uD800\"]", "line 1, column 9: ", "must be followed by U+DC00..U+DFFF"},
        {"[\"\\uD800\\u0041\"]", "line 1, column 9: ", "must be followed by U+DC00..U+DFFF"},
        {"[\"\\uDC00\"]", "line 1, column 3: ", "must follow U+D800..U+DBFF"},
        {"[\"\xC0\xAF\"]", "line 1, column 3: ", "ill-formed UTF-8"},          // an overlong '/'
        {"[\"\xED\xA0\x80\"]", "line 1, column 3: ", "ill-formed UTF-8"},      // an encoded surrogate
        {"[\"\xF4\x90\x80\x80\"]", "line 1, column 3: ", "ill-formed UTF-8"},  // past U+10FFFF
        {"[\"\xE2\x82\"]", "line 1, column 3: ", "ill-formed UTF-8"},          // cut short
        {"\xEF\xBB[]", "line 1, column 1: ", "invalid BOM"},
        {std::string("[1]\0[2]", 7), "line 1, column 4: ", "byte 0x00"},  // what follows a NUL is not dropped unread
        {"{\"k\\u0000\": 1}", "line 1, column 2: ", "holds a NUL character"},
        {std::string(257, '[') + std::string(257, ']'), "line 1, column 257: ", "nested deeper than 256 levels"},
    };
    for (const FCase& C : Cases)
    {
        // Out is filled beforehand so that a reader which clears or writes its output before it
        // fails is caught by the last check.
        FContentJson Out;
        Out.Type = FContentJson::EType::String;
        Out.String = "untouched";
        FString Error;
        EXPECT_FALSE(FContentJson::Parse(C.Text, Out, Error)) << C.Text;
        EXPECT_TRUE(Error.StartsWith(C.Where)) << C.Text << ": " << *Error;
        EXPECT_TRUE(Error.Contains(C.Why, ESearchCase::CaseSensitive)) << C.Text << ": " << *Error;
        EXPECT_EQ(Out.String, "untouched") << "a refused text leaves the caller's tree as it was";
    }
}
