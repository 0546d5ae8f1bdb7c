// Reading the module's JSON: the mapping definition and the request payloads.

#include "Logging/LogCall.h"
#include "json/JSONParser.h"
#include "json/RapidJson.h"
#include "quillon/QuillonImpl.h"

#include <mutex>

namespace Tessel {

namespace {

// Parses text, up to its first NUL, as one JSON document. Empty text and parse
// errors are logged. The parser works iteratively so that deeply nested input
// from a sender cannot exhaust the delivering thread's stack.
bool parseJSON(const std::wstring& text, JsonDocument& out)
{
    // Empty text fails here with its own message. Text that starts with a NUL passes this check
    // but parses as empty and fails below.
    if (text.empty()) {
        QLOG_ERROR(L"String empty, not valid JSON");
        return false;
    }
    out.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (out.HasParseError()) {
        // The logged number is the parser's error code, not a position in the text.
        QLOG_ERROR(L"String is not valid JSON, %d", static_cast<int>(out.GetParseError()));
        return false;
    }
    return true;
}

// The first member of that exact name, or null. A value that is not an object
// has no members.
const JsonValue* findMember(const JsonValue& object, const std::wstring& memberName)
{
    if (!object.IsObject()) {
        return nullptr;
    }
    // Comparing lengths first skips building a view for names that cannot match. The comparison is
    // case-sensitive, so "Url" does not find "url".
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        const JsonValue& name = member->name;
        if (name.GetStringLength() == memberName.size() &&
            std::wstring_view(name.GetString(), name.GetStringLength()) == memberName) {
            return &member->value;
        }
    }
    return nullptr;
}

// Leaves out untouched when it returns false.
bool getStringMember(const JsonValue& object, const std::wstring& memberName, std::wstring& out, bool nonEmpty)
{
    // Fails when the member is absent or not a string. With nonEmpty true it also rejects ""; with
    // nonEmpty false, {"parameters":""} yields an empty string and true. Each failure logs an
    // Error record, even where the caller treats the member as optional.
    const JsonValue* value = findMember(object, memberName);
    if (value == nullptr) {
        QLOG_ERROR(L"Failed to get string member, not found");
        return false;
    }
    if (!value->IsString()) {
        QLOG_ERROR(L"Failed to get string member, not string type");
        return false;
    }
    if (nonEmpty && value->GetStringLength() == 0) {
        QLOG_ERROR(L"Failed to get string member, empty");
        return false;
    }
    out.assign(value->GetString(), value->GetStringLength());
    return true;
}

// Accepts integer literals within the signed 32-bit range only. Leaves out
// untouched when it returns false.
bool getIntMember(const JsonValue& object, const std::wstring& memberName, int32_t& out)
{
    const JsonValue* value = findMember(object, memberName);
    if (value == nullptr) {
        QLOG_ERROR(L"Failed to get int member, not found");
        return false;
    }
    // IsInt rejects 3.0, "5" and 2147483648, and accepts -1 and 2147483647.
    if (!value->IsInt()) {
        QLOG_ERROR(L"Failed to get int member, not int type");
        return false;
    }
    out = value->GetInt();
    return true;
}

}  // namespace

// Fills mappingTable_ from the definition's "screens" array, where each element is an object with
// non-empty string members name and page_id. For example,
// {"screens":[{"name":"a","page_id":"p1"}]} maps a to p1. Any bad element or repeated name stops
// the load with false, and entries added before it stay in the table.
bool QuillonImpl::processMapping()
{
    JsonDocument document;
    if (!parseJSON(mappingDefinition_, document)) {
        QLOG_ERROR(L"Mapping definition is invalid, not parsable");
        return false;
    }
    // The root must be an object holding a "screens" array; a root that is not an object fails
    // here, because findMember finds nothing in it.
    const JsonValue* screens = findMember(document, L"screens");
    if (screens == nullptr) {
        QLOG_ERROR(L"Mapping definition invalid, missing screens member");
        return false;
    }
    if (!screens->IsArray()) {
        QLOG_ERROR(L"Mapping definition invalid, screens member invalid type");
        return false;
    }
    // An empty screens array succeeds and adds nothing.
    for (const JsonValue& element : screens->GetArray()) {
        if (!element.IsObject()) {
            QLOG_ERROR(L"Mapping definition invalid, screens element invalid type");
            return false;
        }
        std::wstring name;
        if (!getStringMember(element, L"name", name, true)) {
            QLOG_ERROR(L"Mapping definition invalid, screen member missing name member");
            return false;
        }
        std::wstring pageId;
        if (!getStringMember(element, L"page_id", pageId, true)) {
            QLOG_ERROR(L"Mapping definition invalid, unable to get 'page_id' member");
            return false;
        }
        // The exclusive lock covers one insertion at a time and is released at the end of each
        // iteration, so readers can look names up between elements.
        std::unique_lock<SharedMutex> lock(mappingLock_);
        // emplace does not overwrite: a second screen with an existing name keeps the first page
        // ID and fails the whole load.
        if (!mappingTable_.emplace(std::move(name), std::move(pageId)).second) {
            QLOG_ERROR(L"Failed to add mapping entry");
            return false;
        }
    }
    return true;
}

