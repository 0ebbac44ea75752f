/*
 * Models both CDUs of the PMDG 777 and 737 as text grids and maps PMDG key event numbers to key
 * names. A number arrives through on_event or on_rotor_brake, and key_of_event turns it into a key
 * and a side. A press followed by its release becomes one click, which goes to that side's
 * FakeCdu. The CDU updates its page, scratchpad and route state and redraws its 14×24 grid.
 * areas() then publishes each grid column-major, plus a data block whose light bytes come from
 * each CDU's light().
 */
#include "fake_pmdg_aircraft.hpp"

#include <algorithm>

namespace fakesim {

namespace {

// Builds one CDU's key names in event number order: twelve line select keys (LSK1L to LSK6L, then
// LSK1R to LSK6R), the type's page keys, digits 1 to 9, '.', '0', '+/-', letters A to Z, then the
// trailing keys. A key's index in this vector is its offset from Keyboard::base.
std::vector<std::string> run_keys(std::initializer_list<const char*> before, std::initializer_list<const char*> after) {
  std::vector<std::string> keys;
  for (int i = 1; i <= 6; ++i) keys.push_back("LSK" + std::to_string(i) + "L");
  for (int i = 1; i <= 6; ++i) keys.push_back("LSK" + std::to_string(i) + "R");
  for (const char* k : before) keys.emplace_back(k);
  for (char d = '1'; d <= '9'; ++d) keys.emplace_back(1, d);
  keys.emplace_back(".");
  keys.emplace_back("0");
  keys.emplace_back("+/-");
  for (char c = 'A'; c <= 'Z'; ++c) keys.emplace_back(1, c);
  for (const char* k : after) keys.emplace_back(k);
  return keys;
}

// The 777's keyboard in event order; its FMC COMM key lies outside the run.
const Keyboard KEYBOARD_777{69960,
                            run_keys({"INIT", "RTE", "DEP ARR", "ALTN", "CRZ", "FIX", "LEGS", "HOLD", "PROG", "EXEC",
                                      "MENU", "NAV", "PREV PAGE", "NEXT PAGE"},
                                     {"SP", "DEL", "/", "CLR"}),
                            {{"FMC", 73103}}};
// The 737 has no keys outside the run, so its extra map is empty. Its run is 69 keys and the 777's
// is 68, both shorter than the FO distance, so the captain and FO ranges never overlap.
const Keyboard KEYBOARD_737{70166,
                            run_keys({"INIT", "RTE", "CLB", "CRZ", "DES", "MENU", "LEGS", "DEP ARR", "HOLD", "PROG",
                                      "EXEC", "N1LIMIT", "FIX", "PREV PAGE", "NEXT PAGE"},
                                     {"SP", "DEL", "/", "CLR"}),
                            {}};
// The 777 FO's FMC COMM key lies outside the run like the captain's, so it is matched by this
// fixed number rather than by fo_distance.
constexpr std::uint32_t FMC_777_FO = 73833;

// These are the only two data values on_event reacts to; a key event with any other value is
// ignored.
constexpr std::uint32_t CLICK_PRESS = 0x20000000;
constexpr std::uint32_t CLICK_RELEASE = 0x40000000;
// on_rotor_brake adds this to code / 100 to get the key's event number.
constexpr std::uint32_t ROTOR_BRAKE_BASE = 69632;

// These keys type a character into the scratchpad; click maps SP to a space and +/- to '-'.
bool is_typed(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
  }
  return key == "SP" || key == "+/-";
}

// Requires exactly four capital letters, e.g. KSEA passes while KSE1 and KSEAX fail; this is the
// only check on RTE origin and destination entries.
bool is_airport(const std::string& s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A run of n entry box glyphs, used for the amber empty fields.
std::string boxes(int n) {
  return std::string(static_cast<std::size_t>(n), GLYPH_BOX);
}

}  // namespace

// Any type other than B777 gets the 737 keyboard.
const Keyboard& keyboard(PmdgType type) {
  return type == PmdgType::B777 ? KEYBOARD_777 : KEYBOARD_737;
}

// The distance from a captain key's event number to the same key on the FO CDU.
std::uint32_t fo_distance(PmdgType type) {
  return type == PmdgType::B777 ? 73 : 72;
}

std::optional<std::pair<std::string, bool>> key_of_event(PmdgType type, std::uint32_t number) {
  const Keyboard& kb = keyboard(type);
  const auto n = static_cast<std::uint32_t>(kb.keys.size());
  const std::uint32_t d = fo_distance(type);
  // Worked 737 example: 70166 is the captain's LSK1L, 70166 + 12 is INIT (the first page key), and
  // 70166 + 72 is the FO's LSK1L.
  if (number >= kb.base && number < kb.base + n) return std::pair{kb.keys[number - kb.base], false};
  if (number >= kb.base + d && number < kb.base + d + n) return std::pair{kb.keys[number - kb.base - d], true};
  // Only the 777 has an entry here; its FO FMC key is matched by FMC_777_FO, not by the run
  // arithmetic.
  for (const auto& [key, capt] : kb.extra) {
    if (number == capt) return std::pair{key, false};
    if (type == PmdgType::B777 && key == "FMC" && number == FMC_777_FO) return std::pair{key, true};
  }
  // The 737 has a second name for its DEP ARR key.
  return std::nullopt;
}

std::optional<std::uint32_t> event_of_key(PmdgType type, const std::string& key, bool fo) {
  const Keyboard& kb = keyboard(type);
  // DEP is an alias only on the 737; on the 777 it matches nothing and the call returns nullopt.
  const std::string k = (type == PmdgType::B737 && key == "DEP") ? "DEP ARR" : key;
  const auto it = std::find(kb.keys.begin(), kb.keys.end(), k);
  if (it != kb.keys.end()) {
    // This inverts key_of_event's run arithmetic: base + index, plus fo_distance for the FO side.
    return kb.base + static_cast<std::uint32_t>(it - kb.keys.begin()) + (fo ? fo_distance(type) : 0);
  }
  // at() finds its entry here because the 777 keyboard always has FMC in extra.
  if (type == PmdgType::B777 && k == "FMC") return fo ? FMC_777_FO : kb.extra.at("FMC");
  return std::nullopt;
}

// ---------------------------------------------------------------------------

FakeCdu::FakeCdu(PmdgType type, bool fo) : type_(type), fo_(fo) {
  // Draws the starting IDENT page so screen_bytes holds a real page before any click.
  render();
}

// A manual light can only turn a light on. EXEC also follows a pending route change and MSG a
// shown message; every other name follows the manual setting alone, and unknown names read as off.
bool FakeCdu::light(const std::string& name) const {
  auto it = manual_lights_.find(name);
  const bool manual = it != manual_lights_.end() && it->second;
  if (name == "EXEC") return manual || mod_pending_;
  if (name == "MSG") return manual || !message_.empty();
  return manual;
}

void FakeCdu::set_light(const std::string& name, bool on) {
  // Stays set until set_light is called again with false; no click clears it.
  manual_lights_[name] = on;
}

// The message shows on the bottom row in place of the scratchpad and lights MSG until a typed key
// or CLR clears it.
void FakeCdu::message(const std::string& text) {
  message_ = text;
}

void FakeCdu::click(const std::string& key) {
  // Typing clears a message and an armed DELETE before appending. A character that would make the
  // scratchpad longer than COLUMNS (24) is dropped.
  if (is_typed(key)) {
    message_.clear();
    delete_armed_ = false;
    const std::string ch = key == "SP" ? " " : key == "+/-" ? "-" : key;
    if (scratch_.size() + ch.size() <= COLUMNS) scratch_ += ch;
  } else if (key == "CLR") {
    if (!message_.empty()) {
      message_.clear();
    } else if (delete_armed_) {
      delete_armed_ = false;
    } else if (!scratch_.empty()) {
      scratch_.pop_back();
    }
  } else if (key == "DEL") {
    // DEL arms only when the scratchpad is empty and no message is shown. It then shows DELETE on
    // the bottom row until CLR or a typed key disarms it.
    if (scratch_.empty() && message_.empty()) delete_armed_ = true;
  } else if (key == "EXEC") {
    // Copies the modified origin and destination into the active route and ends the change. EXEC
    // then goes dark, and the RTE title becomes ACT RTE 1 if an origin is set.
    if (mod_pending_) {
      active_origin_ = origin_;
      active_dest_ = dest_;
      mod_pending_ = false;
    }
  } else if (key.rfind("LSK", 0) == 0) {
    line_select(key);
  } else {
    // Page keys switch page by name. Keys not listed, such as PREV PAGE or NEXT PAGE, change
    // nothing but still trigger a redraw.
    static const std::map<std::string, std::string> pages{
        {"MENU", "MENU"},        {"INIT", "INIT/REF INDEX"},   {"RTE", "RTE"},           {"LEGS", "LEGS"},
        {"PROG", "PROG"},        {"DEP ARR", "DEP/ARR INDEX"}, {"DEP", "DEP/ARR INDEX"}, {"HOLD", "HOLD"},
        {"FIX", "FIX INFO"},     {"CLB", "ECON CLB"},          {"CRZ", "ECON CRZ"},      {"DES", "ECON DES"},
        {"N1LIMIT", "N1 LIMIT"}, {"NAV", "NAV RADIO"},         {"ALTN", "ALTN"},         {"FMC", "FMC COMM"},
    };
    if (auto it = pages.find(key); it != pages.end()) page_ = it->second;
  }
  // Every click redraws the whole grid, so the grid always matches the current state.
  render();
}

void FakeCdu::line_select(const std::string& key) {
  // Line select keys act per page; a key with no action on the current page is ignored.
  auto go = [this](const char* p) { page_ = p; };
  if (page_ == "IDENT") {
    if (key == "LSK6L") go("INIT/REF INDEX");
    if (key == "LSK6R") go("POS INIT");
  } else if (page_ == "INIT/REF INDEX") {
    if (key == "LSK1L") go("IDENT");
    if (key == "LSK2L") go("POS INIT");
    if (key == "LSK3L") go("PERF INIT");
    if (key == "LSK4L") go("THRUST LIM");
    if (key == "LSK5L") go("TAKEOFF REF");
    if (key == "LSK6L") go("APPROACH REF");
    if (key == "LSK1R") go("NAV DATA");
  } else if (page_ == "POS INIT") {
    if (key == "LSK6L") go("INIT/REF INDEX");
    if (key == "LSK6R") go("RTE");
  } else if (page_ == "MENU") {
    if (key == "LSK1L") go("IDENT");
  } else if (page_ == "RTE") {
    // LSK1L takes the origin and LSK1R the destination from the scratchpad. Example: typing KSEA,
    // then LSK1L, sets origin_ to KSEA, clears the scratchpad and marks the route modified, so
    // EXEC stays lit until EXEC is pressed. An entry that fails is_airport stays in the scratchpad
    // and INVALID ENTRY is shown.
    if (key == "LSK1L" || key == "LSK1R") {
      if (scratch_.empty()) return;
      if (!is_airport(scratch_)) {
        message("INVALID ENTRY");
        return;
      }
      (key == "LSK1L" ? origin_ : dest_) = scratch_;
      scratch_.clear();
      mod_pending_ = true;
    }
    if (key == "LSK6L") go("INIT/REF INDEX");
  } else if (key == "LSK6L") {
    go("INIT/REF INDEX");
  }
}

// Writes text rightward from col. Cells outside the 14×24 grid are skipped, so overlong text is
// clipped rather than wrapped.
void FakeCdu::put(int row, int col, const std::string& text, std::uint8_t color, std::uint8_t flags) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (row < 0 || row >= ROWS || c < 0 || c >= COLUMNS) continue;
    grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(text[i]), color,
                                                                         flags};
  }
}

