/*
 * Keeps the plug-in's shared block as a byte array behind mu_, with per-CDU planes of character,
 * colour and small-font cells, a light table and a state word; read copies a range out of it, and
 * can be made to fail. Windows are tracked as title-to-handle pairs and message names as
 * name-to-number pairs, both invented locally. handle_copydata decodes a 32-byte key record,
 * stores it, and when the number is the one registered for MESSAGE_NAME and interactive mode is
 * on, react_locked edits the scratchpad and redraws its row. Members ending in _locked expect mu_
 * to be held already.
 */
#include "fake_ifly_plugin.hpp"

#include <cstring>

namespace fake_ifly {

namespace {

// An int32 command at byte 0, four padding bytes, then three doubles at 8, 16 and 24.
constexpr std::size_t RECORD_SIZE = 32;
constexpr int SCRATCHPAD_ROW = 13;

// The plug-in's key command numbers this stand-in reacts to.
constexpr std::int32_t CMD_EXEC = 1166;
// Letters run in order from CMD_A to CMD_Z and digits from CMD_0 to CMD_9, so a command maps by
// subtraction: 1169 gives 'C'.
constexpr std::int32_t CMD_A = 1167;
constexpr std::int32_t CMD_Z = 1192;
constexpr std::int32_t CMD_SP = 1193;
constexpr std::int32_t CMD_DEL = 1194;
constexpr std::int32_t CMD_SLASH = 1195;
constexpr std::int32_t CMD_CLR = 1196;
constexpr std::int32_t CMD_0 = 1197;
constexpr std::int32_t CMD_9 = 1206;
constexpr std::int32_t CMD_DOT = 1207;
constexpr std::int32_t CMD_PLUS_MINUS = 1208;

// Each plane holds CDU_BYTES per CDU, laid out row by row; cdu 1, row 2, col 3 is CDU_BYTES + 2 *
// COLS + 3.
std::size_t cell_index(int cdu, int row, int col) {
  return static_cast<std::size_t>(cdu) * CDU_BYTES + static_cast<std::size_t>(row * COLS + col);
}

bool in_screen(int cdu, int row, int col) {
  return cdu >= 0 && cdu < 2 && row >= 0 && row < ROWS && col >= 0 && col < COLS;
}

// memcpy avoids an unaligned double load from the byte buffer.
double read_double(const std::uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

}  // namespace

FakeIflyPlugin::FakeIflyPlugin() = default;

// While false, every read fails whatever its range.
void FakeIflyPlugin::set_block_present(bool present) {
  std::lock_guard lock(mu_);
  present_ = present;
}

bool FakeIflyPlugin::block_present() const {
  std::lock_guard lock(mu_);
  return present_;
}

// Stored little-endian; 258 is written as 02 01 00 00, and a negative state keeps its
// two's-complement bits.
void FakeIflyPlugin::set_state(std::int32_t state) {
  std::lock_guard lock(mu_);
  const auto u = static_cast<std::uint32_t>(state);
  for (int i = 0; i < 4; ++i) block_[OFF_STATE + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

void FakeIflyPlugin::set_cell(int cdu, int row, int col, std::uint8_t ch, std::uint8_t colour, bool small) {
  std::lock_guard lock(mu_);
  // A cell off the screen is ignored without error.
  if (!in_screen(cdu, row, col)) return;
  const std::size_t i = cell_index(cdu, row, col);
  block_[OFF_LSK_CHAR + i] = ch;
  block_[OFF_LSK_COLOR + i] = colour;
  block_[OFF_LSK_SMALL + i] = small ? 1 : 0;
}

void FakeIflyPlugin::write_text(int cdu, int row, int col, std::string_view text, std::uint8_t colour, bool small) {
  std::lock_guard lock(mu_);
  put_text_locked(cdu, row, col, text, colour, small);
}

// Text is clipped at the end of the row, and spaces are stored as 0; writing "ABC" at COLS - 2
// fills only two cells.
void FakeIflyPlugin::put_text_locked(int cdu, int row, int col, std::string_view text, std::uint8_t colour,
                                     bool small) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int c = col + static_cast<int>(k);
    if (!in_screen(cdu, row, c)) break;
    const std::size_t i = cell_index(cdu, row, c);
    block_[OFF_LSK_CHAR + i] = static_cast<std::uint8_t>(text[k] == ' ' ? 0 : text[k]);
    block_[OFF_LSK_COLOR + i] = colour;
    block_[OFF_LSK_SMALL + i] = small ? 1 : 0;
  }
}

void FakeIflyPlugin::clear_screen(int cdu) {
  std::lock_guard lock(mu_);
  if (cdu < 0 || cdu > 1) return;
  const std::size_t base = static_cast<std::size_t>(cdu) * CDU_BYTES;
  for (std::size_t off : {OFF_LSK_CHAR, OFF_LSK_SMALL, OFF_LSK_COLOR}) {
    std::memset(block_.data() + off + base, 0, CDU_BYTES);
  }
}

// Two bytes per light, one per CDU, so CDU 1's byte for a light sits right after CDU 0's.
void FakeIflyPlugin::set_light(int cdu, Light light, std::uint8_t value) {
  std::lock_guard lock(mu_);
  if (cdu < 0 || cdu > 1) return;
  block_[OFF_CDU_LIGHTS + 2 * static_cast<std::size_t>(light) + static_cast<std::size_t>(cdu)] = value;
}

void FakeIflyPlugin::set_raw(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mu_);
  // Written so offset + size cannot overflow; a range out of bounds writes nothing at all.
  if (offset > BLOCK_SIZE || bytes.size() > BLOCK_SIZE - offset) return;
  std::memcpy(block_.data() + offset, bytes.data(), bytes.size());
}

// Any later read whose range ends past this offset fails; nullopt turns that off.
void FakeIflyPlugin::fail_reads_from(std::optional<std::size_t> offset) {
  std::lock_guard lock(mu_);
  fail_from_ = offset;
}

bool FakeIflyPlugin::read(std::size_t offset, void* out, std::size_t size) const {
  std::lock_guard lock(mu_);
  if (!present_) return false;
  if (offset > BLOCK_SIZE || size > BLOCK_SIZE - offset) return false;
  // With fail_from_ at 100, read(90, 10) succeeds and read(90, 11) fails.
  if (fail_from_ && offset + size > *fail_from_) return false;
  std::memcpy(out, block_.data() + offset, size);
  return true;
}

void FakeIflyPlugin::show_ident_page() {
  std::lock_guard lock(mu_);
  // Only CDU 0's planes are cleared, since its planes start at each plane's base.
  for (std::size_t off : {OFF_LSK_CHAR, OFF_LSK_SMALL, OFF_LSK_COLOR}) std::memset(block_.data() + off, 0, CDU_BYTES);
  put_text_locked(0, 0, 10, "IDENT", COLOUR_WHITE, false);
  put_text_locked(0, 0, 21, "1/2", COLOUR_WHITE, true);
  put_text_locked(0, 1, 1, "MODEL", COLOUR_WHITE, true);
  put_text_locked(0, 1, 14, "ENG RATING", COLOUR_WHITE, true);
  put_text_locked(0, 2, 0, "737-8", COLOUR_GREEN, false);
  put_text_locked(0, 2, 20, "27K", COLOUR_GREEN, false);
  put_text_locked(0, 3, 1, "NAV DATA", COLOUR_WHITE, true);
  put_text_locked(0, 3, 18, "ACTIVE", COLOUR_WHITE, true);
  put_text_locked(0, 4, 0, "KVX2601001", COLOUR_CYAN, false);
  put_text_locked(0, 4, 13, "JAN01FEB01", COLOUR_MAGENTA, false);
  put_text_locked(0, 7, 1, "OP PROGRAM", COLOUR_WHITE, true);
  put_text_locked(0, 8, 0, "FAKE-IFLY", COLOUR_GREEN, false);
  put_text_locked(0, 9, 1, "DRAG/FF", COLOUR_WHITE, true);
  // An entry box to be filled, drawn by colour byte alone.
  for (int c = 0; c < 5; ++c) block_[OFF_LSK_COLOR + cell_index(0, 10, c)] = COLOUR_BOX;
  put_text_locked(0, 11, 0, "------------------------", COLOUR_WHITE, false);
  block_[OFF_LSK_COLOR + cell_index(0, 12, 0)] = COLOUR_LEFT_ARROW;
  put_text_locked(0, 12, 1, "INDEX", COLOUR_WHITE, false);
  put_text_locked(0, 12, 15, "POS INIT", COLOUR_WHITE, false);
  block_[OFF_LSK_COLOR + cell_index(0, 12, 23)] = COLOUR_RIGHT_ARROW;
  // Only CDU 0's EXEC byte is set; the final redraw keeps whatever is already typed in the
  // scratchpad.
  block_[OFF_CDU_LIGHTS + 2 * static_cast<std::size_t>(Light::EXEC)] = 2;
  draw_scratchpad_locked();
}

// A repeated title returns its existing handle; new ones step by 0x10 and are not reused after
// removal.
std::uintptr_t FakeIflyPlugin::add_window(const std::string& title) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(title);
  if (it != windows_.end()) return it->second;
  const std::uintptr_t h = next_window_;
  next_window_ += 0x10;
  windows_[title] = h;
  return h;
}

