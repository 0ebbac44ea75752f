/*
 * Checks the pure conversions from the EFB's MCDU screen XML to the tablet's update message.
 * fenix_line_to_fbw_tagged rewrites single lower-case control letters into brace tags.
 * parse_fenix_screen reads the root's title, scratchpad and line children into exactly twelve
 * lines. build_fenix_message joins that screen with a light state into one JSON text prefixed with
 * update:. Malformed XML raises FenixScreenError for the caller.
 */
#include "bridges/fenix_adapter.hpp"

#include <gtest/gtest.h>

namespace kvx {
namespace {

std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// The letters a, w, c, g, m, y, r and b set colours, and s and l set small or big text. A tag is
// written only when the colour or size changes, so ww or a repeated s gives one tag. Upper-case
// letters, other letters and white space pass through.
TEST(FenixAdapter, TagsControlLettersAsFlyByWireMarkup) {
  struct Case {
    std::string fenix;
    std::string tagged;
  };
  const std::vector<Case> cases = {
      {"          INIT        \u00a3\u00a2", "          INIT        \u2190\u2192"},
      {"a##########w     a####/####w", "{amber}##########{white}     {amber}####/####{white}"},
      {"---                cs36090lw", "---                {cyan}{small}36090{big}{white}"},
      {"--\u00b0--.--  w----w ---\u00b0--.--", "--\u00b0--.--  {white}---- ---\u00b0--.--"},
      {"g46s\u00b056.0lNw       g028s\u00b056.1lEw",
       "{green}46{small}\u00b056.0{big}N{white}       {green}028{small}\u00b056.1{big}E{white}"},
      {" sc1.0wNMl   gHIGHs     0.03NMlw",
       " {small}{cyan}1.0{white}NM{big}   {green}HIGH{small}     0.03NM{big}{white}"},
      {"NMLLLBA", "NMLLLBA"},
      {"   gPREFLIGHT w           ", "   {green}PREFLIGHT {white}           "},
      {"wwX", "{white}X"},
      {" ---\u00b0 /---.- sTOs c[      ]wsl", " ---\u00b0 /---.- {small}TO {cyan}[      ]{white}{big}"},
      {"myrbg", "{magenta}{yellow}{red}{blue}{green}"},
      {"dxz\t\u00e9", "dxz\t\u00e9"},  // other lower-case letters and white space are displayed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fenix_line_to_fbw_tagged(c.fenix), c.tagged) << c.fenix;
  // An absent line converts to an empty string.
  EXPECT_EQ(fenix_line_to_fbw_tagged(std::nullopt), "");
}

TEST(FenixAdapter, WorkedExampleComesOutCharacterForCharacter) {
  const std::string xml =
      "<screen><title>        IRS INIT        </title>"
      "<line>sLAT     REFERENCE   LONG</line>"
      "<line>--\u00b0--.--  w----w ---\u00b0--.--</line>"
      "<line>sLAT   GPS POSITION  LONG</line>"
      "<line>g46s\u00b056.0lNw       g028s\u00b056.1lEw</line>"
      "<line>s  IRS1 ALIGNED          </line>"
      "<line>g   46s\u00b056.0lN/028s\u00b056.0lEw   </line>"
      "<line>s" +
      spaces(24) + "</line><line>" + spaces(24) +
      "</line>"
      "<line>s" +
      spaces(24) + "</line><line>" + spaces(24) +
      "</line>"
      "<line>s" +
      spaces(24) +
      "</line>"
      "<line>&lt;RETURN" +
      spaces(17) +
      "</line>"
      "<scratchpad>NMLLLBA" +
      spaces(17) + "</scratchpad></screen>";
  // Only three lights are given; the message lists all seven in a fixed order, with the others
  // false.
  const FenixLedState leds = {{"fm1", true}, {"rdy", true}, {"fail", false}};
  // Each line becomes a triple of tagged text and two empty strings. &lt; is unescaped and padding
  // spaces are kept. titleLeft and page stay empty, and all four arrows are false.
  const std::string expected =
      R"(update:{"left": {"title": "        IRS INIT        ", "titleLeft": "", "page": "", "lines": )"
      R"([["{small}LAT     REFERENCE   LONG", "", ""], ["--\u00b0--.--  {white}---- ---\u00b0--.--", "", ""], )"
      R"(["{small}LAT   GPS POSITION  LONG", "", ""], )"
      R"(["{green}46{small}\u00b056.0{big}N{white}       {green}028{small}\u00b056.1{big}E{white}", "", ""], )"
      R"(["{small}  IRS1 ALIGNED          ", "", ""], )"
      R"(["{green}   46{small}\u00b056.0{big}N/028{small}\u00b056.0{big}E{white}   ", "", ""], )"
      R"(["{small}                        ", "", ""], ["                        ", "", ""], )"
      R"(["{small}                        ", "", ""], ["                        ", "", ""], )"
      R"(["{small}                        ", "", ""], ["<RETURN                 ", "", ""]], )"
      R"("scratchpad": "NMLLLBA                 ", "arrows": [false, false, false, false], )"
      R"("annunciators": {"fm1": true, "fm2": false, "fm": false, "ind": false, "rdy": true, "fail": false, )"
      R"("mcdu_menu": false}}})";
  EXPECT_EQ(build_fenix_message(xml, leds), expected);
}

TEST(FenixAdapter, LinesArePaddedOrCutToTwelve) {
  std::string three = "<s><line>a1</line><line>2</line><line>3</line></s>";
  auto screen = parse_fenix_screen(three);
  // Three lines are padded to twelve with empty triples; the a in a1 becomes an amber tag.
  ASSERT_EQ(screen.lines.size(), 12u);
  EXPECT_EQ(screen.lines[0], (FenixLine{"{amber}1", "", ""}));
  EXPECT_EQ(screen.lines[2], (FenixLine{"3", "", ""}));
  for (std::size_t i = 3; i < 12; ++i) EXPECT_EQ(screen.lines[i], (FenixLine{"", "", ""}));

  std::string thirteen = "<s>";
  for (int i = 1; i <= 13; ++i) thirteen += "<line>L" + std::to_string(i) + "</line>";
  thirteen += "</s>";
  screen = parse_fenix_screen(thirteen);
  ASSERT_EQ(screen.lines.size(), 12u);
  // Thirteen lines are cut to twelve, so L12 is the last line and L13 is dropped.
  EXPECT_EQ(screen.lines[11][0], "L12");
}

TEST(FenixAdapter, ReadsOnlyTheRootsOwnChildrenAndTheirOwnText) {
  // No title; the first scratchpad wins; nested lines, other elements and
  // attributes do not count; text after a child element is not the element's own.
  const auto screen = parse_fenix_screen(
      "<?xml version=\"1.0\"?><mcdu x=\"1\"><scratchpad>ONE</scratchpad><scratchpad>TWO</scratchpad>"
      "<box><line>nested</line></box><line a=\"b\">AB<i>x</i>CD</line><line/><line><![CDATA[<&>]]></line></mcdu>");
  EXPECT_EQ(screen.title, "");
  EXPECT_EQ(screen.scratchpad, "ONE");
  EXPECT_EQ(screen.lines[0][0], "AB");
  // The empty <line/> still takes a slot.
  EXPECT_EQ(screen.lines[1][0], "");
  // CDATA content is taken literally, with no unescaping.
  EXPECT_EQ(screen.lines[2][0], "<&>");
  EXPECT_EQ(screen.lines[3][0], "");
}

TEST(FenixAdapter, MalformedXmlIsAnErrorForTheCaller) {
  // The cases cover empty input, plain text, an unclosed root, a mismatched end tag, two roots and
  // trailing text.
  for (const std::string bad : {"", "not xml", "<a>", "<a></b>", "<a/><b/>", "<a/>junk"}) {
    EXPECT_THROW(build_fenix_message(bad, {}), FenixScreenError) << bad;
  }
}

TEST(FenixAdapter, LightsFollowTheirNamesAndMissingOnesAreOff) {
  // The unknown light name other is ignored, and fm and mcdu_menu land in their own fields.
  const std::string msg = build_fenix_message("<s/>", {{"mcdu_menu", true}, {"fm", true}, {"other", true}});
  EXPECT_NE(msg.find(R"("annunciators": {"fm1": false, "fm2": false, "fm": true, "ind": false, "rdy": false, )"
                     R"("fail": false, "mcdu_menu": true}})"),
            std::string::npos)
      << msg;
}

}  // namespace
}  // namespace kvx