void FakeCdu::line(int row, const std::string& left, const std::string& right, std::uint8_t color, std::uint8_t flags) {
  if (!left.empty()) put(row, 0, left, color, flags);
  // The right text ends in the last column; e.g. POS INIT> (9 characters) starts at column 15.
  if (!right.empty()) put(row, COLUMNS - static_cast<int>(right.size()), right, color, flags);
}

void FakeCdu::title(const std::string& text, const std::string& page_no) {
  // Centred with integer division: IDENT (5 characters) starts at column (24 - 5) / 2 = 9.
  put(0, (COLUMNS - static_cast<int>(text.size())) / 2, text, COLOR_WHITE, 0);
  if (!page_no.empty()) put(0, COLUMNS - static_cast<int>(page_no.size()), page_no, COLOR_WHITE, FLAG_SMALL);
}

void FakeCdu::render() {
  // Starts from blank white cells so nothing from the previous page remains.
  for (auto& row : grid_) row.fill(Cell{});
  const bool b777 = type_ == PmdgType::B777;
  const std::string deg(1, GLYPH_DEGREE);
  if (page_ == "IDENT") {
    title("IDENT", "1/2");
    line(1, " MODEL", "ENG RATING", COLOR_WHITE, FLAG_SMALL);
    line(2, b777 ? "777-300ER" : "737-800W", b777 ? "115B" : "26K", COLOR_WHITE);
    line(3, " NAV DATA", "ACTIVE", COLOR_WHITE, FLAG_SMALL);
    line(4, "KVX2401001", "JAN25FEB21/26", COLOR_GREEN);
    line(5, " DRAG/FF", "", COLOR_WHITE, FLAG_SMALL);
    line(6, "+0.0/-0.5", "", COLOR_WHITE);
    line(7, " OP PROGRAM", "", COLOR_WHITE, FLAG_SMALL);
    line(8, b777 ? "BP1803-KV7" : "U12.1-KV3", "", COLOR_WHITE);
    line(11, "------------------------", "", COLOR_WHITE, FLAG_SMALL);
    line(12, "<INDEX", "POS INIT>");
  } else if (page_ == "INIT/REF INDEX") {
    title("INIT/REF INDEX", "1/1");
    line(2, "<IDENT", "NAV DATA>");
    line(4, "<POS", "");
    line(6, "<PERF", "");
    line(8, "<THRUST LIM", "");
    line(10, "<TAKEOFF", "");
    line(12, "<APPROACH", fo_ ? "MAINT>" : "");
  } else if (page_ == "POS INIT") {
    title("POS INIT", "1/3");
    line(1, "", "LAST POS", COLOR_WHITE, FLAG_SMALL);
    line(2, "", "N47" + deg + "27.0 W122" + deg + "18.5");
    line(3, " REF AIRPORT", "", COLOR_WHITE, FLAG_SMALL);
    line(4, "----", "");
    line(5, " GATE", "", COLOR_WHITE, FLAG_SMALL);
    line(6, "-----", "");
    line(7, " UTC (GPS)", "GPS POS", COLOR_WHITE, FLAG_SMALL);
    line(8, "1432.5z", "N47" + deg + "27.0 W122" + deg + "18.5");
    line(9, "", "SET IRS POS", COLOR_WHITE, FLAG_SMALL);
    line(10, "", boxes(3) + deg + boxes(2) + "." + boxes(1) + " " + boxes(4) + deg + boxes(2) + "." + boxes(1),
         COLOR_AMBER);
    line(11, "------------------------", "", COLOR_WHITE, FLAG_SMALL);
    line(12, "<INDEX", "ROUTE>");
  } else if (page_ == "RTE") {
    // A pending change wins the title (MOD). Otherwise ACT needs an active origin, and without one
    // the title is plain RTE 1. The fields show the pending values during a change and the active
    // values otherwise.
    const bool active = !active_origin_.empty() && !mod_pending_;
    title(mod_pending_ ? "MOD RTE 1" : active ? "ACT RTE 1" : "RTE 1", "1/2");
    line(1, " ORIGIN", "DEST", COLOR_WHITE, FLAG_SMALL);
    const std::string o = mod_pending_ ? origin_ : active_origin_;
    const std::string d = mod_pending_ ? dest_ : active_dest_;
    // The left and right halves of this row are drawn separately because each gets its own colour:
    // amber boxes when empty, white text when set.
    line(2, o.empty() ? boxes(4) : o, "", o.empty() ? COLOR_AMBER : COLOR_WHITE);
    line(2, "", d.empty() ? boxes(4) : d, d.empty() ? COLOR_AMBER : COLOR_WHITE);
    line(3, " RUNWAY", "FLT NO", COLOR_WHITE, FLAG_SMALL);
    line(4, "-----", "----------");
    line(5, " REQUEST", "CO ROUTE", COLOR_WHITE, FLAG_SMALL);
    line(6, "<SEND", "----------");
    line(11, "------------------------", "", COLOR_WHITE, FLAG_SMALL);
    line(12, "<RTE 2", mod_pending_ ? "ERASE>" : "PERF INIT>");
  } else if (page_ == "LEGS") {
    // Without an active origin, LEGS shows the placeholder text; with one, it shows fixed legs
    // built from the active origin and destination.
    title(active_origin_.empty() ? "RTE 1 LEGS" : "ACT RTE 1 LEGS", "1/1");
    if (active_origin_.empty()) {
      line(6, "      THIS PAGE", "");
      line(7, "    INTENTIONALLY", "", COLOR_WHITE, FLAG_SMALL);
    } else {
      line(1, " 172" + deg, "", COLOR_WHITE, FLAG_SMALL);
      line(2, active_origin_, "160/ 2000", COLOR_MAGENTA);
      line(3, " 95" + deg + "   42 NM", "", COLOR_WHITE, FLAG_SMALL);
      line(4, active_dest_, "250/10000", COLOR_GREEN);
    }
    line(12, "<RTE 2 LEGS", "RTE DATA>");
  } else if (page_ == "MENU") {
    title("MENU");
    line(2, "<FMC", "SELECT>", COLOR_WHITE);
    // Drawn after the row's line so it overlays columns 6 to 10 in small green text.
    put(2, 6, "<ACT>", COLOR_GREEN, FLAG_SMALL);
    line(4, "<ACARS", "");
    line(6, "<SAT", "");
    line(10, "<CMC", "");
  } else if (page_ == "PROG") {
    title("PROG", "1/3");
    line(1, " FROM", "FUEL", COLOR_WHITE, FLAG_SMALL);
    line(2, active_origin_.empty() ? "" : active_origin_, "", COLOR_MAGENTA);
    line(3, " NEXT", "DTG", COLOR_WHITE, FLAG_SMALL);
    line(4, active_dest_.empty() ? "" : active_dest_, "", COLOR_WHITE);
    line(12, "<POS REPORT", "POS REF>");
  } else {
    title(page_, "1/1");
    line(12, "<INDEX", "");
  }

  // The bottom row shows a message first, then DELETE, then the scratchpad.
  std::string bottom = !message_.empty() ? message_ : delete_armed_ ? "DELETE" : scratch_;
  put(13, 0, bottom, COLOR_WHITE, 0);
}