void FakeIflyPlugin::remove_window(const std::string& title) {
  std::lock_guard lock(mu_);
  windows_.erase(title);
}

std::uintptr_t FakeIflyPlugin::find_window(std::string_view title) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(std::string(title));
  // Returns 0 for an unknown title, which handle_copydata then rejects.
  return it == windows_.end() ? 0 : it->second;
}

std::uint32_t FakeIflyPlugin::register_message(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = messages_.find(name);
  if (it != messages_.end()) return it->second;
  // The first name gets 0xC100, the next 0xC101, and a repeated name keeps its number.
  const auto number = static_cast<std::uint32_t>(0xC100 + messages_.size());
  messages_.emplace(std::string(name), number);
  return number;
}

bool FakeIflyPlugin::handle_copydata(std::uintptr_t window, std::uint64_t dw_data, const std::uint8_t* data,
                                     std::uint32_t size) {
  std::lock_guard lock(mu_);
  std::string title;
  for (const auto& [t, h] : windows_) {
    if (h == window) title = t;
  }
  // A handle with no window behind it returns false and records nothing.
  if (title.empty()) return false;

  KeyMessage m;
  m.window_title = title;
  m.dw_data = dw_data;
  m.size = size;
  // A null or short payload is still recorded, with only title, number and size filled in.
  if (data && size >= RECORD_SIZE) {
    std::memcpy(&m.command, data, sizeof m.command);
    m.value1 = read_double(data + 8);
    m.value2 = read_double(data + 16);
    m.value3 = read_double(data + 24);
    // Padding is zero only if bytes 4 to 7 and every byte past the record are zero.
    m.padding_zero = data[4] == 0 && data[5] == 0 && data[6] == 0 && data[7] == 0;
    for (std::uint32_t i = RECORD_SIZE; i < size; ++i) m.padding_zero = m.padding_zero && data[i] == 0;
  }
  keys_.push_back(m);

  auto reg = messages_.find(std::string_view(MESSAGE_NAME));
  // Only the registered number with a full record can change the screen; other messages are just
  // recorded.
  const bool ours = reg != messages_.end() && reg->second == dw_data && size >= RECORD_SIZE;
  if (ours && interactive_) react_locked(m.command, m.value2);
  return true;
}

