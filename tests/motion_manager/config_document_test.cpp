// Hostile YAML documents: each gets a clear error or the right value, quickly.

#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/manager/config_document.hpp"
#include "plenix/motion_manager.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::manager {
namespace {

namespace fs = std::filesystem;

// Paths are built from PLENIX_SOURCE_DIR, so the test does not depend on the working directory.
fs::path fixture(const std::string& name) { return fs::path(PLENIX_SOURCE_DIR) / "tests/fixtures/hostile" / name; }

// Chooses both the call under test and the exception class caught. ParseError and TagError go
// through load_yaml_file, DecodeError goes through MotionManager::load_config, and Value expects a
// successful load that the case's lambda then checks.
enum class Outcome { ParseError, TagError, DecodeError, Value };

// For ParseError, an empty message matches any error text, because find of an empty string returns
// 0. The other error kinds compare the whole message.
struct Case {
  std::string label;
  std::function<fs::path(const fs::path& dir)> file;  // the fixture, or a text written to `dir`
  Outcome outcome;
  std::string message;                                 // part of the error message
  std::function<void(const ConfigValue&)> check = {};  // for a value
};

// Ignores the scratch directory and returns the checked-in fixture path.
std::function<fs::path(const fs::path&)> from_fixture(const std::string& name) {
  return [name](const fs::path&) { return fixture(name); };
}

// Writes the generated text to doc.yaml in binary mode, so embedded NUL bytes and \r reach the
// file unchanged.
std::function<fs::path(const fs::path&)> from_text(std::function<std::string()> make) {
  return [make](const fs::path& dir) {
    const fs::path path = dir / "doc.yaml";
    std::ofstream(path, std::ios::binary) << make();
    return path;
  };
}

// Wraps a fixed text as a generator.
std::function<fs::path(const fs::path&)> from_text(const std::string& text) {
  return from_text([text] { return text; });
}

class HostileYaml : public ::testing::Test {
 protected:
  // dir_ is initialized after scratch_ because members are built in declaration order.
  const test_support::ScratchDirectory scratch_{"hostile-yaml"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(HostileYaml, EachInputGetsAClearErrorOrItsValue) {
  // The UTF-16 case passes an explicit length of 10 because its bytes contain NULs, and the
  // pointer-only string constructor would stop at the first one.
  const std::vector<Case> cases = {
      {"lone comma", from_fixture("stray_comma.yaml"), Outcome::ParseError, ""},
      {"comma and number", from_fixture("stray_comma_number.yaml"), Outcome::ParseError, ""},
      {"comma inside a tag", from_fixture("stray_comma_tag.yaml"), Outcome::TagError,
       "could not determine a constructor for the tag 'tag:yaml.org,2002:bo'"},
      {"alias inside its own node", from_fixture("self_alias.yaml"), Outcome::ParseError, "cycle"},
      {"nested aliases", from_fixture("nested_aliases.yaml"), Outcome::ParseError, "more than 1000000 nodes"},
      {"Latin-1 text", from_fixture("latin1.yaml"), Outcome::DecodeError,
       "'utf-8' codec can't decode byte 0xe9 in position 9: invalid continuation byte"},
      {"UTF-16 text", from_text(std::string("\xff\xfe" "a\0:\0 \0" "1\0", 10)), Outcome::DecodeError,
       "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"},
      {"deep nesting", from_text([] { return std::string(1500, '[') + std::string(1500, ']'); }),
       Outcome::ParseError, ""},
      {"deep through aliases",
       from_text([] {
         // Builds 12 keys, each anchoring 90 nested brackets around the previous anchor. Expanding
         // the aliases nests 12 × 90 = 1080 levels, past the 1000-level limit, even though no line
         // opens more than 90.
         std::string text;
         for (int level = 0; level < 12; ++level) {
           const std::string n = std::to_string(level);
           text += "l" + n + ": &a" + n + " " + std::string(90, '[');
           if (level > 0) text += "*a" + std::to_string(level - 1);
           text += std::string(90, ']') + "\n";
         }
         return text;
       }),
       Outcome::ParseError, "deeper than 1000 levels"},
      {"30,000-digit number", from_text(std::string(30000, '7')), Outcome::ParseError, "out of the 64-bit range"},
      {"no binary digits", from_text("0b_"), Outcome::ParseError, "no digits"},
      {"100,000 numbers",
       from_text([] {
         // The 100,000 entries i.5 plus a final 1 give 100001 items. This checks that a large but
         // flat document loads with its values intact; for example, index 99999 holds 99999.5.
         std::string text = "[";
         for (int i = 0; i < 100000; ++i) text += std::to_string(i) + ".5,";
         return text + "1]";
       }),
       Outcome::Value, "",
       [](const ConfigValue& doc) {
         ASSERT_EQ(doc.as_sequence().size(), 100001u);
         EXPECT_EQ(doc[99999], ConfigValue(99999.5));
       }},
      {"edge scalars",
       from_text("[., 1e999, -1e999, 1e-999, 0_, -9223372036854775808, 9223372036854775807, 0x_1F, ._, 1_]"),
       Outcome::Value, "",
       [](const ConfigValue& doc) {
         // The expected values are these: "." and "._" stay strings, 1e999 overflows to ±infinity,
         // and 1e-999 underflows to 0.0. Underscores are dropped from 0_, 1_ and 0x_1F, which
         // gives 31, and both 64-bit integer bounds parse exactly.
         const auto& items = doc.as_sequence();
         ASSERT_EQ(items.size(), 10u);
         EXPECT_EQ(items[0], ConfigValue("."));
         EXPECT_EQ(items[1], ConfigValue(std::numeric_limits<double>::infinity()));
         EXPECT_EQ(items[2], ConfigValue(-std::numeric_limits<double>::infinity()));
         EXPECT_EQ(items[3], ConfigValue(0.0));
         EXPECT_EQ(items[4], ConfigValue(0));
         EXPECT_EQ(items[5], ConfigValue(std::numeric_limits<std::int64_t>::min()));
         EXPECT_EQ(items[6], ConfigValue(std::numeric_limits<std::int64_t>::max()));
         EXPECT_EQ(items[7], ConfigValue(31));
         EXPECT_EQ(items[8], ConfigValue("._"));
         EXPECT_EQ(items[9], ConfigValue(1));
       }},
      {"aliases reuse finished nodes", from_text("a: &x {k: [1, 2]}\nb: *x\n&y c: *y\n"), Outcome::Value, "",
       [](const ConfigValue& doc) {
         // b reuses the finished node anchored at a. &y anchors the key c itself, so *y as its
         // value reads back as the string "c".
         EXPECT_EQ(doc["b"], doc["a"]);
         EXPECT_EQ(doc["c"], ConfigValue("c"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The file is produced per case, so each from_text case overwrites the same doc.yaml before it
    // is loaded.
    const fs::path path = c.file(dir_);
    switch (c.outcome) {
      // ParseError catches yaml-cpp's exception class and only checks that the message contains
      // the expected text.
      case Outcome::ParseError:
        try {
          load_yaml_file(path);
          ADD_FAILURE() << "no error";
        } catch (const YAML::Exception& e) {
          EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        break;
      // TagError and DecodeError compare the full message, so any change in that wording breaks
      // the test.
      case Outcome::TagError:
        try {
          load_yaml_file(path);
          ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
          EXPECT_EQ(std::string(e.what()), c.message);
        }
        break;
      case Outcome::DecodeError:
        try {
          MotionManager::load_config(path);
          ADD_FAILURE() << "no error";
        } catch (const UnicodeDecodeError& e) {
          EXPECT_EQ(std::string(e.what()), c.message);
        }
        break;
      case Outcome::Value:
        c.check(load_yaml_file(path));
        break;
    }
  }
}

}  // namespace
}  // namespace plenix::manager
