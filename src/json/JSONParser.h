#pragma once

#include "json/RapidJson.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Declares an operation as a pair: the pointer form does the work, the
// growable-string form passes the name's c_str() on unchanged (so a substitute
// that overrides only the pointer form sees both calls).
#define TESSEL_JSON_LOOKUP(Op, Type, Fits, Read)                                                                    \
    virtual bool Op(const std::wstring& name, Type& value) const { return Op(name.c_str(), value); }                \
    virtual bool Op(const wchar_t* name, Type& value) const { return readMember<Fits, Read>(name, value); }
#define TESSEL_JSON_SETTER(Op, Type)                                                                                \
    virtual void Op(const std::wstring& name, Type value) { Op(name.c_str(), value); }                             \
    virtual void Op(const wchar_t* name, Type value) { setScalar(name, value); }

namespace Tessel {

namespace internal {
// The text of a string value, embedded nulls included.
std::wstring jsonText(const JsonValue& value);
}  // namespace internal

// One UTF-16 JSON document behind a small virtual interface: parse, typed
// lookups and setters of the root object's members, serialisation.
//
// Copies share the document: a change made through one copy is seen by all.
// Not thread-safe; a parser and its copies belong to one thread.
//
// Contracts common to the operations:
// - Lookups return false and leave the output untouched when the name is null,
//   the root is not an object, the member is missing or its type does not fit
//   (GetStringArray alone may have appended before it fails).
// - Setters do nothing on a null name. Otherwise a non-object root is replaced
//   by an empty object, every member of that name is removed (the others keep
//   their order) and the new member is added last.
// - Malformed text (syntax errors, truncation, escapes or units that leave an
//   unpaired UTF-16 surrogate, nesting deeper than kMaxNesting) makes a parse
//   return false and leaves the document as it was.
class JSONParser {
public:
    // Arrays and objects nested deeper than this are refused by every parse;
    // rendering recurses once per level, so this bounds the stack it needs.
    static constexpr unsigned kMaxNesting = 512;

    JSONParser();
    JSONParser(const JSONParser&) = default;
    JSONParser& operator=(const JSONParser&) = default;
    virtual ~JSONParser();

    virtual bool Parse(const std::wstring& text) { return Parse(text.c_str()); }
    // Replaces the document with the whole text; null text: false.
    virtual bool Parse(const wchar_t* text);
    // Reads an open file from its current position to its end, detecting
    // UTF-8, UTF-16 or UTF-32 (either byte order) from a BOM or from the
    // pattern of zero bytes at its start. Open the file in binary mode.
    // Null file: false.
    virtual bool ParseStream(std::FILE* file);
    // The document as compact JSON; the empty text if it cannot be rendered.
    virtual std::wstring ToJSONString() const;
    // Writes the document as compact UTF-8 JSON without BOM at the file's
    // position, all or nothing (nothing when a string holds an unpaired
    // surrogate, which UTF-8 cannot carry). Does not flush. Null file: nothing.
    virtual void WriteToFile(std::FILE* file) const;

    TESSEL_JSON_LOOKUP(GetBool, bool, &JsonValue::IsBool, &JsonValue::GetBool)
    TESSEL_JSON_LOOKUP(GetString, std::wstring, &JsonValue::IsString, &internal::jsonText)
    // Number lookups follow the number classes the parser gave the value:
    // GetInt takes -1 and 5 but not 2147483648, GetUint takes 5 and
    // 2147483648 but not -1, GetDouble takes 7.0 but not 7.
    TESSEL_JSON_LOOKUP(GetInt, int32_t, &JsonValue::IsInt, &JsonValue::GetInt)
    TESSEL_JSON_LOOKUP(GetInt64, int64_t, &JsonValue::IsInt64, &JsonValue::GetInt64)
    TESSEL_JSON_LOOKUP(GetUint, uint32_t, &JsonValue::IsUint, &JsonValue::GetUint)
    TESSEL_JSON_LOOKUP(GetUint64, uint64_t, &JsonValue::IsUint64, &JsonValue::GetUint64)
    TESSEL_JSON_LOOKUP(GetDouble, double, &JsonValue::IsDouble, &JsonValue::GetDouble)

