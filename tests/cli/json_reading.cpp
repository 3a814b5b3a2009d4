/*
 * Parses text as JSON without throwing, and reads members that fall back to null, empty text or a
 * given number when missing or of another kind.
 */
#include "tests/cli/json_reading.h"

bool isJson(const std::string& text)
{
    // With exceptions off, text that fails to parse comes back discarded instead of throwing.
    return !Json::parse(text, nullptr, false).is_discarded();
}

Json jsonObject(const std::string& text)
{
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

const Json& jsonMember(const Json& object, const std::string& name)
{
    // Static, so the null returned by reference outlives each call.
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

std::string jsonText(const Json& object, const std::string& name)
{
    const Json& member = jsonMember(object, name);
    return member.is_string() ? member.get<std::string>() : std::string();
}

long long jsonNumber(const Json& object, const std::string& name, long long otherwise)
{
    const Json& member = jsonMember(object, name);
    // A fractional value such as 2.5 is not an integer, so it yields otherwise.
    return member.is_number_integer() ? member.get<long long>() : otherwise;
}

std::vector<std::string> jsonMemberNames(const Json& object)
{
    std::vector<std::string> keys;
    if (object.is_object())
        for (const auto& item : object.items())
            keys.push_back(item.key());
    return keys;
}
