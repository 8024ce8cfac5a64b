/*
 * Exercises records read and written through their field tables, from one flat struct to a map of
 * records that hold lists of records. A struct offers its table through a static json_record(),
 * which json::read and json::write use; two tests instead build a Record on the spot and call it
 * directly. The tables of cases compare one string, empty for success and otherwise the error.
 * Much of what they fix is order: values and duplicates are judged in document order, missing
 * fields afterwards in declaration order, and output follows the table whatever the input order
 * was.
 */
#include "common/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_test_support.hpp"

namespace {

namespace json = common::json;
using json::Value;
using json::testing::parsed;

// Uses all three kinds of presence in one record. The password comes last and is defaulted, which
// is what lets the array form leave it out; moving it before a required member would change the
// array cases below.
struct User {
  std::optional<std::string> id;
  std::string username, email, role;
  std::optional<std::string> avatar_url;
  std::int32_t xp = 0, level = 0, coins = 0;
  std::string password;

  static const json::Record<User>& json_record() {
    // Built on the first call and shared by later ones. Each line has a type of its own, and its
    // conversion to Field<User> is what lets them stand in one braced list.
    static const json::Record<User> record(
        "UserResponse",
        {
            json::optional("_id", &User::id),
            json::required("username", &User::username),
            json::required("email", &User::email),
            json::required("role", &User::role),
            json::optional("avatarUrl", &User::avatar_url),
            json::required("xp", &User::xp),
            json::required("level", &User::level),
            json::required("coins", &User::coins),
            json::defaulted("password", &User::password).omit_when([](const User& u) {
              // Leaving the key out loses nothing, since reading a text without it gives the same
              // empty password.
              return u.password.empty();
            }),
        });
    return record;
  }
};

// Holds every required key and no other, so a case can add one key and see its effect alone. The
// braces are left to user_text.
constexpr const char* kUserKeys =
    R"("username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3)";

// A non-empty `extra` must begin with a comma, as it follows the last member directly.
std::string user_text(const std::string& extra) {
  return "{" + std::string(kUserKeys) + extra + "}";
}