    virtual bool GetStringArray(const std::wstring& arrayName, std::vector<std::wstring>& values,
                                const std::wstring& elementName = std::wstring()) const
    {
        return GetStringArray(arrayName.c_str(), values, elementName.c_str());
    }
    // Appends (never clears) the texts of the array's elements: the elements
    // themselves when elementName is null or empty, else the string member
    // elementName of each element. The first element that does not fit ends
    // the call with false, keeping what was appended before it.
    virtual bool GetStringArray(const wchar_t* arrayName, std::vector<std::wstring>& values,
                                const wchar_t* elementName = nullptr) const;

    virtual bool GetAsText(const std::wstring& name, std::wstring& text) const
    {
        return GetAsText(name.c_str(), text);
    }
    // Any member: a string gives its text, null the empty text, anything else
    // its compact JSON.
    virtual bool GetAsText(const wchar_t* name, std::wstring& text) const;

    TESSEL_JSON_SETTER(SetBool, bool)
    // The text is copied. A null text does nothing.
    virtual void SetString(const std::wstring& name, const std::wstring& text)
    {
        SetString(name.c_str(), text.c_str());
    }
    virtual void SetString(const std::wstring& name, const wchar_t* text) { SetString(name.c_str(), text); }
    virtual void SetString(const wchar_t* name, const std::wstring& text) { SetString(name, text.c_str()); }
    virtual void SetString(const wchar_t* name, const wchar_t* text);
    TESSEL_JSON_SETTER(SetInt, int32_t)
    TESSEL_JSON_SETTER(SetInt64, int64_t)
    TESSEL_JSON_SETTER(SetUint, uint32_t)
    TESSEL_JSON_SETTER(SetUint64, uint64_t)
    // NaN and the infinities have no JSON form: they leave the document as it is.
    TESSEL_JSON_SETTER(SetDouble, double)

    virtual void SetStringList(const std::wstring& name, const std::vector<std::wstring>& items)
    {
        SetStringList(name.c_str(), items);
    }
    // The member becomes an array of copies of the texts (embedded nulls kept).
    virtual void SetStringList(const wchar_t* name, const std::vector<std::wstring>& items);
    // The same from pointers; a null pointer becomes a JSON null element.
    virtual void SetStringVector(const wchar_t* name, const std::vector<const wchar_t*>& items);

    virtual void AppendArrayItem(const std::wstring& arrayName, const std::wstring& text,
                                 const std::wstring& memberName = std::wstring())
    {
        AppendArrayItem(arrayName.c_str(), text.c_str(), memberName.c_str());
    }
    // Appends to the root's array member arrayName (added empty at the end when
    // missing): the string text when memberName is null or empty, else the
    // object {text: memberName}. Null arrayName or text, or a member of that
    // name that is not an array: nothing.
    virtual void AppendArrayItem(const wchar_t* arrayName, const wchar_t* text, const wchar_t* memberName = nullptr);
    // Parses json on its own and sets the member to it, as a setter does.
    // Malformed json (or nesting that would exceed kMaxNesting once placed)
    // changes nothing.
    virtual void SetJSON(const wchar_t* name, const wchar_t* json);
    // Parses json on its own and appends it to the root's array member
    // arrayName, as AppendArrayItem does. Malformed json changes nothing.
    virtual void AppendJSON(const wchar_t* arrayName, const wchar_t* json);
    // Removes every member when the root is an object; other roots stay.
    virtual void Clear();
    // True unless the root is an object with at least one member.
    virtual bool IsEmpty() const;

private:
    using Allocator = JsonDocument::AllocatorType;

    const JsonValue* findMember(const wchar_t* name) const;
    template <auto Fits, auto Read, typename T>
    bool readMember(const wchar_t* name, T& value) const
    {
        const JsonValue* member = findMember(name);
        if (member == nullptr || !std::invoke(Fits, *member)) {
            return false;
        }
        value = std::invoke(Read, *member);
        return true;
    }

    template <typename T>
    void setScalar(const wchar_t* name, T value)
    {
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) {
                return;
            }
        }
        JsonValue member(value);
        setMember(name, member);
    }
    template <typename Text>
    void setTextArray(const wchar_t* name, const std::vector<Text>& items);
    // Takes value over (it is left null). Null name: nothing.
    void setMember(const wchar_t* name, JsonValue& value);
    JsonValue& objectRoot();
    // The root's array member, added empty when missing; null when a member
    // of that name holds something else.
    JsonValue* arrayMember(const wchar_t* name);
    Allocator& allocator() { return document_->GetAllocator(); }

    std::shared_ptr<JsonDocument> document_;
};

}  // namespace Tessel

#undef TESSEL_JSON_LOOKUP
#undef TESSEL_JSON_SETTER
