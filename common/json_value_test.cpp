/*
 * Checks the JSON reader against fixed texts: the kind each number gets, member order, exact error
 * wording, and the limits on depth and value count. Most tests run a table of cases through
 * parse() and look at the Value or error that comes back. The collapsing tests go on through
 * collapse_duplicates() and to_nlohmann(), then compare the dumped text with nlohmann's own parse
 * of the same input. The last test covers the Expected type that carries parse() results. The
 * tests share no state, so they can run in any order.
 */
#include "common/json_value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/expected.hpp"

namespace {

using common::json::Kind;
using common::json::parse;
using common::json::Value;

TEST(JsonParse, NumberKindsStayApart) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // The integer rows sit on both sides of each 64-bit edge: 18446744073709551615 is 2^64 - 1 and
  // still unsigned, one more is floating; -9223372036854775808 is -2^63 and still signed, one less
  // is floating.
  const Case cases[] = {
      {"0", Kind::unsigned_int},
      {"-1", Kind::signed_int},
      {"-0", Kind::unsigned_int},  // negative zero is the integer 0
      {"18446744073709551615", Kind::unsigned_int},
      {"18446744073709551616", Kind::floating},  // past u64: a float, as JSON parsers read it
      {"-9223372036854775808", Kind::signed_int},
      {"-9223372036854775809", Kind::floating},
      {"1.0", Kind::floating},
      {"1e2", Kind::floating},
      {"1.5", Kind::floating},
      {"null", Kind::null},
      {"true", Kind::boolean},
      {"\"x\"", Kind::string},
      {"[]", Kind::array},
      {"{}", Kind::object},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // The streamed v.error() is evaluated only when the assertion fails, so it is not called on a
    // successful result. ASSERT also leaves the test before v-> is used on a failed one.
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  // The kind alone would not show a rounded or wrapped number, so the extreme values are read back
  // too. as_uint() and as_int() throw when the kind differs.
  EXPECT_EQ(parse("18446744073709551615")->as_uint(), 18446744073709551615ULL);
  EXPECT_EQ(parse("-9223372036854775808")->as_int(), INT64_MIN);
  EXPECT_EQ(parse("1e2")->as_float(), 100.0);
}

TEST(JsonParse, ObjectsKeepDocumentOrderAndDuplicates) {
  auto v = parse(R"({"b":1,"a":2,"b":[3,{"c":null,"c":true}]})");
  ASSERT_TRUE(v) << v.error();
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[1].first, "a");
  EXPECT_EQ(members[2].first, "b");
  // members[2] is the second "b", an array whose element 1 is the object holding "c" twice. Size 2
  // shows that duplicates are kept below the top level as well.
  EXPECT_EQ(members[2].second.as_array()[1].as_object().size(), 2u);
  // Lookup takes the value given last.
  ASSERT_NE(v->find("b"), nullptr);
  // The first "b" is the number 1 and the last is the array, so is_array() tells which of them
  // find() chose.
  EXPECT_TRUE(v->find("b")->is_array());
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(parse("[1]")->find("b"), nullptr);

  // Collapsing: first position, last value, recursively; same as nlohmann's ordered_json.
  Value collapsed = *v;
  // Collapsing changes the value in place, so it is done on a copy; *v must keep its duplicates
  // for the conversions below.
  collapsed.collapse_duplicates();
  EXPECT_EQ(common::json::to_nlohmann(collapsed).dump(), R"({"b":[3,{"c":true}],"a":2})");
  // The conversion drops duplicates by itself: the uncollapsed value gives the same text as the
  // collapsed one.
  EXPECT_EQ(common::json::to_nlohmann(*v).dump(), R"({"b":[3,{"c":true}],"a":2})");
  EXPECT_EQ(collapsed, common::json::from_nlohmann(common::json::to_nlohmann(*v)));
}

