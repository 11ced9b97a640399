/*
 * Compares the project's JSON parsing with the library's plain parser, then checks the depth limit
 * that the plain parser lacks. Both parsers are reduced to one string, either the written tree or
 * the error text, so a single comparison covers results and messages.
 */
#include "core/json.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

// The library's plain parser (no depth guard) is the reference for every tree and message.
std::string reference(const std::string& text) {
    try {
        return Json::parse(text).dump();
    } catch (const Json::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// Uses the same "error: " prefix as reference(), so a refusal equals a refusal just when the
// messages agree as well.
std::string ours(const std::string& text) {
    try {
        return parseJsonUtf8(QByteArray::fromStdString(text)).dump();
    } catch (const JsonSyntaxException& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(JsonTree, MatchesTheLibraryParserOnTreesAndErrors) {
    std::string manyKeys = "{";
    // Sixty entries share 25 keys, so all of them repeat: k0 is given 0, 25 and 50 and must end as
    // 50, in its first place.
    for (int i = 0; i < 60; ++i) {
        if (i)
            manyKeys.append(",");
        manyKeys.append("\"k").append(std::to_string(i % 25)).append("\":").append(std::to_string(i));
    }
    manyKeys += "}";
    const std::string cases[] = {
        R"({"b":2,"a":2.0,"b":3,"s":"é\n","e":[],"o":{}})",
        R"([1,-2,3.5,1e3,18446744073709551615,18446744073709551616,-9223372036854775809,true,false,null])",
        R"({"a":{"b":{"c":[{"d":[]},{"d":{"e":"x"}}]}},"a":[{"z":1}]})",
        R"({"x":[{"k":1,"k":2},{"k":3}],"y":{"":"empty key"}})",
        "  \"just a string\"  ",
        "[\"\\u00e9\\ud83d\\ude00\"]",
        manyKeys,
        // Malformed: the same message as the library's.
        "{\"a\":1,}",
        "[1 2]",
        "",
        "[1]x",
        "{\"a\":01}",
        "[1e400]",
        "{\"a\" 1}",
        "[\"\\ud800\"]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(ours(text), reference(text));
    }
}

TEST(JsonTree, KeepsTheDepthLimit) {
    auto nested = [](int depth, char open, char close) {
        return std::string(std::size_t(depth), open) + std::string(std::size_t(depth), close);
    };
    // Exactly the limit is accepted; the inputs below go one level deeper.
    EXPECT_NO_THROW((void)parseJsonUtf8(QByteArray::fromStdString(nested(kMaxJsonDepth, '[', ']'))));
    std::string objects = "[";
    // The outer array and kMaxJsonDepth objects together exceed the limit by one, which shows that
    // arrays and objects count towards the same depth.
    for (int i = 0; i < kMaxJsonDepth; ++i)
        objects.append("{\"a\":");
    objects.append("1").append(std::size_t(kMaxJsonDepth), '}').append("]");
    for (const std::string& text : {nested(kMaxJsonDepth + 1, '[', ']'), objects}) {
        try {
            (void)parseJsonUtf8(QByteArray::fromStdString(text));
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "too deep accepted";
        } catch (const JsonSyntaxException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("JSON nested too deeply"));
        }
    }
}

} // namespace
} // namespace kelvarin
