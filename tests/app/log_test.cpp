/*
 * Checks the Logger's line format, its rotation by file size, how startup lines are held back from
 * the view queue, and the quoted() text form. Each test builds its Logger over a fresh TempDir, so
 * no file carries over between cases. The rotation test writes the current and old files by hand
 * before logging one line. The queue tests read lines only through drain_queue, which returns what
 * the view would show.
 */
#include "app/log.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "app/quoted.hpp"
#include "support/test_support.hpp"

namespace kvx::test {
namespace {

// Writes exactly size bytes and replaces any earlier file, so the rotation boundary can be set
// byte for byte.
void make_file_of_size(const std::filesystem::path& p, std::uintmax_t size) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(size, 'x');
}

TEST(Log, LineFormPadsTheLevelToFiveCharacters) {
  // The level field is five characters wide: INFO gets a trailing space, so every message starts
  // in the same column.
  const std::regex form(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (INFO |DEBUG|ERROR) - hello)");
  for (const char* level : {"INFO", "DEBUG", "ERROR"}) {
    EXPECT_TRUE(std::regex_match(Logger::format_line(level, "hello"), form)) << level;
  }
}

TEST(Log, RotatesOnlyOnceTheFileReachedOneMebibyte) {
  // 1 048 575 bytes is one below a mebibyte, so the line is appended; at 1 048 576 the current
  // file replaces the 7-byte old file and a new one is started.
  for (const auto& [size, rotated] : {std::pair<std::uintmax_t, bool>{1'048'575, false}, {1'048'576, true}}) {
    TempDir dir;
    Logger log(dir.path());
    make_file_of_size(log.file_path(), size);
    make_file_of_size(log.old_file_path(), 7);
    log.write_log("INFO", "next");
    // Each written line adds its formatted text plus one newline byte.
    const auto line_size = Logger::format_line("INFO", "next").size() + 1;
    if (rotated) {
      EXPECT_EQ(std::filesystem::file_size(log.old_file_path()), size);
      EXPECT_EQ(std::filesystem::file_size(log.file_path()), line_size);
    } else {
      EXPECT_EQ(std::filesystem::file_size(log.old_file_path()), 7u);
      EXPECT_EQ(std::filesystem::file_size(log.file_path()), size + line_size);
    }
  }
}

TEST(Log, StartupLinesReachTheViewOnceInOrderBeforeLaterLines) {
  TempDir dir;
  Logger log(dir.path());
  log.write_log("INFO", "one");
  log.write_log("DEBUG", "two");
  // Before flush_startup_log nothing reaches the queue, yet both lines come out afterwards, first
  // and in order.
  EXPECT_TRUE(log.drain_queue().empty());
  log.flush_startup_log();
  log.write_log("ERROR", "three");
  const auto lines = log.drain_queue();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, "INFO");
  EXPECT_NE(lines[0].line.find("- one"), std::string::npos);
  EXPECT_NE(lines[1].line.find("- two"), std::string::npos);
  EXPECT_NE(lines[2].line.find("- three"), std::string::npos);
  // A second flush must not queue the startup lines again.
  log.flush_startup_log();
  EXPECT_TRUE(log.drain_queue().empty());
}

TEST(Log, AFileThatCannotBeWrittenStillFeedsTheView) {
  TempDir dir;
  // The log folder does not exist, so writing the file fails while the queue still receives the
  // line.
  Logger log(dir.path() / "missing-folder");
  log.flush_startup_log();
  log.write_log("INFO", "still here");
  EXPECT_EQ(log.drain_queue().size(), 1u);
}

TEST(QuotedForm, Table) {
  // Single quotes are used unless the text holds a single quote and no double quote. A single
  // quote inside single quotes and a backslash are escaped, newline, return and tab get letter
  // escapes, other control bytes become \x escapes, and empty text gives two quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "'abc'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"a\\b", "'a\\\\b'"},
      {"l1\nl2\r\t", "'l1\\nl2\\r\\t'"},
      {std::string("\x01\x1f\x7f", 3), "'\\x01\\x1f\\x7f'"},
      {"\xC2\x85", "'\\x85'"},
      {"\xC2\xB0 \xE2\x9C\x88\xEF\xB8\x8F", "'\xC2\xB0 \xE2\x9C\x88\xEF\xB8\x8F'"},
      {"", "''"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kvx::quoted(in), out) << in;
}

}  // namespace
}  // namespace kvx::test
