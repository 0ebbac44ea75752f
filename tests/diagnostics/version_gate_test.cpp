#include <gtest/gtest.h>

#include "diagnostics/version_gate.hpp"

namespace kvx {
namespace {

TEST(VersionTuple, ReadsNumbersAndRejectsAnythingElse) {
  using V = std::vector<std::uint64_t>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"0.4.1", {0, 4, 1}},
      {"  0.4.1\t", {0, 4, 1}},
      {"0.10", {0, 10}},
      {"7", {7}},
      {"", {}},
      {"0.4.", {}},
      {"0..4", {}},
      {".4", {}},
      {"0.4.1-beta", {}},
      {"0. 4", {}},
      {"-1.0", {}},
      {"0.99999999999999999999999", {}},  // does not fit: unreadable, not wrapped
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(version_tuple(text), expected) << "'" << text << "'";
}

TEST(VersionGate, OutdatedPerAircraftType) {
  struct Case {
    std::string version;
    std::string aircraft;
    bool outdated;
  };
  const std::vector<Case> cases = {
      {"", "A320", true},  // no version sent
      {"0.4.0", "777", true},
      {"0.4.0", "737", true},
      {"0.4.0", "A320", false},
      {"0.4.0", "FENIXA320", false},
      {"0.4.0", "IFLY737MAX", false},
      {"0.4.0", "Unknown", false},
      {"0.4.0", "", false},  // no aircraft entry: the default minimum
      {"0.3.9", "Unknown", true},
      {"0.4", "A320", true},        // a shorter prefix is lower
      {"0.10.0", "777", false},     // numbers, not text, are compared
      {"0.4.1-beta", "777", true},  // does not read
      {"0.4.1-beta", "A320", true},
      {"0.4.1-beta", "Unknown", true},
      {" 0.4.1 ", "777", false},
      {"0.4.1.0", "737", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_version_outdated(c.version, c.aircraft), c.outdated) << "'" << c.version << "' for " << c.aircraft;
  }
}

}  // namespace
}  // namespace kvx
