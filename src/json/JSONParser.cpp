#include "json/JSONParser.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cwchar>

namespace Tessel {

namespace internal {

std::wstring jsonText(const JsonValue& value)
{
    return std::wstring(value.GetString(), value.GetStringLength());
}

}  // namespace internal

namespace {

// Pool chunk of the separate document that SetJSON and AppendJSON parse into,
// in bytes.
constexpr size_t kFragmentChunkBytes = 1024;
// Read buffer of ParseStream, in bytes.
constexpr size_t kReadBufferBytes = 256;

bool hasUnpairedSurrogate(const wchar_t* text, rapidjson::SizeType length)
{
    for (rapidjson::SizeType i = 0; i < length; ++i) {
        const unsigned unit = static_cast<unsigned>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const unsigned next = i + 1 < length ? static_cast<unsigned>(text[i + 1]) : 0;
            if (next < 0xDC00 || next > 0xDFFF) {
                return true;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Builds a document from the reader's events and ends the parse (false) on
// what the reader lets through but the module refuses: nesting deeper than
// the limit, and strings with unpaired surrogates (the reader rejects "\uD800"
// alone but stores "\uDC00" and raw unpaired units as they are).
class BoundedBuilder {
public:
    BoundedBuilder(JsonDocument& document, unsigned maxNesting) : document_(document), maxNesting_(maxNesting) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool value) { return document_.Bool(value); }
    bool Int(int value) { return document_.Int(value); }
    bool Uint(unsigned value) { return document_.Uint(value); }
    bool Int64(int64_t value) { return document_.Int64(value); }
    bool Uint64(uint64_t value) { return document_.Uint64(value); }
    bool Double(double value) { return document_.Double(value); }
    bool RawNumber(const wchar_t* text, rapidjson::SizeType length, bool copy)
    {
        return document_.RawNumber(text, length, copy);
    }
    bool String(const wchar_t* text, rapidjson::SizeType length, bool copy)
    {
        return !hasUnpairedSurrogate(text, length) && document_.String(text, length, copy);
    }
    bool Key(const wchar_t* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
    bool StartObject() { return enter() && document_.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        --depth_;
        return document_.EndObject(members);
    }
    bool StartArray() { return enter() && document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --depth_;
        return document_.EndArray(elements);
    }

private:
    bool enter() { return ++depth_ <= maxNesting_; }

    JsonDocument& document_;
    const unsigned maxNesting_;
    unsigned depth_ = 0;
};

// Parses the whole stream into target, which keeps its old value unless the
// parse succeeds. The reader is iterative: the depth of the input never
// becomes depth of the call stack.
template <typename SourceEncoding, typename InputStream>
bool parseInto(JsonDocument& target, InputStream& input, unsigned maxNesting)
{
    bool parsed = false;
    auto generate = [&](JsonDocument& document) {
        BoundedBuilder builder(document, maxNesting);
        rapidjson::GenericReader<SourceEncoding, JsonEncoding, rapidjson::CrtAllocator> reader;
        parsed = !reader.template Parse<rapidjson::kParseIterativeFlag>(input, builder).IsError();
        return parsed;
    };
    target.Populate(generate);
    return parsed;
}

// Parses into a fresh document and swaps it in only on success, so a failed
// parse leaves the shared document (seen by every copy) as it was.
template <typename SourceEncoding, typename InputStream>
bool replaceDocument(JsonDocument& document, InputStream& input)
{
    JsonDocument parsed;
    if (!parseInto<SourceEncoding>(parsed, input, JSONParser::kMaxNesting)) {
        return false;
    }
    document.Swap(parsed);
    return true;
}

// Parses json on its own, in a scratch document, and hands the parsed value
// to place, which copies what it keeps; malformed json, or nesting deeper
// than kMaxNesting - 2 (room for the member, and for AppendJSON's array),
// leaves place uncalled.
template <typename Place>
void withFragment(const wchar_t* json, Place place)
{
    rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator> pool(kFragmentChunkBytes);
    JsonDocument fragment(&pool);
    rapidjson::GenericStringStream<JsonEncoding> input(json);
    if (!parseInto<JsonEncoding>(fragment, input, JSONParser::kMaxNesting - 2)) {
        return;
    }
    place(static_cast<const JsonValue&>(fragment));
}

// Compact JSON of value, complete or not at all: false when the writer stops
// (a string that the target encoding cannot carry).
template <typename TargetEncoding>
bool render(const JsonValue& value, rapidjson::GenericStringBuffer<TargetEncoding>& out)
{
    rapidjson::Writer<rapidjson::GenericStringBuffer<TargetEncoding>, JsonEncoding, TargetEncoding> writer(out);
    return value.Accept(writer);
}

bool renderText(const JsonValue& value, std::wstring& text)
{
    rapidjson::GenericStringBuffer<JsonEncoding> buffer;
    if (!render(value, buffer)) {
        return false;
    }
    text.assign(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
    return true;
}

JsonValue stringValue(const std::wstring& text, JsonDocument::AllocatorType& allocator)
{
    return JsonValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

JsonValue stringValue(const wchar_t* text, JsonDocument::AllocatorType& allocator)
{
    return text == nullptr ? JsonValue() : JsonValue(text, allocator);
}

}  // namespace

JSONParser::JSONParser() : document_(std::make_shared<JsonDocument>()) {}

JSONParser::~JSONParser() = default;

bool JSONParser::Parse(const wchar_t* text)
{
    if (text == nullptr) {
        return false;
    }
    rapidjson::GenericStringStream<JsonEncoding> input(text);
    return replaceDocument<JsonEncoding>(*document_, input);
}

bool JSONParser::ParseStream(std::FILE* file)
{
    // The file streams dereference the handle unchecked.
    if (file == nullptr) {
        return false;
    }
    char buffer[kReadBufferBytes];
    rapidjson::FileReadStream bytes(file, buffer, sizeof buffer);
    rapidjson::AutoUTFInputStream<unsigned, rapidjson::FileReadStream> input(bytes);
    return replaceDocument<rapidjson::AutoUTF<unsigned>>(*document_, input);
}

std::wstring JSONParser::ToJSONString() const
{
    std::wstring text;
    if (!renderText(*document_, text)) {
        return std::wstring();
    }
    return text;
}

void JSONParser::WriteToFile(std::FILE* file) const
{
    if (file == nullptr) {
        return;
    }
    rapidjson::StringBuffer bytes;
    if (render(*document_, bytes)) {
        std::fwrite(bytes.GetString(), 1, bytes.GetSize(), file);
    }
}

bool JSONParser::GetStringArray(const wchar_t* arrayName, std::vector<std::wstring>& values,
                                const wchar_t* elementName) const
{
    const JsonValue* array = findMember(arrayName);
    if (array == nullptr || !array->IsArray()) {
        return false;
    }
    const bool elementsAreTexts = elementName == nullptr || *elementName == L'\0';
    for (const JsonValue& element : array->GetArray()) {
        const JsonValue* text = &element;
        if (!elementsAreTexts) {
            if (!element.IsObject()) {
                return false;
            }
            const auto member = element.FindMember(elementName);
            if (member == element.MemberEnd()) {
                return false;
            }
            text = &member->value;
        }
        if (!text->IsString()) {
            return false;
        }
        values.push_back(internal::jsonText(*text));
    }
    return true;
}

bool JSONParser::GetAsText(const wchar_t* name, std::wstring& text) const
{
    const JsonValue* member = findMember(name);
    if (member == nullptr) {
        return false;
    }
    if (member->IsString()) {
        text = internal::jsonText(*member);
    } else if (member->IsNull()) {
        text.clear();
    } else {
        return renderText(*member, text);
    }
    return true;
}

void JSONParser::SetString(const wchar_t* name, const wchar_t* text)
{
    if (name == nullptr || text == nullptr) {
        return;
    }
    JsonValue member(text, allocator());
    setMember(name, member);
}

template <typename Text>
void JSONParser::setTextArray(const wchar_t* name, const std::vector<Text>& items)
{
    if (name == nullptr) {
        return;
    }
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(items.size()), allocator());
    for (const Text& item : items) {
        JsonValue element = stringValue(item, allocator());
        array.PushBack(element, allocator());
    }
    setMember(name, array);
}

void JSONParser::SetStringList(const wchar_t* name, const std::vector<std::wstring>& items)
{
    setTextArray(name, items);
}

void JSONParser::SetStringVector(const wchar_t* name, const std::vector<const wchar_t*>& items)
{
    setTextArray(name, items);
}

void JSONParser::AppendArrayItem(const wchar_t* arrayName, const wchar_t* text, const wchar_t* memberName)
{
    if (arrayName == nullptr || text == nullptr) {
        return;
    }
    JsonValue* array = arrayMember(arrayName);
    if (array == nullptr) {
        return;
    }
    JsonValue item;
    if (memberName == nullptr || *memberName == L'\0') {
        item.SetString(text, allocator());
    } else {
        JsonValue key(text, allocator());
        JsonValue value(memberName, allocator());
        item.SetObject();
        item.AddMember(key, value, allocator());
    }
    array->PushBack(item, allocator());
}

void JSONParser::SetJSON(const wchar_t* name, const wchar_t* json)
{
    if (name == nullptr || json == nullptr) {
        return;
    }
    withFragment(json, [&](const JsonValue& fragment) {
        JsonValue member(fragment, allocator());
        setMember(name, member);
    });
}

void JSONParser::AppendJSON(const wchar_t* arrayName, const wchar_t* json)
{
    if (arrayName == nullptr || json == nullptr) {
        return;
    }
    withFragment(json, [&](const JsonValue& fragment) {
        JsonValue* array = arrayMember(arrayName);
        if (array == nullptr) {
            return;
        }
        JsonValue item(fragment, allocator());
        array->PushBack(item, allocator());
    });
}

void JSONParser::Clear()
{
    if (document_->IsObject()) {
        document_->RemoveAllMembers();
    }
}

bool JSONParser::IsEmpty() const
{
    return !document_->IsObject() || document_->MemberCount() == 0;
}

const JsonValue* JSONParser::findMember(const wchar_t* name) const
{
    if (name == nullptr || !document_->IsObject()) {
        return nullptr;
    }
    const auto member = document_->FindMember(name);
    return member == document_->MemberEnd() ? nullptr : &member->value;
}

void JSONParser::setMember(const wchar_t* name, JsonValue& value)
{
    if (name == nullptr) {
        return;
    }
    JsonValue& root = objectRoot();
    // EraseMember keeps the order of the others (RemoveMember would move the
    // last member into the gap); a name can occur more than once in parsed text.
    for (auto member = root.FindMember(name); member != root.MemberEnd(); member = root.FindMember(name)) {
        root.EraseMember(member);
    }
    JsonValue key(name, allocator());
    root.AddMember(key, value, allocator());
}

JsonValue& JSONParser::objectRoot()
{
    if (!document_->IsObject()) {
        document_->SetObject();
    }
    return *document_;
}

JsonValue* JSONParser::arrayMember(const wchar_t* name)
{
    JsonValue& root = objectRoot();
    const auto member = root.FindMember(name);
    if (member != root.MemberEnd()) {
        return member->value.IsArray() ? &member->value : nullptr;
    }
    JsonValue key(name, allocator());
    JsonValue array(rapidjson::kArrayType);
    root.AddMember(key, array, allocator());
    return &(root.MemberEnd() - 1)->value;
}

}  // namespace Tessel