TEST(JsonParse, Utf8AndEscapes) {
  struct Case {
    std::string text, value;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u00e9\u4e2d")", "\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // surrogate pair
      {"\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->as_string(), c.value) << c.text;
  }
}

TEST(JsonParse, ErrorsNameTheProblemAndPlace) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": 1,\n", "EOF while parsing an object at line 3 column 0"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "expected value at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12")", "invalid escape at line 1 column 6"},
      {R"("\ud83d")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ude00")", "invalid unicode code point at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},          // truncated sequence
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},  // encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // no byte-order mark
      {"/* c */ 1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // error() is read only once the result is known to be a failure; the next check compares the
    // whole message, position included.
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
}

TEST(JsonParse, WhitespaceAroundTheValue) {
  auto v = parse(" \t\r\n{\"novels\": {}} \r\n\t ");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE(v->find("novels")->is_object());
  // A form feed is not JSON whitespace, so after a complete value it counts as trailing text.
  EXPECT_FALSE(parse("{}\f"));
}

TEST(JsonParse, NestingIsLimited) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse(nested(common::json::kMaxDepth)));
  auto deep = parse(nested(common::json::kMaxDepth + 1));
  ASSERT_FALSE(deep);
  // The brackets open one per column, so the first one past the limit of 128 is at column 129.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  EXPECT_FALSE(parse(std::string(100000, '[')));
}

TEST(JsonParse, ValueCountIsLimitedWhenAsked) {
  struct Case {
    std::string text;
    std::size_t max_values;
    std::string error;  // empty: parses
  };
  // Values are counted in document order. In {"a":{"b":null}} the outer object is 1, the inner one
  // 2 and null 3, so a limit of 2 fails at column 14, the last letter of null. A container is
  // counted at its opening bracket: in [[],{}] the third value is refused at column 5.
  const Case cases[] = {
      {"[1,2,3]", 4, ""},                                       // the array and its three elements
      {"[1,2,3]", 3, "more than 3 values at line 1 column 7"},  // a number ends at what follows it
      {R"({"a":{"b":null}})", 3, ""},
      {R"({"a":{"b":null}})", 2, "more than 2 values at line 1 column 14"},
      {"[[],{}]", 2, "more than 2 values at line 1 column 5"},  // containers count too
      {"7", 1, ""},
      {"7", 0, "more than 0 values at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.max_values));
    auto v = parse(c.text, c.max_values);
    if (c.error.empty()) {
      EXPECT_TRUE(v) << v.error();
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // No limit unless asked.
  std::string many = "[";
  // With the closing element this makes 300,001 zeros plus the array itself, 300,002 values.
  for (int i = 0; i < 300000; ++i) many += "0,";
  many += "0]";
  EXPECT_TRUE(parse(many));
}

// nlohmann's ordered_json parser is the reference for collapsing: first position, last value.
std::string collapsed_dump(const std::string& text) {
  // The text must be valid JSON, since the result is dereferenced next. EXPECT is used because
  // ASSERT returns without a value, which does not compile in a function that returns a string.
  auto v = parse(text);
  EXPECT_TRUE(v) << v.error();
  v->collapse_duplicates();
  return common::json::to_nlohmann(*v).dump();
}

TEST(JsonCollapse, MatchesNlohmannsOrderedParse) {
  const std::string cases[] = {
      "{}",
      R"({"a":1})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":1,"a":2,"a":3,"b":4,"a":5})",
      R"({"b":1,"a":2,"c":3,"a":4,"b":5})",
      R"({"":1,"":2})",
      R"([{"x":1,"x":2},[{"y":[{"z":1,"z":{"w":1,"w":2}}]}]])",
      R"({"a":{"k":1,"k":2},"a":{"m":1,"m":3}})",  // the later object wins, collapsed itself
      R"({"é":1,"e":2,"é":3})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    // Comparing dumps makes member order count as well as content: {"a":1,"b":2,"a":3} must become
    // {"a":3,"b":2}, not {"b":2,"a":3}.
    EXPECT_EQ(collapsed_dump(text), nlohmann::ordered_json::parse(text).dump());
  }
}

TEST(JsonCollapse, ManyKeysAndDeepNesting) {
  // 200,000 distinct keys, every tenth given twice: the shape that used to take a minute.
  // (nlohmann's ordered DOM inserts in linear time, so it is no reference at this size.)
  std::string wide = "{";
  for (int i = 0; i < 200000; ++i) {
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    if (i % 10 == 0) wide += "\"k" + std::to_string(i) + "\":\"again\",";
  }
  // A third "k0" at the far end of the object must still land at index 0. It also completes the
  // text after the loop's trailing comma.
  wide += "\"k0\":\"last\"}";
  auto v = parse(wide);
  ASSERT_TRUE(v) << v.error();
  v->collapse_duplicates();
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 200000u);
  EXPECT_EQ(members[0].second, Value("last"));
  // Starts at 1 because "k0" was given a third value. ASSERT stops at the first mismatch instead
  // of reporting up to 200,000 of them.
  for (std::size_t i = 1; i < members.size(); ++i) {
    ASSERT_EQ(members[i].first, "k" + std::to_string(i));
    ASSERT_EQ(members[i].second, i % 10 == 0 ? Value("again") : Value(i));
  }

  // The deepest accepted nesting, repeats at every level.
  std::string deep;
  // Counting from 1 opens kMaxDepth - 1 objects, 127, and the innermost [] is level 128, exactly
  // the limit. One more level would be refused by parse().
  for (std::size_t i = 1; i < common::json::kMaxDepth; ++i) deep += R"({"d":0,"d":)";
  deep += "[]";
  for (std::size_t i = 1; i < common::json::kMaxDepth; ++i) deep += "}";
  EXPECT_EQ(collapsed_dump(deep), nlohmann::ordered_json::parse(deep).dump());
}