// Cell (row r, column c) starts at byte (c * 14 + r) * 3, e.g. row 0 column 1 starts at byte 42;
// the vector is SCREEN_BYTES (1008) long.
std::vector<std::uint8_t> FakeCdu::screen_bytes() const {
  std::vector<std::uint8_t> out(SCREEN_BYTES, 0);
  for (int c = 0; c < COLUMNS; ++c) {
    for (int r = 0; r < ROWS; ++r) {
      const auto o = static_cast<std::size_t>((c * ROWS + r) * 3);
      const Cell& cell = grid_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      out[o] = cell.code;
      out[o + 1] = cell.color;
      out[o + 2] = cell.flags;
    }
  }
  return out;
}

// Returns the 24 bytes as stored, so glyph codes such as GLYPH_BOX appear as raw bytes.
std::string FakeCdu::row_text(int row) const {
  std::string out;
  for (const Cell& c : grid_[static_cast<std::size_t>(row)]) out.push_back(static_cast<char>(c.code));
  return out;
}

// ---------------------------------------------------------------------------

FakePmdgAircraft::FakePmdgAircraft(PmdgType type) : type_(type), capt_(type, false), fo_(type, true) {}

std::string FakePmdgAircraft::title() const {
  return type_ == PmdgType::B777 ? "PMDG 777-300ER House Livery" : "PMDG 737-800 House Livery";
}