TEST(JsonRecord, ReadsAndRefusesLikeAStrictReader) {
  struct Case {
    std::string text, error;
  };
  // In the case without email, coins is missing too, but email is declared first and is the one
  // named. The repeated x passes because unknown keys are skipped before the duplicate check. In
  // the array ["u","e","r"] the strings land on _id, username and email, which all take text, so
  // only the length fails. Optional members need their null in an array: only defaulted ones may
  // be left off the end.
  const Case cases[] = {
      {user_text(""), ""},
      {user_text(R"(,"_id":null,"avatarUrl":null,"createdAt":{"$date":1},"x":1,"x":2)"), ""},
      {R"({"username":"u","role":"r","xp":1,"level":2})", "missing field `email`"},
      {R"({})", "missing field `username`"},
      {user_text(R"(,"xp":1)"), "duplicate field `xp`"},
      // met in document order: the duplicate comes before the missing fields are counted
      {R"({"username":"a","username":"b"})", "duplicate field `username`"},
      // the first bad value in document order wins
      {R"({"level":"b","xp":"a"})", R"(invalid type: string "b", expected i32)"},
      {R"({"xp":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"xp":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {user_text(R"(,"password":null)"), "invalid type: null, expected a string"},
      {user_text(R"(,"_id":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"Username":"u"})", "missing field `username`"},
      {R"("x")", R"(invalid type: string "x", expected struct UserResponse)"},
      {"null", "invalid type: null, expected struct UserResponse"},
      {"7", "invalid type: integer `7`, expected struct UserResponse"},
      // array form: values in declaration order, the trailing defaulted password may be left out
      {R"([null,"u","e","r",null,1,2,3,"p"])", ""},
      {R"([null,"u","e","r",null,1,2,3])", ""},
      {R"(["u","e","r"])", "invalid length 3, expected struct UserResponse with 9 elements"},
      {R"([null,"u","e","r",null,1,2])",
       "invalid length 7, expected struct UserResponse with 9 elements"},
      {R"([null,"u","e","r",null,1,2,3,"p",4])",
       "invalid length 10, expected fewer elements in array"},
      {R"([null,"u","e","r",null,1,"2",3])", R"(invalid type: string "2", expected i32)"},
  };
  for (const auto& c : cases) {
    // The cases hold an empty error for success, so a refusal that was not expected shows its own
    // text in the failure.
    auto r = json::read<User>(parsed(c.text));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.text;
  }
}

TEST(JsonRecord, OptionalDefaultedAndWriterShareOneTable) {
  auto u = json::read<User>(parsed(user_text("")));
  ASSERT_TRUE(u) << u.error();
  // Here the key is absent altogether; the cases above give it as null.
  EXPECT_FALSE(u->id);
  EXPECT_FALSE(u->avatar_url);
  EXPECT_EQ(u->password, "");
  EXPECT_EQ(u->coins, 3);
  // Every key in declaration order, null for absent optionals, no empty password.
  EXPECT_EQ(
      json::write(*u).dump(),
      R"({"_id":null,"username":"u","email":"e","role":"r","avatarUrl":null,"xp":1,"level":2,"coins":3})");

  // The extra keys come after the required ones and not in table order, so the expected output
  // shows that the table alone decides where each key is written.
  auto full = json::read<User>(parsed(user_text(R"(,"password":"p","_id":"i","avatarUrl":"a")")));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(
      json::write(*full).dump(),
      R"({"_id":"i","username":"u","email":"e","role":"r","avatarUrl":"a","xp":1,"level":2,"coins":3,"password":"p"})");
  // And what is written reads back the same.
  auto again = json::read<User>(json::from_nlohmann(json::write(*full)));
  ASSERT_TRUE(again);
  // User has no comparison of its own, so the two records are compared by what they write.
  EXPECT_EQ(json::write(*again), json::write(*full));
}

TEST(JsonRecord, DuplicatesFromTextVersusCollapsedArguments) {
  // The repeated key has another one between its two values, so the duplicate is not next to its
  // first occurrence.
  const std::string text = R"({"username":"first","password":"x","username":"second"})";
  struct Credentials {
    std::string username, password;
  };
  // A Record can be used without a json_record() in the struct: its own read() is called, and the
  // name given here is the one in the error texts.
  const json::Record<Credentials> credentials(
      "LoginCredentials", {
                              json::required("username", &Credentials::username),
                              json::required("password", &Credentials::password),
                          });
  // Read strictly from the text: the repeated key is refused.
  EXPECT_EQ(credentials.read(parsed(text)).error(), "duplicate field `username`");
  // Arguments that went through a plain JSON parser first: the value given last counts.
  Value args = parsed(text);
  // A parsed Value keeps both entries, which is how the strict read above could see the repeat.
  // Collapsing changes `args` in place and must come before the read; one username is then left,
  // with the value "second".
  args.collapse_duplicates();
  auto r = credentials.read(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->username, "second");
  EXPECT_EQ(credentials.read(parsed(R"({"username":"u"})")).error(), "missing field `password`");
  // The single element fills username; password is required and has no element, so the length is
  // reported and not a missing field.
  EXPECT_EQ(credentials.read(parsed(R"(["u"])")).error(),
            "invalid length 1, expected struct LoginCredentials with 2 elements");
}

TEST(JsonRecord, ARecordOfObjectsOnlyRefusesTheArrayForm) {
  struct Credentials {
    std::string username, password;
  };
  const json::Record<Credentials> credentials("LoginCredentials",
                                              {json::required("username", &Credentials::username),
                                               json::required("password", &Credentials::password)},
                                              json::Forms::object);
  EXPECT_TRUE(credentials.read(parsed(R"({"username":"u","password":"p"})")));
  // In the default form this array would fill both members. Here it is not looked into at all, so
  // the error names the type, not a length.
  EXPECT_EQ(credentials.read(parsed(R"(["u","p"])")).error(),
            "invalid type: sequence, expected struct LoginCredentials");
  EXPECT_EQ(credentials.read(parsed("null")).error(),
            "invalid type: null, expected struct LoginCredentials");
}

// A library file: a map of records holding lists of records.
struct Chapter {
  std::string id;
  // Signed, so the -1 in kChapter is a valid number.
  std::int32_t chapter_number = 0;
  std::string title, content;
  bool is_manga = false;

  static const json::Record<Chapter>& json_record() {
    static const json::Record<Chapter> record(
        "OfflineChapter", {
                              json::required("id", &Chapter::id),
                              json::required("chapter_number", &Chapter::chapter_number),
                              json::required("title", &Chapter::title),
                              json::required("content", &Chapter::content),
                              json::required("is_manga", &Chapter::is_manga),
                          });
    return record;
  }
};

struct Novel {
  std::string id, title;
  std::optional<std::string> cover_image;
  std::vector<std::string> tags;
  std::vector<Chapter> chapters;

  static const json::Record<Novel>& json_record() {
    // The lists of tags and chapters need no reader of their own: they are read by type, and each
    // chapter goes through Chapter's own table.
    static const json::Record<Novel> record("OfflineNovel",
                                            {
                                                json::required("id", &Novel::id),
                                                json::required("title", &Novel::title),
                                                json::optional("cover_image", &Novel::cover_image),
                                                json::required("tags", &Novel::tags),
                                                json::required("chapters", &Novel::chapters),
                                            });
    return record;
  }
};

// A map of novels, read in place by a field of its own, as the offline store reads its file.
struct Library {
  // The map has no fixed order, so tests that compare written text keep to one novel at most.
  std::unordered_map<std::string, Novel> novels;

  static const json::Record<Library>& json_record() {
    static const json::Record<Library> record(
        "OfflineStorage", {json::Field<Library>(
                              "novels", json::Presence::required,
                              [](Library& l, const Value& v) -> std::optional<std::string> {
                                // The kind is checked before as_object() is called. The wording
                                // differs from a record's error: "a map" instead of a struct name.
                                if (!v.is_object()) return json::invalid_type(v, "a map");
                                // Novels are stored as they are read, so a failure can leave
                                // earlier ones in `l`. That does no harm, because Record::read
                                // returns the error and drops the half-filled record.
                                for (const auto& [key, item] : v.as_object()) {
                                  auto novel = json::read<Novel>(item);
                                  // Passed up as it is, so the error names the field or value at
                                  // fault but not the novel's key.
                                  if (!novel) return std::move(novel).error();
                                  // The document may hold one key twice, and this lets the later
                                  // novel win; emplace would keep the first.
                                  l.novels.insert_or_assign(key, std::move(*novel));
                                }
                                // No text means success, the reverse of the usual reading of an
                                // empty optional.
                                return std::nullopt;
                              },
                              [](const Library& l) {
                                // Made as an object from the start, since a default JSON value is
                                // null and an empty library must be written as {}.
                                auto out = nlohmann::ordered_json::object();
                                for (const auto& [key, novel] : l.novels)
                                  out[key] = json::write(novel);
                                return out;
                              })});
    return record;
  }
};

// Both arguments are pasted in unescaped. An empty `chapters` gives an empty list; several
// chapters must bring their own commas.
std::string novel_text(const std::string& id, const std::string& chapters) {
  return R"({"id":")" + id + R"(","title":"T","cover_image":null,"tags":["a","b"],"chapters":[)" +
         chapters + "]}";
}
constexpr const char* kChapter =
    R"({"id":"c1","chapter_number":-1,"title":"t","content":"x","is_manga":false})";

TEST(JsonRecord, NestedRecordsAndMaps) {
  struct Case {
    std::string text, error;
  };
  // A repeated "novels" is refused because it is a field of the record, while keys inside that map
  // are data and may repeat. The chapter with "chapter_number":"1" also lacks a title, but the bad
  // value ends the read before missing fields are looked for. Several novels omit cover_image,
  // which is optional, so the fault under test is the one reported.
  const Case cases[] = {
      {R"({"novels":{}})", ""},
      {R"({})", "missing field `novels`"},
      {R"({"novels":{},"novels":{}})", "duplicate field `novels`"},
      {R"({"novels":[]})", "invalid type: sequence, expected a map"},
      {R"({"novels":{"n":)" + novel_text("n", kChapter) + "}}", ""},
      {R"({"novels":{"n":)" +
           novel_text("n", R"({"id":"c","chapter_number":1,"content":"x","is_manga":true})") + "}}",
       "missing field `title`"},
      {R"({"novels":{"n":)" + novel_text("n", R"({"id":"c","chapter_number":"1"})") + "}}",
       R"(invalid type: string "1", expected i32)"},
      {R"({"novels":{"n":)" + novel_text("n", R"({"id":"c","id":"d"})") + "}}",
       "duplicate field `id`"},
      {R"({"novels":{"n":{"id":"n","title":"T","tags":[1],"chapters":[]}}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"novels":{"n":{"id":"n","title":"T","tags":null,"chapters":[]}}})",
       "invalid type: null, expected a sequence"},
      {R"({"novels":{"n":{"id":"n","title":"T","tags":[],"chapters":[5]}}})",
       "invalid type: integer `5`, expected struct OfflineChapter"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<Library>(c.text);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.text;
  }

  // A novel key given twice: the later entry replaces the earlier one, under the file's key.
  auto lib = json::read_text<Library>(R"({"novels":{"k":)" + novel_text("first", "") +
                                      R"(,"other":)" + novel_text("o", kChapter) + R"(,"k":)" +
                                      novel_text("second", kChapter) + "}}");
  ASSERT_TRUE(lib) << lib.error();
  // Three entries but two keys.
  ASSERT_EQ(lib->novels.size(), 2u);
  // The map is keyed by the file's "k", not by the novel's id, so the two can differ.
  EXPECT_EQ(lib->novels.at("k").id, "second");
  // The first "k" had no chapters, so finding one here shows that the whole novel was replaced.
  ASSERT_EQ(lib->novels.at("k").chapters.size(), 1u);
  EXPECT_EQ(lib->novels.at("k").chapters[0].chapter_number, -1);
  EXPECT_EQ(lib->novels.at("k").tags, (std::vector<std::string>{"a", "b"}));

  // Syntax errors come through read_text unchanged.
  EXPECT_EQ(json::read_text<Library>("{\"novels\":").error(),
            "EOF while parsing an object at line 1 column 10");
}

TEST(JsonRecord, WritesPrettyAndCompactForms) {
  EXPECT_EQ(json::write(Library{}).dump(2), "{\n  \"novels\": {}\n}");
  Library lib;
  Novel n;
  n.id = "n";
  n.title = "Ti\xC3\xA9\x01";
  // The values are matched to Chapter's members by position, so reordering the struct would break
  // this line or change its meaning.
  n.chapters.push_back(Chapter{"c", 3, "t", "x", true});
  lib.novels.emplace("n", n);
  EXPECT_EQ(json::write(lib).dump(),
            "{\"novels\":{\"n\":{\"id\":\"n\",\"title\":\"Ti\xC3\xA9\\u0001\",\"cover_image\":null,"
            "\"tags\":[],"
            "\"chapters\":[{\"id\":\"c\",\"chapter_number\":3,\"title\":\"t\",\"content\":\"x\","
            "\"is_manga\":true}]}}}");
  // Reads the indented form back, so both the added whitespace and the escaped control byte must
  // survive the trip.
  auto back = json::read_text<Library>(json::write(lib).dump(2));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::write(*back), json::write(lib));
}

// Missing, null and defaulted stay apart.
struct Card {
  std::optional<std::string> release_year;
  std::string title;
  std::vector<std::string> genres;
  std::int64_t views = 0;
  double rating = 0.0;

  static const json::Record<Card>& json_record() {
    // This name appears in error texts only and need not match the type: a Card of the wrong kind
    // is reported as struct Novel.
    static const json::Record<Card> record("Novel",
                                           {
                                               json::optional("releaseYear", &Card::release_year),
                                               json::required("title", &Card::title),
                                               json::defaulted("genres", &Card::genres),
                                               json::defaulted("views", &Card::views),
                                               json::defaulted("rating", &Card::rating),
                                           });
    return record;
  }
};

TEST(JsonRecord, MissingNullAndDefaultedAreDistinct) {
  // Only the title is required; the checks below see the values a default-constructed Card holds.
  auto minimal = json::read<Card>(parsed(R"({"title":"t"})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->release_year);
  EXPECT_TRUE(minimal->genres.empty());
  EXPECT_EQ(minimal->views, 0);
  EXPECT_EQ(minimal->rating, 0.0);

  auto given = json::read<Card>(
      parsed(R"({"title":"t","releaseYear":"1999","genres":["g"],"views":-4,"rating":4})"));
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->release_year, "1999");
  EXPECT_EQ(given->views, -4);
  // Given as the integer 4, which the float reader accepts.
  EXPECT_EQ(given->rating, 4.0);

  // A default covers a missing key only. A null is a present value, so it reaches the reader and
  // is refused, while the optional releaseYear below takes it as none.
  EXPECT_EQ(json::read<Card>(parsed(R"({"title":"t","rating":null})")).error(),
            "invalid type: null, expected f64");
  EXPECT_EQ(json::read<Card>(parsed(R"({"title":"t","genres":null})")).error(),
            "invalid type: null, expected a sequence");
  EXPECT_TRUE(json::read<Card>(parsed(R"({"title":"t","releaseYear":null})")));
  // The misspelled key is unknown and skipped without an error, so the fault shows up only as the
  // missing title. The first card is valid; the second fails the whole list.
  EXPECT_EQ(json::read<std::vector<Card>>(parsed(R"([{"title":"a"},{"tytle":"b"}])")).error(),
            "missing field `title`");

  // Not finite floats are written as null.
  Card c;
  c.rating = 1.0 / 0.0;
  // Such a text does not read back as a Card, since the null rating would go to the float reader,
  // which refuses it.
  EXPECT_EQ(json::write(c).dump(),
            R"({"releaseYear":null,"title":"","genres":[],"views":0,"rating":null})");
}

}  // namespace