TEST(JsonNlohmann, RoundTripKeepsKindsAndOrder) {
  // Written compactly and with unique keys, so that dump() can give it back byte for byte. The
  // keys run in reverse alphabetical order, which a sorting DOM would change.
  const char* text = R"({"z":-5,"y":5,"x":1.5,"w":"s","v":[true,false,null],"u":{}})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error();
  auto j = common::json::to_nlohmann(*v);
  EXPECT_EQ(j.dump(), text);
  EXPECT_TRUE(j["y"].is_number_unsigned());
  EXPECT_TRUE(j["z"].is_number_integer());
  // Equality compares kinds and member order, so 5 has to come back unsigned and -5 signed. It can
  // hold only because no key repeats; the conversion would have dropped duplicates.
  EXPECT_EQ(common::json::from_nlohmann(j), *v);
  // From the unordered DOM: a signed non-negative integer becomes UInt.
  auto from_plain = common::json::from_nlohmann(nlohmann::json{{"n", 7}});
  EXPECT_TRUE(from_plain.find("n")->is_uint());
  // Not finite floats are null in nlohmann's DOM.
  EXPECT_TRUE(common::json::to_nlohmann(Value(1.0 / 0.0)).is_null());
}

TEST(Expected, FallbackBehavesLikeTheStandardOne) {
  using common::fallback::Expected;
  using common::fallback::Unexpected;
  // Names the fallback types directly, so they are tested even when common::Expected stands for
  // another implementation.
  Expected<int> ok = 5;
  Expected<int> bad = Unexpected<const char*>("no");
  EXPECT_TRUE(ok.has_value());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(*ok, 5);
  EXPECT_EQ(ok.value(), 5);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
  EXPECT_EQ(bad.value_or(7), 7);
  EXPECT_THROW(bad.value(), common::fallback::BadExpectedAccess);
  // With the same type for value and error, only the Unexpected wrapper tells them apart: a bare
  // string is a value, a wrapped one an error.
  Expected<std::string, std::string> same_types = std::string("v");
  EXPECT_EQ(same_types->size(), 1u);
  Expected<std::string, std::string> same_error = Unexpected<std::string>("e");
  EXPECT_EQ(same_error.error(), "e");
  // With no value to hold, a default-constructed Expected<void> means success.
  Expected<void> done;
  Expected<void> failed = Unexpected<std::string>("f");
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "f");

  // The common spelling works whichever implementation it names.
  auto f = [](bool good) -> common::Expected<int> {
    // The return type is spelled out because the two returns have different types, an unexpected
    // wrapper and an int; both convert to Expected<int>.
    if (!good) return common::unexpected("bad");
    return 1;
  };
  EXPECT_EQ(*f(true), 1);
  EXPECT_EQ(f(false).error(), "bad");
}

}  // namespace
