/*
 * Tests ConsoleDiffLog, which compares each tick's console rows with the previous tick. It logs
 * rows that appeared, tagged by their colour, and rows that went away, with CLEARED: and the old
 * row's tag. A row's identity is its text and colour, not its big flag. Tags shown here are green
 * OK, yellow INFO, amber WARN, red ERROR, and INFO for an unknown colour. A change of colour alone
 * therefore logs one clear and one new row.
 */
#include <gtest/gtest.h>

#include "diagnostics/console_colours.hpp"
#include "diagnostics/console_diff_log.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

ConsoleRow R(std::string text, std::string_view colour) {
  return {std::move(text), std::string(colour), false};
}

// Runs one tick's diff and returns the log messages it wrote.
std::vector<std::string> diff(test::LogCapture& log, ConsoleDiffLog& d, const std::vector<ConsoleRow>& rows) {
  // Counts existing messages so only the ones this tick adds are returned.
  const auto before = log.messages().size();
  d.log_console_diff(rows);
  const auto all = log.messages();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

using Lines = std::vector<std::string>;

TEST(ConsoleDiffLog, FirstTickLogsAllThenOnlyChanges) {
  test::LogCapture log;
  ConsoleDiffLog d;
  const ConsoleRow aircraft = R("Aircraft: PMDG 737NG", CONSOLE_COL_GREEN);
  const ConsoleRow waiting = R("Waiting for flight to start...", CONSOLE_COL_YELLOW);
  const ConsoleRow pmdg = R("PMDG SDK: broadcast OK", CONSOLE_COL_GREEN);
  const ConsoleRow outdated =
      R("⚠ Android app outdated — please Uninstall and Install new version!", CONSOLE_COL_AMBER);

  EXPECT_EQ(diff(log, d, {aircraft, waiting}), (Lines{"INFO - Console [OK   ] Aircraft: PMDG 737NG",
                                                      "INFO - Console [INFO ] Waiting for flight to start..."}));
  // An identical tick logs nothing.
  EXPECT_EQ(diff(log, d, {aircraft, waiting}), Lines{});
  EXPECT_EQ(diff(log, d, {aircraft}), Lines{"INFO - Console [INFO ] CLEARED: Waiting for flight to start..."});
  // This tick is not checked; it restores the waiting row so the next diff must clear it again.
  d.log_console_diff({aircraft, waiting});
  EXPECT_EQ(diff(log, d, {aircraft, pmdg, outdated}),
            (Lines{"INFO - Console [INFO ] CLEARED: Waiting for flight to start...",
                   "INFO - Console [OK   ] PMDG SDK: broadcast OK",
                   "INFO - Console [WARN ] ⚠ Android app outdated — please Uninstall and Install new version!"}));
  // Same text, new colour: the old tag is cleared, the new one logged.
  EXPECT_EQ(diff(log, d, {aircraft, R("PMDG SDK: broadcast OK", CONSOLE_COL_RED), outdated}),
            (Lines{"INFO - Console [OK   ] CLEARED: PMDG SDK: broadcast OK",
                   "INFO - Console [ERROR] PMDG SDK: broadcast OK"}));
  // The big flag is not part of a row's identity; an unknown colour is tagged INFO.
  const ConsoleRow big{"✈ Blue Sky Captain", std::string(CONSOLE_COL_BLUE), true};
  d.log_console_diff({big});
  // The blue row matches the big one logged before, so only the unknown-coloured row is new.
  EXPECT_EQ(diff(log, d, {R("✈ Blue Sky Captain", CONSOLE_COL_BLUE), R("odd", "#123456")}),
            Lines{"INFO - Console [INFO ] odd"});
}

// An empty first tick still becomes the baseline, so the next tick logs the aircraft row as new.
TEST(ConsoleDiffLog, EmptyFirstTickLogsNothingButCounts) {
  test::LogCapture log;
  ConsoleDiffLog d;
  EXPECT_EQ(diff(log, d, {}), Lines{});
  EXPECT_EQ(diff(log, d, {R("Aircraft: PMDG 777", CONSOLE_COL_GREEN)}),
            Lines{"INFO - Console [OK   ] Aircraft: PMDG 777"});
  // The cleared row keeps its own green OK tag.
  EXPECT_EQ(diff(log, d, {}), Lines{"INFO - Console [OK   ] CLEARED: Aircraft: PMDG 777"});
}

}  // namespace
}  // namespace kvx