std::vector<KeyMessage> FakeIflyPlugin::keys() const {
  std::lock_guard lock(mu_);
  return keys_;
}

void FakeIflyPlugin::clear_keys() {
  std::lock_guard lock(mu_);
  keys_.clear();
}

void FakeIflyPlugin::set_interactive(bool on) {
  std::lock_guard lock(mu_);
  interactive_ = on;
}

std::string FakeIflyPlugin::scratchpad() const {
  std::lock_guard lock(mu_);
  return scratchpad_;
}

void FakeIflyPlugin::react_locked(std::int32_t command, double value2) {
  char typed = 0;
  if (command >= CMD_A && command <= CMD_Z) typed = static_cast<char>('A' + (command - CMD_A));
  if (command >= CMD_0 && command <= CMD_9) typed = static_cast<char>('0' + (command - CMD_0));
  if (command == CMD_SP) typed = ' ';
  if (command == CMD_SLASH) typed = '/';
  if (command == CMD_DOT) typed = '.';
  if (command == CMD_PLUS_MINUS) typed = '-';
  if (typed) {
    // The "DELETE" placeholder is replaced by the first typed character, and input stops at COLS
    // characters.
    if (scratchpad_ == "DELETE") scratchpad_.clear();
    if (scratchpad_.size() < static_cast<std::size_t>(COLS)) scratchpad_ += typed;
  } else if (command == CMD_CLR) {
    // The release completes the press: one character goes.
    if (value2 == 1.0 && !scratchpad_.empty()) scratchpad_.pop_back();
  } else if (command == CMD_DEL) {
    // DEL on an empty scratchpad shows "DELETE"; on typed text it leaves the text as it is.
    scratchpad_ = scratchpad_.empty() ? "DELETE" : scratchpad_;
  } else if (command == CMD_EXEC) {
    // Pressing EXEC turns off CDU 0's EXEC light.
    block_[OFF_CDU_LIGHTS + 2 * static_cast<std::size_t>(Light::EXEC)] = 0;
  } else {
    // Unlisted commands leave the screen untouched.
    return;
  }
  draw_scratchpad_locked();
}

void FakeIflyPlugin::draw_scratchpad_locked() {
  // The whole row is rewritten, so cells past the text and typed spaces become 0, white and full
  // size.
  for (int c = 0; c < COLS; ++c) {
    const std::size_t i = cell_index(0, SCRATCHPAD_ROW, c);
    const bool has = static_cast<std::size_t>(c) < scratchpad_.size();
    block_[OFF_LSK_CHAR + i] = has && scratchpad_[static_cast<std::size_t>(c)] != ' '
                                   ? static_cast<std::uint8_t>(scratchpad_[static_cast<std::size_t>(c)])
                                   : 0;
    block_[OFF_LSK_COLOR + i] = COLOUR_WHITE;
    block_[OFF_LSK_SMALL + i] = 0;
  }
}

}  // namespace fake_ifly