std::string FakePmdgAircraft::path() const {
  return type_ == PmdgType::B777 ? "SimObjects\\Airplanes\\PMDG 777-300ER\\aircraft.cfg"
                                 : "SimObjects\\Airplanes\\PMDG 737-800\\aircraft.cfg";
}

std::vector<std::uint8_t> FakePmdgAircraft::light_area() const {
  // The aircraft's data area is far longer than the lights; the server reads up
  // to the last light byte. The other bytes stand for the rest of the cockpit.
  const bool b777 = type_ == PmdgType::B777;
  std::vector<std::uint8_t> area(b777 ? 684 : 796);
  // Every byte gets a fixed filler value below 0x80; the light positions are overwritten below.
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0x7F);
  // Each light has a block of bytes starting at first. A 777 block is 3 bytes with the captain at
  // offset 1 and the FO at 2; a 737 block is 2 bytes with the captain at 0 and the FO at 1.
  // Example: the 777's MSG (n = 3) block starts at 396 + 9 = 405, with the captain at 406 and the
  // FO at 407.
  const std::size_t first = b777 ? 396 : 543;
  const std::size_t block = b777 ? 3 : 2;
  const std::size_t capt = b777 ? 1 : 0;
  const std::vector<std::string> names = {"EXEC", b777 ? "DSPY" : "CALL", "FAIL", "MSG", "OFST"};
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::size_t at = first + n * block;
    // The whole block is zeroed first, so the 777's unused first byte reads 0 rather than filler.
    for (std::size_t e = 0; e < block; ++e) area[at + e] = 0;
    area[at + capt] = capt_.light(names[n]) ? 1 : 0;
    area[at + capt + 1] = fo_.light(names[n]) ? 1 : 0;
  }
  return area;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> FakePmdgAircraft::areas() const {
  const std::string p = type_ == PmdgType::B777 ? "PMDG_777X_" : "PMDG_NG3_";
  // CDU_0 carries the captain's screen and CDU_1 the FO's; each call builds fresh byte vectors.
  return {{p + "CDU_0", capt_.screen_bytes()}, {p + "CDU_1", fo_.screen_bytes()}, {p + "Data", light_area()}};
}

