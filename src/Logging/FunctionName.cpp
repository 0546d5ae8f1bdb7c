#include "Logging/FunctionName.h"

namespace ETWLogging {

namespace {

constexpr std::string_view kLambdaMarker = "::<lambda";

// Removes a trailing parameter list, with any cv- or ref-qualifiers after it:
// "f(int, g<(1)>) const" -> "f". Text without one is returned unchanged.
std::string_view StripParameters(std::string_view text)
{
    size_t end = text.rfind(')');
    if (end == std::string_view::npos) {
        return text;
    }
    int depth = 0;
    for (size_t i = end + 1; i-- > 0;) {
        if (text[i] == ')') {
            ++depth;
        } else if (text[i] == '(' && --depth == 0) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Removes the return type: the text before the last space that is outside any
// template argument list.
std::string_view StripReturnType(std::string_view text)
{
    int angle = 0;
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            ++angle;
        } else if (c == '>') {
            --angle;
        } else if (c == ' ' && angle == 0) {
            // "operator bool" and similar belong to the name.
            if (i >= 8 && text.substr(i - 8, 8) == "operator") {
                continue;
            }
            cut = i;
        }
    }
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

std::wstring QualifiedFunctionName(std::string_view pretty)
{
    if (size_t with = pretty.find(" [with "); with != std::string_view::npos) {
        pretty = pretty.substr(0, with);
    }
    std::string name;
    const size_t lambda = pretty.find(kLambdaMarker);
    if (lambda != std::string_view::npos) {
        name = std::string(StripReturnType(StripParameters(pretty.substr(0, lambda))));
        name += "::<lambda>::operator ()";
    } else {
        name = std::string(StripReturnType(StripParameters(pretty)));
    }
    ReplaceAll(name, "{anonymous}", "`anonymous-namespace'");
    // The text is ASCII: identifiers, punctuation and keywords.
    return std::wstring(name.begin(), name.end());
}

}  // namespace ETWLogging
