/*
 * Exercises the JSONParser through its typed getters, its setters, text parsing and writing, and
 * stream and file I/O. The helpers at the top build fixture text: `parsed` loads a document,
 * `repeated` and `nestedArrays` make deep or long input, and `utf8` turns wide text into bytes for
 * file cases and gtest labels. Most checks seed each output with a poison value first, so a lookup
 * that reports failure can be seen to leave its output untouched. The file fixture gives each test
 * its own temporary file; raw bytes are written to it, then read back through `ParseStream` or
 * compared after `WriteToFile`.
 */
#include "json/JSONParser.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tessel::JSONParser;

// A parse failure is only a non-fatal expectation, so the test goes on with whatever the parser
// then holds.
JSONParser parsed(const std::wstring& text)
{
    JSONParser parser;
    EXPECT_TRUE(parser.Parse(text)) << "fixture text did not parse";
    return parser;
}

// A count of 0 gives an empty string.
std::wstring repeated(const wchar_t* piece, size_t count)
{
    std::wstring text;
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Arrays nested `depth` deep around a 0.
std::wstring nestedArrays(size_t depth)
{
    // For example, depth 2 gives "[[0]]", and depth 0 gives just "0".
    return repeated(L"[", depth) + L"0" + repeated(L"]", depth);
}

// Returns early on empty input because WideCharToMultiByte fails when given a length of zero;
// otherwise it makes the usual two calls, one to measure and one to fill.
std::string utf8(const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    // A null output buffer makes this call return the number of bytes needed, without converting
    // anything.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// ---------------------------------------------------------------- lookups

constexpr const wchar_t* kTypedDocument =
    LR"({"neg":-1,"five":5,"big":2147483648,"below":-2147483649,"huge":18446744073709551615,)"
    LR"("seven":7.0,"seven_int":7,"text":"5","empty":"","flag":true,"off":false,"nothing":null,)"
    LR"("list":["a"],"object":{"five":5}})";

// Each optional holds what that getter should yield for `member`; an empty optional means the
// getter must return false and leave its output alone.
struct LookupCase {
    const char* label;
    const wchar_t* member;
    std::optional<bool> asBool;
    std::optional<std::wstring> asString;
    std::optional<int32_t> asInt;
    std::optional<int64_t> asInt64;
    std::optional<uint32_t> asUint;
    std::optional<uint64_t> asUint64;
    std::optional<double> asDouble;
};

// The rows mark out the number classes: 2147483648 is one past the int32 maximum, so it fits
// uint32 and int64 but not int32. The literal 7.0 counts only as a double, while 7 counts as every
// integer type but not a double. A string holding "5" is not a number, and the last row passes a
// null name.
const LookupCase kLookups[] = {
    {"-1", L"neg", {}, {}, -1, -1, {}, {}, {}},
    {"5", L"five", {}, {}, 5, 5, 5u, 5u, {}},
    {"2^31: uint but not int", L"big", {}, {}, {}, 2147483648LL, 2147483648u, 2147483648u, {}},
    {"-2^31-1: int64 only", L"below", {}, {}, {}, -2147483649LL, {}, {}, {}},
    {"2^64-1: uint64 only", L"huge", {}, {}, {}, {}, {}, std::numeric_limits<uint64_t>::max(), {}},
    {"7.0: double only", L"seven", {}, {}, {}, {}, {}, {}, 7.0},
    {"7: not a double", L"seven_int", {}, {}, 7, 7, 7u, 7u, {}},
    {"string holding a number", L"text", {}, L"5", {}, {}, {}, {}, {}},
    {"empty string", L"empty", {}, L"", {}, {}, {}, {}, {}},
    {"true", L"flag", true, {}, {}, {}, {}, {}, {}},
    {"false", L"off", false, {}, {}, {}, {}, {}, {}},
    {"null", L"nothing", {}, {}, {}, {}, {}, {}, {}},
    {"array", L"list", {}, {}, {}, {}, {}, {}, {}},
    {"object", L"object", {}, {}, {}, {}, {}, {}, {}},
    {"missing", L"absent", {}, {}, {}, {}, {}, {}, {}},
    {"null name", nullptr, {}, {}, {}, {}, {}, {}, {}},
};

// Runs one lookup through the pointer form and (when the name is not null)
// the growable form, with the output poisoned first.
template <typename T, typename Lookup>
void expectLookup(const LookupCase& c, const char* operation, Lookup lookup, const std::optional<T>& expected,
                  const T& poison)
{
    // The output starts as `poison`; when no value is expected, it must still hold `poison`
    // afterwards.
    const auto check = [&](const char* form, auto name) {
        T value = poison;
        const bool found = lookup(name, value);
        EXPECT_EQ(found, expected.has_value()) << c.label << ": " << operation << " (" << form << " name)";
        EXPECT_EQ(value, expected.value_or(poison)) << c.label << ": " << operation << " (" << form << " name)";
    };
    check("pointer", c.member);
    // A null name is tested only through the pointer form, since a std::wstring cannot be built
    // from a null pointer.
    if (c.member != nullptr) {
        check("growable", std::wstring(c.member));
    }
}

TEST(JSONParserLookups, FollowTheTypeAndNumberClassOfEachMember)
{
    const JSONParser parser = parsed(kTypedDocument);
    for (const LookupCase& c : kLookups) {
        // The bool poison is the opposite of the expected value: for "flag" (true) it is false.
        // That way a getter that writes nothing is caught even for bools; rows with no bool
        // expected use true.
        expectLookup<bool>(
            c, "GetBool", [&](auto name, bool& v) { return parser.GetBool(name, v); }, c.asBool,
            c.asBool ? !*c.asBool : true);
        expectLookup<std::wstring>(
            c, "GetString", [&](auto name, std::wstring& v) { return parser.GetString(name, v); }, c.asString,
            L"poison");
        expectLookup<int32_t>(
            c, "GetInt", [&](auto name, int32_t& v) { return parser.GetInt(name, v); }, c.asInt, 0x5A5A5A5A);
        expectLookup<int64_t>(
            c, "GetInt64", [&](auto name, int64_t& v) { return parser.GetInt64(name, v); }, c.asInt64,
            0x5A5A5A5A5A5ALL);
        expectLookup<uint32_t>(
            c, "GetUint", [&](auto name, uint32_t& v) { return parser.GetUint(name, v); }, c.asUint, 0xA5A5A5A5u);
        expectLookup<uint64_t>(
            c, "GetUint64", [&](auto name, uint64_t& v) { return parser.GetUint64(name, v); }, c.asUint64,
            0xA5A5A5A5A5A5ULL);
        expectLookup<double>(
            c, "GetDouble", [&](auto name, double& v) { return parser.GetDouble(name, v); }, c.asDouble, -123.25);
    }
}

// The roots cover an array, a string, a number, true, null and the empty object. Each must print
// back exactly, report IsEmpty, and fail every member lookup. The list output must also keep its
// "keep" entry.
TEST(JSONParserLookups, NonObjectRootsParseButHoldNoMembers)
{
    const wchar_t* const roots[] = {LR"([{"five":5}])", LR"("five")", L"5", L"true", L"null", L"{}"};
    for (const wchar_t* root : roots) {
        const JSONParser parser = parsed(root);
        const std::string label = utf8(root);
        EXPECT_EQ(parser.ToJSONString(), root) << label;
        EXPECT_TRUE(parser.IsEmpty()) << label;
        int32_t number = 42;
        std::wstring text = L"poison";
        std::vector<std::wstring> list{L"keep"};
        EXPECT_FALSE(parser.GetInt(L"five", number)) << label;
        EXPECT_FALSE(parser.GetAsText(L"five", text)) << label;
        EXPECT_FALSE(parser.GetStringArray(L"five", list)) << label;
        EXPECT_EQ(number, 42) << label;
        EXPECT_EQ(text, L"poison") << label;
        EXPECT_EQ(list, std::vector<std::wstring>{L"keep"}) << label;
    }
}

TEST(JSONParserLookups, ANewParserHoldsNull)
{
    const JSONParser parser;
    // A default-built parser serializes as null and counts as empty.
    EXPECT_EQ(parser.ToJSONString(), L"null");
    EXPECT_TRUE(parser.IsEmpty());
    std::wstring text = L"poison";
    EXPECT_FALSE(parser.GetAsText(L"a", text));
    EXPECT_EQ(text, L"poison");
}

// With no element name, or an empty one, the array must hold strings; with a name, it must hold
// objects, and that member's string is taken from each. Results are appended after existing
// entries. The first element that does not fit stops the walk and returns false, keeping what was
// appended so far: "mixed" yields "x" and then fails at 5.
TEST(JSONParserLookups, GetStringArrayAppendsUntilTheFirstElementThatDoesNotFit)
{
    const JSONParser parser = parsed(
        LR"({"texts":["x","y"],"named":[{"n":"x"},{"n":"y","m":1}],"mixed":["x",5,"z"],)"
        LR"("partial":[{"n":"x"},{"m":"y"},{"n":"z"}],"nonString":[{"n":"x"},{"n":5}],)"
        LR"("objects":[{"n":"x"}],"empty":[],"scalar":"x"})");
    struct Case {
        const char* label;
        const wchar_t* array;
        const wchar_t* element;
        bool result;
        std::vector<std::wstring> list;  // after the pre-existing "keep"
    };
    const Case cases[] = {
        {"strings", L"texts", nullptr, true, {L"x", L"y"}},
        {"strings, empty element name", L"texts", L"", true, {L"x", L"y"}},
        {"named members", L"named", L"n", true, {L"x", L"y"}},
        {"number after a string", L"mixed", nullptr, false, {L"x"}},
        {"object without the member", L"partial", L"n", false, {L"x"}},
        {"member that is not a string", L"nonString", L"n", false, {L"x"}},
        {"strings where objects are expected", L"texts", L"n", false, {}},
        {"objects where strings are expected", L"objects", nullptr, false, {}},
        {"empty array", L"empty", nullptr, true, {}},
        {"not an array", L"scalar", nullptr, false, {}},
        {"missing", L"absent", nullptr, false, {}},
        {"null array name", nullptr, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        // The expected list starts with "keep" because the getter appends rather than replacing.
        std::vector<std::wstring> expected{L"keep"};
        expected.insert(expected.end(), c.list.begin(), c.list.end());

        std::vector<std::wstring> list{L"keep"};
        EXPECT_EQ(parser.GetStringArray(c.array, list, c.element), c.result) << c.label;
        EXPECT_EQ(list, expected) << c.label;
        if (c.array != nullptr) {
            list = {L"keep"};
            // The growable form has no null element name, so null maps to an empty string; the
            // "empty element name" row shows both mean plain strings.
            EXPECT_EQ(parser.GetStringArray(std::wstring(c.array), list, std::wstring(c.element ? c.element : L"")),
                      c.result)
                << c.label << " (growable names)";
            EXPECT_EQ(list, expected) << c.label << " (growable names)";
        }
    }
}

// Strings come back unescaped and null comes back as empty text. Every other value comes back as
// compact JSON, and 7.0 keeps its ".0".
TEST(JSONParserLookups, GetAsTextGivesStringsAsTheyAreAndOtherValuesAsJson)
{
    const JSONParser parser =
        parsed(LR"({"s":"say \"hi\"","e":"","n":null,"i":5,"d":7.0,"b":false,"o":{"k":[1,"x"]},"a":[]})");
    struct Case {
        const wchar_t* member;
        const wchar_t* text;
    };
    const Case cases[] = {{L"s", L"say \"hi\""}, {L"e", L""}, {L"n", L""}, {L"i", L"5"}, {L"d", L"7.0"},
                          {L"b", L"false"}, {L"o", LR"({"k":[1,"x"]})"}, {L"a", L"[]"}};
    for (const Case& c : cases) {
        std::wstring text = L"poison";
        EXPECT_TRUE(parser.GetAsText(c.member, text)) << utf8(c.member);
        EXPECT_EQ(text, c.text) << utf8(c.member);
        text = L"poison";
        EXPECT_TRUE(parser.GetAsText(std::wstring(c.member), text)) << utf8(c.member) << " (growable name)";
        EXPECT_EQ(text, c.text) << utf8(c.member) << " (growable name)";
    }
    std::wstring text = L"poison";
    EXPECT_FALSE(parser.GetAsText(L"absent", text));
    // Neither the missing name nor the null name may touch `text`, which is still the same
    // poisoned string here.
    EXPECT_FALSE(parser.GetAsText(nullptr, text));
    EXPECT_EQ(text, L"poison");
}

// ---------------------------------------------------------------- setters

// Calls every setter, naming members through `name` so that the same calls
// run through the pointer forms and through the growable forms.
template <typename Name>
void setEveryType(JSONParser& parser, Name name)
{
    // `name` maps each literal to the name type under test: either the pointer itself or a
    // std::wstring.
    parser.SetBool(name(L"b"), true);
    parser.SetString(name(L"s1"), L"one");
    parser.SetString(name(L"s2"), std::wstring(L"two"));
    parser.SetInt(name(L"i"), -5);
    parser.SetInt64(name(L"i64"), -9000000000LL);
    parser.SetUint(name(L"u"), 4000000000u);
    parser.SetUint64(name(L"u64"), std::numeric_limits<uint64_t>::max());
    parser.SetDouble(name(L"d"), 0.5);
    parser.SetStringList(name(L"list"), {L"x", std::wstring(L"a\0b", 3)});
}

TEST(JSONParserSetters, StoreEachTypeThroughEitherForm)
{
    constexpr const wchar_t* expected =
        LR"({"b":true,"s1":"one","s2":"two","i":-5,"i64":-9000000000,"u":4000000000,)"
        LR"("u64":18446744073709551615,"d":0.5,"list":["x","a\u0000b"]})";
    JSONParser byPointer;
    setEveryType(byPointer, [](const wchar_t* name) { return name; });
    // Both forms must give the same text, with members in call order.
    EXPECT_EQ(byPointer.ToJSONString(), expected);
    JSONParser byString;
    setEveryType(byString, [](const wchar_t* name) { return std::wstring(name); });
    EXPECT_EQ(byString.ToJSONString(), expected);

    JSONParser vector;
    // A null pointer in the vector becomes a JSON null, and an empty string stays "".
    vector.SetStringVector(L"v", {L"p", nullptr, L""});
    EXPECT_EQ(vector.ToJSONString(), LR"({"v":["p",null,""]})");
}

// 4000000000 is above the int32 maximum of 2147483647, so GetInt must fail and leave 42, while
// GetInt64 succeeds. The value 5 stored through SetInt64 is still readable as int32 and uint32.
TEST(JSONParserSetters, NumbersGetEveryClassTheyFit)
{
    JSONParser parser;
    parser.SetInt64(L"small", 5);
    parser.SetUint(L"big", 4000000000u);
    int32_t asInt = 0;
    uint32_t asUint = 0;
    int64_t asInt64 = 0;
    EXPECT_TRUE(parser.GetInt(L"small", asInt));
    EXPECT_TRUE(parser.GetUint(L"small", asUint));
    EXPECT_EQ(asInt, 5);
    EXPECT_EQ(asUint, 5u);
    asInt = 42;
    EXPECT_FALSE(parser.GetInt(L"big", asInt));
    EXPECT_EQ(asInt, 42);
    EXPECT_TRUE(parser.GetInt64(L"big", asInt64));
    EXPECT_EQ(asInt64, 4000000000LL);
}

TEST(JSONParserSetters, AReplacedMemberMovesToTheEndAndOthersKeepTheirOrder)
{
    JSONParser parser = parsed(LR"({"a":1,"b":2,"c":3,"d":4})");
    parser.SetInt(L"a", 9);
    EXPECT_EQ(parser.ToJSONString(), LR"({"b":2,"c":3,"d":4,"a":9})");
    parser.SetString(L"c", L"x");
    EXPECT_EQ(parser.ToJSONString(), LR"({"b":2,"d":4,"a":9,"c":"x"})");

    // With duplicate names, every "a" entry goes away and a single new one is appended at the end.
    JSONParser duplicates = parsed(LR"({"a":1,"b":2,"a":3})");
    duplicates.SetBool(L"a", false);
    EXPECT_EQ(duplicates.ToJSONString(), LR"({"b":2,"a":false})");
}

// Any setter on a root that is not an object discards that root and starts a new object.
TEST(JSONParserSetters, ANonObjectRootIsReplacedByAnObject)
{
    for (const wchar_t* root : {L"[1,2]", L"\"x\"", L"7", L"null"}) {
        JSONParser parser = parsed(root);
        parser.SetUint(L"k", 1);
        EXPECT_EQ(parser.ToJSONString(), LR"({"k":1})") << utf8(root);
        EXPECT_FALSE(parser.IsEmpty()) << utf8(root);
    }
}

// The root stays "[1,2]", so none of these calls even replaces the array root with an object. A
// null name, a null text or a NaN or infinite double must be ignored as a whole.
TEST(JSONParserSetters, NullNameOrTextOrNonFiniteNumberChangesNothing)
{
    JSONParser parser = parsed(L"[1,2]");
    parser.SetBool(nullptr, true);
    parser.SetString(nullptr, L"x");
    parser.SetString(L"k", static_cast<const wchar_t*>(nullptr));
    parser.SetInt(nullptr, 1);
    parser.SetStringList(nullptr, {L"x"});
    parser.SetStringVector(nullptr, {L"x"});
    parser.SetDouble(L"k", std::numeric_limits<double>::quiet_NaN());
    parser.SetDouble(L"k", std::numeric_limits<double>::infinity());
    parser.SetJSON(nullptr, L"1");
    parser.SetJSON(L"k", nullptr);
    EXPECT_EQ(parser.ToJSONString(), L"[1,2]");
}

TEST(JSONParserSetters, ClearEmptiesAnObjectRootOnly)
{
    JSONParser object = parsed(LR"({"a":1,"b":[2]})");
    object.Clear();
    EXPECT_EQ(object.ToJSONString(), L"{}");
    EXPECT_TRUE(object.IsEmpty());
    JSONParser array = parsed(L"[1]");
    array.Clear();
    // Clear leaves a non-object root as it is.
    EXPECT_EQ(array.ToJSONString(), L"[1]");
}

// Copy construction and assignment share one document: a change through either copy shows in the
// other. The assigned copy keeps the document readable after the original object is destroyed.
TEST(JSONParserSetters, CopiesShareOneDocument)
{
    auto original = std::make_unique<JSONParser>();
    JSONParser copy = *original;
    copy.SetInt(L"x", 1);
    EXPECT_EQ(original->ToJSONString(), LR"({"x":1})");
    EXPECT_TRUE(original->Parse(L"[2]"));
    EXPECT_EQ(copy.ToJSONString(), L"[2]");
    JSONParser assigned = parsed(L"{}");
    assigned = *original;
    original.reset();
    EXPECT_EQ(assigned.ToJSONString(), L"[2]");
    EXPECT_EQ(copy.ToJSONString(), L"[2]");
}

TEST(JSONParserSetters, AppendArrayItemAddsStringsOrOneMemberObjects)
{
    JSONParser parser;
    // With one value the item is a string; with two, it is a one-member object. An empty second
    // value ("y", "") still appends the plain string "y".
    parser.AppendArrayItem(L"arr", L"x");
    parser.AppendArrayItem(L"arr", L"k", L"v");
    parser.AppendArrayItem(L"arr", L"y", L"");
    parser.AppendArrayItem(std::wstring(L"arr"), std::wstring(L"z"));
    parser.AppendArrayItem(std::wstring(L"arr"), std::wstring(L"k2"), std::wstring(L"v2"));
    EXPECT_EQ(parser.ToJSONString(), LR"({"arr":["x",{"k":"v"},"y","z",{"k2":"v2"}]})");

    // An existing array member keeps its place among the other members, and the item goes on its
    // end.
    JSONParser existing = parsed(LR"({"arr":[1],"b":2})");
    existing.AppendArrayItem(L"arr", L"x");
    EXPECT_EQ(existing.ToJSONString(), LR"({"arr":[1,"x"],"b":2})");

    // An array root is replaced by an object holding the new array.
    JSONParser arrayRoot = parsed(L"[1]");
    arrayRoot.AppendArrayItem(L"arr", L"x");
    EXPECT_EQ(arrayRoot.ToJSONString(), LR"({"arr":["x"]})");
}

TEST(JSONParserSetters, AppendArrayItemLeavesNullArgumentsAndNonArrayMembersAlone)
{
    // A member that is not an array is not converted, and AppendJSON follows the same rule.
    JSONParser parser = parsed(LR"({"arr":5})");
    parser.AppendArrayItem(L"arr", L"x");
    parser.AppendArrayItem(nullptr, L"x");
    parser.AppendArrayItem(L"other", nullptr);
    parser.AppendJSON(L"arr", L"1");
    EXPECT_EQ(parser.ToJSONString(), LR"({"arr":5})");

    JSONParser arrayRoot = parsed(L"[1]");
    // A null array name leaves even an array root in place.
    arrayRoot.AppendArrayItem(nullptr, L"x");
    EXPECT_EQ(arrayRoot.ToJSONString(), L"[1]");
}

TEST(JSONParserSetters, SetJsonAndAppendJsonPlaceParsedValues)
{
    JSONParser parser = parsed(LR"({"a":1,"cfg":0,"b":2})");
    // The fragment is parsed with its whitespace dropped. Setting the existing "cfg" moves it to
    // the end, as the other setters do.
    parser.SetJSON(L"cfg", LR"( { "x" : [1, 2.5, "s\u00e9"] } )");
    EXPECT_EQ(parser.ToJSONString(), L"{\"a\":1,\"b\":2,\"cfg\":{\"x\":[1,2.5,\"s\u00e9\"]}}");
    // AppendJSON creates "list" when it is missing, then appends each parsed value in turn.
    parser.AppendJSON(L"list", LR"({"y":null})");
    parser.AppendJSON(L"list", L"3");
    EXPECT_EQ(parser.ToJSONString(),
              L"{\"a\":1,\"b\":2,\"cfg\":{\"x\":[1,2.5,\"s\u00e9\"]},\"list\":[{\"y\":null},3]}");

    JSONParser arrayRoot = parsed(L"[1]");
    arrayRoot.SetJSON(L"k", L"true");
    EXPECT_EQ(arrayRoot.ToJSONString(), LR"({"k":true})");
}

TEST(JSONParserSetters, InvalidJsonFragmentsChangeNothing)
{
    const std::wstring fragments[] = {
        LR"({"x":)", L"[1,]", L"", L"1 2", LR"("\uD800")", LR"("\uDC00")", nestedArrays(10000),
        repeated(L"[", 10000),
        // Would nest one level beyond the limit once placed in an array member.
        nestedArrays(JSONParser::kMaxNesting - 1)};
    // Each bad fragment goes through all four calls against both an object root and an array root,
    // and the text must stay unchanged. This means a failed fragment also does not turn the array
    // root into an object.
    for (const std::wstring& fragment : fragments) {
        const std::string label = utf8(fragment.substr(0, 20));
        for (const wchar_t* before : {LR"({"a":1,"list":[2]})", L"[1]"}) {
            JSONParser parser = parsed(before);
            parser.SetJSON(L"a", fragment.c_str());
            parser.SetJSON(L"new", fragment.c_str());
            parser.AppendJSON(L"list", fragment.c_str());
            parser.AppendJSON(L"newList", fragment.c_str());
            EXPECT_EQ(parser.ToJSONString(), before) << label;
        }
    }
}

// ---------------------------------------------------------------- parsing and writing

TEST(JSONParserParse, MalformedTextReturnsFalseAndKeepsTheDocument)
{
    // The bad inputs cover empty or blank text, truncation, trailing text, bad literals, lone or
    // misordered surrogates (escaped or raw), a number out of double range, and nesting past
    // kMaxNesting.
    const std::wstring texts[] = {
        L"",
        L"  ",
        LR"({"a":[1,2)",
        LR"({"a":"abc)",
        LR"({"a":1} x)",
        LR"({"a":tru})",
        LR"({"a":"\uD800"})",
        LR"(["\uD800\u0041"])",
        LR"(["\uDC00"])",
        LR"({"\uDC00":1})",
        std::wstring(L"[\"") + L'\xD800' + L"\"]",
        L"[1e400]",
        repeated(L"[", 10000),
        nestedArrays(10000),
        nestedArrays(JSONParser::kMaxNesting + 1),
    };
    for (const std::wstring& text : texts) {
        const std::string label = utf8(text.substr(0, 20));
        JSONParser parser = parsed(LR"({"keep":1})");
        // Both the std::wstring and pointer overloads must refuse the text, and the document
        // parsed before must survive.
        EXPECT_FALSE(parser.Parse(text)) << label;
        EXPECT_FALSE(parser.Parse(text.c_str())) << label;
        EXPECT_EQ(parser.ToJSONString(), LR"({"keep":1})") << label;
    }
    JSONParser parser = parsed(LR"({"keep":1})");
    // A null pointer is refused in the same way, without touching the document.
    EXPECT_FALSE(parser.Parse(static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(parser.ToJSONString(), LR"({"keep":1})");
}

TEST(JSONParserParse, NestingUpToTheLimitParsesAndRoundTrips)
{
    JSONParser parser;
    const std::wstring deepest = nestedArrays(JSONParser::kMaxNesting);
    ASSERT_TRUE(parser.Parse(deepest));
    EXPECT_EQ(parser.ToJSONString(), deepest);

    JSONParser appended;
    // The kMaxNesting - 2 levels, inside the "list" array and the root object, come to exactly
    // kMaxNesting. The written text must therefore still parse.
    appended.AppendJSON(L"list", nestedArrays(JSONParser::kMaxNesting - 2).c_str());
    JSONParser reparsed;
    EXPECT_TRUE(reparsed.Parse(appended.ToJSONString()));
}

TEST(JSONParserParse, TextRoundTripsCompactly)
{
    JSONParser parser;
    ASSERT_TRUE(parser.Parse(LR"( { "name" : "caf\u00e9 \ud83d\ude00", "q" : "a\"b\\c\n\t/\u0001",)"
                             LR"(  "n" : [ 1 , -2 , 3.5 , 1e3 , true , null , { } ] } )"));
    const std::wstring compact = L"{\"name\":\"caf\u00e9 \U0001F600\",\"q\":\"a\\\"b\\\\c\\n\\t/\\u0001\","
                                 L"\"n\":[1,-2,3.5,1000.0,true,null,{}]}";
    EXPECT_EQ(parser.ToJSONString(), compact);
    std::wstring name;
    EXPECT_TRUE(parser.GetString(L"name", name));
    EXPECT_EQ(name, L"caf\u00e9 \U0001F600");

    JSONParser again;
    // Parsing the compact text again must give it back unchanged, so the compact form is stable.
    ASSERT_TRUE(again.Parse(compact));
    EXPECT_EQ(again.ToJSONString(), compact);
}

// A temporary file, removed after each test.
class JSONParserFile : public ::testing::Test {
protected:
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

    // With a unique value of 0, GetTempFileNameW creates the empty file itself, and TearDown
    // deletes it. A failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        wchar_t path[MAX_PATH];
        ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(::GetTempFileNameW(folder, L"jsn", 0, path), 0u);
        path_ = path;
    }
    void TearDown() override { ::DeleteFileW(path_.c_str()); }

    // The handle is closed by fclose when the File goes out of scope; it holds null if the open
    // fails.
    File open(const wchar_t* mode) const { return File(::_wfopen(path_.c_str(), mode), &std::fclose); }

    // "wb" truncates the file first. The file is closed when this returns, so later opens see
    // every byte.
    void write(const std::string& bytes) const
    {
        File file = open(L"wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    }

    // Returns an empty string if the file cannot be opened.
    std::string read() const
    {
        File file = open(L"rb");
        std::string bytes;
        char buffer[512];
        size_t count = 0;
        while (file && (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
            bytes.append(buffer, count);
        }
        return bytes;
    }

    bool parseFile(JSONParser& parser) const
    {
        File file = open(L"rb");
        // Reports false without calling ParseStream when the file cannot be opened.
        return file != nullptr && parser.ParseStream(file.get());
    }

    std::wstring path_;
};

// Writes each 16-bit unit low byte first, optionally after the little-endian BOM bytes FF FE.
// Characters outside the BMP are already surrogate pairs in a Windows wchar_t string.
std::string utf16le(const std::wstring& text, bool bom)
{
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

TEST_F(JSONParserFile, ParseStreamDetectsTheEncoding)
{
    // Longer than the read buffer, and with characters outside ASCII and the BMP.
    const std::wstring name = L"caf\u00e9 \u2615 \U0001F600";
    const std::wstring padding(300, L'x');
    const std::wstring text = L"{\"name\":\"" + name + L"\",\"pad\":\"" + padding + L"\",\"n\":[1,2]}";
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The same text in four encodings must parse to one document, so ParseStream must recognise
    // UTF-16LE even without a BOM.
    const Case cases[] = {
        {"UTF-8", utf8(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8(text)},
        {"UTF-16LE with BOM", utf16le(text, true)},
        {"UTF-16LE without BOM", utf16le(text, false)},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        JSONParser parser;
        ASSERT_TRUE(parseFile(parser)) << c.label;
        EXPECT_EQ(parser.ToJSONString(), text) << c.label;
        std::wstring value;
        EXPECT_TRUE(parser.GetString(L"name", value)) << c.label;
        EXPECT_EQ(value, name) << c.label;
    }
}

TEST_F(JSONParserFile, WriteToFileWritesCompactUtf8ThatParsesBack)
{
    const std::wstring compact = L"{\"name\":\"caf\u00e9 \U0001F600\",\"n\":[1,2.5,null]}";
    const JSONParser parser = parsed(L"{ \"name\": \"caf\u00e9 \U0001F600\", \"n\": [1, 2.5, null] }");
    {
        File file = open(L"wb");
        ASSERT_NE(file, nullptr);
        parser.WriteToFile(file.get());
    }
    EXPECT_EQ(read(), utf8(compact));
    JSONParser reread;
    ASSERT_TRUE(parseFile(reread));
    EXPECT_EQ(reread.ToJSONString(), compact);
}

TEST_F(JSONParserFile, MalformedFilesReturnFalseAndKeepTheDocument)
{
    struct Case {
        const char* label;
        std::string bytes;
    };
    // Each case must fail and leave the document parsed before; "\xC3\x28" is named as invalid
    // UTF-8 by its label.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", R"({"a":[1,)"},
        {"invalid UTF-8", "[\"\xC3\x28\"]"},
        {"UTF-16LE truncated", utf16le(LR"({"a":[1,)", true)},
        {"lone surrogate escape", R"(["\uD800"])"},
        {"deep nesting", utf8(nestedArrays(10000))},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        JSONParser parser = parsed(LR"({"keep":1})");
        EXPECT_FALSE(parseFile(parser)) << c.label;
        EXPECT_EQ(parser.ToJSONString(), LR"({"keep":1})") << c.label;
    }
}

TEST_F(JSONParserFile, NullFilesAndUnwritableTextAreRefused)
{
    JSONParser parser = parsed(LR"({"keep":1})");
    // A null stream is refused, and writing to a null file must leave the document as it was.
    EXPECT_FALSE(parser.ParseStream(nullptr));
    parser.WriteToFile(nullptr);
    EXPECT_EQ(parser.ToJSONString(), LR"({"keep":1})");

    // An unpaired surrogate from a setter stays in the UTF-16 text but cannot
    // be written as UTF-8: the file gets nothing rather than a cut document.
    parser.SetString(L"bad", std::wstring(1, L'\xDC00'));
    EXPECT_EQ(parser.ToJSONString(), std::wstring(L"{\"keep\":1,\"bad\":\"") + L'\xDC00' + L"\"}");
    {
        File file = open(L"wb");
        ASSERT_NE(file, nullptr);
        parser.WriteToFile(file.get());
    }
    // The file was opened "wb" and so truncated; an empty read shows that WriteToFile wrote none
    // of the document.
    EXPECT_EQ(read(), "");
}

}  // namespace