// Outputs are assigned only after every required member has been read, so on failure name and
// parameters keep their previous values. A missing or non-string parameters member gives empty
// parameters and still succeeds.
bool QuillonImpl::processShowScreenMessagePayload(const std::wstring& payload, std::wstring& name,
                                                  std::wstring& parameters) const
{
    JsonDocument document;
    if (!parseJSON(payload, document)) {
        QLOG_ERROR(L"Message payload invalid, not parsable");
        return false;
    }
    std::wstring nameValue;
    if (!getStringMember(document, L"name", nameValue, true)) {
        QLOG_ERROR(L"Message payload invalid, unable to get 'name' member");
        return false;
    }
    std::wstring parametersValue;
    if (!getStringMember(document, L"parameters", parametersValue, false)) {
        QLOG_NORMAL(L"No parameters found, this may be purposeful");
    }
    name = std::move(nameValue);
    parameters = std::move(parametersValue);
    return true;
}

bool QuillonImpl::processShowInBrowserMessagePayload(const std::wstring& payload, std::wstring& url) const
{
    JsonDocument document;
    if (!parseJSON(payload, document)) {
        QLOG_ERROR(L"Message payload for show in browser is invalid, not parsable");
        return false;
    }
    // Reads straight into url; getStringMember leaves it unchanged on failure.
    if (!getStringMember(document, L"url", url, true)) {
        QLOG_ERROR(L"Mapping definition invalid, unable to get url member");
        return false;
    }
    return true;
}

bool QuillonImpl::processShowInContainerMessagePayload(const std::wstring& payload, std::wstring& link,
                                                       std::wstring& parameters,
                                                       LaunchPointValue& launchPoint) const
{
    JsonDocument document;
    if (!parseJSON(payload, document)) {
        QLOG_ERROR(L"Message payload for show in container is invalid, not parsable");
        return false;
    }
    std::wstring linkValue;
    if (!getStringMember(document, L"link", linkValue, true)) {
        QLOG_ERROR(L"Mapping definition invalid, unable to get link member");
        return false;
    }
    std::wstring parametersValue;
    if (!getStringMember(document, L"parameters", parametersValue, false)) {
        QLOG_NORMAL(L"Unable to get parameters member, this may be purposeful");
    }
    link = std::move(linkValue);
    parameters = std::move(parametersValue);
    // launch_point is optional: present is false when it is absent or not a 32-bit integer, and
    // value is then left as LaunchPointValue starts it. The result is built locally and copied out
    // in one step.
    LaunchPointValue launch;
    launch.present = getIntMember(document, L"launch_point", launch.value);
    launchPoint = launch;
    return true;
}

// Requires a non-empty string page_id and reads it straight into pageId, which keeps its old value
// on failure.
bool QuillonImpl::processShowWithPageIDMessagePayload(const std::wstring& payload, std::wstring& pageId) const
{
    JsonDocument document;
    if (!parseJSON(payload, document)) {
        QLOG_ERROR(L"Message payload for show with page id is invalid, not parsable");
        return false;
    }
    if (!getStringMember(document, L"page_id", pageId, true)) {
        QLOG_ERROR(L"Message payload for show with page id is invalid, unable to get 'page_id' member");
        return false;
    }
    return true;
}

// Same shape as processShowScreenMessagePayload with resource_name in place of name: resource_name
// is required and non-empty, parameters is optional, and outputs are assigned only on success.
bool QuillonImpl::processShowWithResourceMessagePayload(const std::wstring& payload, std::wstring& resourceName,
                                                        std::wstring& parameters) const
{
    JsonDocument document;
    if (!parseJSON(payload, document)) {
        QLOG_ERROR(L"Message payload for show with resource is invalid, not parsable");
        return false;
    }
    std::wstring nameValue;
    if (!getStringMember(document, L"resource_name", nameValue, true)) {
        QLOG_ERROR(L"Invalid payload, unable to get 'resource_name' member");
        return false;
    }
    std::wstring parametersValue;
    if (!getStringMember(document, L"parameters", parametersValue, false)) {
        QLOG_NORMAL(L"No parameters found, this may be purposeful");
    }
    resourceName = std::move(nameValue);
    parameters = std::move(parametersValue);
    return true;
}

// Reads through the JSON parser object, which accepts an empty "url" and logs
// nothing of its own.
bool QuillonImpl::processOpenUrlMessagePayload(const std::wstring& payload, std::wstring& url, uint32_t& destination,
                                               uint32_t& webOverlayOption, std::wstring& parameters) const
{
    // url, destination and web_overlay_option are required and read in that order, and the first
    // missing one ends the parse with false; parameters is optional.
    JSONParser parser;
    if (!parser.Parse(payload)) {
        QLOG_ERROR(L"Message payload for OpenUrl is invalid, not parsable");
        return false;
    }
    if (!parser.GetString(L"url", url)) {
        QLOG_ERROR(L"Invalid payload, unable to get 'url' member");
        return false;
    }
    if (!parser.GetUint(L"destination", destination)) {
        QLOG_ERROR(L"Invalid payload, unable to get 'destination' member");
        return false;
    }
    if (!parser.GetUint(L"web_overlay_option", webOverlayOption)) {
        QLOG_ERROR(L"Invalid payload, unable to get 'web_overlay_option' member");
        return false;
    }
    if (!parser.GetString(L"parameters", parameters)) {
        QLOG_NORMAL(L"Unable to get 'parameters' member, this may be purposeful");
    }
    QLOG_NORMAL(L"Message payload for OpenUrl was successfully parsabled");
    return true;
}

}  // namespace Tessel
