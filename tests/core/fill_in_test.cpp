// The filling in of a translated text's placeholders, which every room's
// texts go through: each value goes in once, as it is, wherever the text puts
// its number, and what is not a placeholder stays as written.
#include "core/translation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FillIn, ReplacesEveryPlaceholderOnceAndLeavesTheRest)
{
    const struct {
        const char* pattern;
        std::string filled;
    } cases[] = {
        {"%1 and %2", "a%2 and b"}, // a value is never read again
        {"%2 before %1", "b before a%2"},
        {"%1 twice: %1", "a%2 twice: a%2"},
        {"100% sure, %3 missing", "100% sure, %3 missing"},
        {"ends in %", "ends in %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillIn(c.pattern, {"a%2", "b"}), c.filled) << c.pattern;
}

} // namespace