void FakePmdgAircraft::press(const std::string& key, bool fo) {
  // Repeated presses before a release still yield only one click.
  held_[{key, fo}] = true;
}

void FakePmdgAircraft::release(const std::string& key, bool fo) {
  auto it = held_.find({key, fo});
  if (it == held_.end() || !it->second) return;  // a release without its press is no click
  it->second = false;
  // The click is recorded before the CDU reacts, and for any key name, even one the CDU ignores.
  clicks_.emplace_back(fo ? "fo" : "capt", key);
  cdu(fo).click(key);
}

void FakePmdgAircraft::on_event(std::uint32_t number, std::uint32_t data) {
  const auto key = key_of_event(type_, number);
  if (!key) return;
  // Unknown numbers and any data other than the two click flags are ignored.
  if (data == CLICK_PRESS) press(key->first, key->second);
  if (data == CLICK_RELEASE) release(key->first, key->second);
}

void FakePmdgAircraft::on_rotor_brake(std::uint32_t code) {
  // The code above its last two digits selects the key, and its last two digits select the action:
  // 1 presses, 4 releases, anything else is ignored. 737 example: CLR is run index 68, so its
  // event is 70166 + 68 = 70234. Code 60201 therefore presses the captain's CLR and 60204 releases
  // it.
  const auto key = key_of_event(type_, code / 100 + ROTOR_BRAKE_BASE);
  // Only CLR is accepted through this route; any other key reached this way is dropped.
  if (!key || key->first != "CLR") return;
  if (code % 100 == 1) press(key->first, key->second);
  if (code % 100 == 4) release(key->first, key->second);
}

}  // namespace fakesim
