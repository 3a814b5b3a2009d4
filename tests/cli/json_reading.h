#pragma once
// The JSON ktr06-flash writes, as the tests read it: a line as an object, and
// members that read as empty or zero when they are missing or of another kind.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using Json = nlohmann::json;

// Whether the text is one JSON value.
bool isJson(const std::string& text);
// The object the text holds; an empty object when it holds none.
Json jsonObject(const std::string& text);
// A member; null when the object has none of that name.
const Json& jsonMember(const Json& object, const std::string& name);
// A string member's text; empty for anything else.
std::string jsonText(const Json& object, const std::string& name);
// A whole-number member; `otherwise` for anything else.
long long jsonNumber(const Json& object, const std::string& name, long long otherwise = 0);
// The names of an object's members, in order.
std::vector<std::string> jsonMemberNames(const Json& object);
