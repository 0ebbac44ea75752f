/*
 * IflyShm reads the plug-in's shared block through a block port. open maps it once, and any failed
 * read closes the view, so callers learn the block went away through is_open and can reopen later.
 * Reads decode the state word, the captain's three CDU arrays and the LED pairs. The key half
 * builds the 32-byte command record and looks labels up in a compile-time table. IflyKeySender
 * finds the window and registers the message afresh on every send, then delivers the record
 * through the window port.
 */
#include "ifly/ifly_sdk.hpp"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "app/clock.hpp"

namespace kvx {

// ---- Reader -----------------------------------------------------------------

bool IflyShm::open() {
  // Already open: the existing view is kept and no new mapping is made.
  if (view_) return true;
  view_ = port_.open(IFLY_SHM_NAME, SHM_TOTAL_SIZE);
  return view_ != nullptr;
}

void IflyShm::close() {
  view_.reset();
}

bool IflyShm::read_into(std::size_t offset, std::span<std::uint8_t> out) {
  if (!view_) return false;
  if (!view_->read(offset, out)) {
    // The plug-in's block went away under us: forget the view until reopened.
    close();
    return false;
  }
  return true;
}

std::optional<std::string> IflyShm::_read_bytes(std::size_t offset, std::size_t size) {
  std::string out(size, '\0');
  if (!read_into(offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()})) return std::nullopt;
  return out;
}

std::optional<std::int32_t> IflyShm::read_state() {
  std::array<std::uint8_t, 4> b{};
  if (!read_into(SHM_OFF_STATE, b)) return std::nullopt;
  // Assembled little-endian, independent of host byte order. For example, bytes 01 00 00 00 give
  // 1.
  const std::uint32_t v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(v);
}

IflyCduRead IflyShm::read_cdu_screen_captain() {
  IflyCduRead r;
  // Each array is read on its own; a failure leaves that optional empty. Because the failure also
  // closes the view, every later read in the same call fails too.
  auto one = [this](std::size_t base, std::optional<IflyCduBytes>& dst) {
    IflyCduBytes b;
    // The captain's copy of each array lies CAPTAIN blocks of CDU_PER_SCREEN_BYTES past its base
    // offset.
    if (read_into(base + CAPTAIN * CDU_PER_SCREEN_BYTES, b)) dst = b;
  };
  one(SHM_OFF_LSK_CHAR, r.chars);
  one(SHM_OFF_LSK_SMALL, r.smalls);
  one(SHM_OFF_LSK_COLOR, r.cols);
  return r;
}

std::optional<IflyLeds> IflyShm::read_cdu_leds_captain() {
  std::array<std::uint8_t, SHM_LED_BLOCK_BYTES> b{};
  // Light k sits at byte 2k + CAPTAIN. For example, MSG is byte 2 + CAPTAIN.
  if (!read_into(SHM_OFF_CDU_FAIL, b)) return std::nullopt;
  // One byte per CDU in each pair; 1 (dim) and 2 (bright) both mean lit.
  return IflyLeds{{{"FAIL", b[0 + CAPTAIN] != 0},
                   {"MSG", b[2 + CAPTAIN] != 0},
                   {"EXEC", b[4 + CAPTAIN] != 0},
                   {"CALL", b[6 + CAPTAIN] != 0},
                   {"OFST", b[8 + CAPTAIN] != 0}}};
}

// ---- Key record and table ---------------------------------------------------------

IflyDataBlock make_ifly_data_block(std::int32_t command, double value1, double value2, double value3) {
  IFLYMessage msg;
  msg.Command = command;
  msg.Value1 = value1;
  msg.Value2 = value2;
  msg.Value3 = value3;
  IflyDataBlock block{};  // the alignment gap and the two trailing bytes stay zero
  std::memcpy(block.data(), &msg.Command, sizeof msg.Command);
  // offsetof places each double where IFLYMessage's own packing puts it. The command goes at
  // offset 0.
  std::memcpy(block.data() + offsetof(IFLYMessage, Value1), &msg.Value1, sizeof(double));
  std::memcpy(block.data() + offsetof(IFLYMessage, Value2), &msg.Value2, sizeof(double));
  std::memcpy(block.data() + offsetof(IFLYMessage, Value3), &msg.Value3, sizeof(double));
  return block;
}

void check_ifly_message_size(std::size_t size) {
  // The constructor of IflyKeySender calls this, so a record layout of any other size fails at
  // construction rather than at the first send.
  if (size != 32) {
    throw std::runtime_error(
        fmt::format("IFLYMessage size mismatch \u2014 expected 32, got {}. Check #pragma pack(8) alignment.", size));
  }
}

namespace {

using KeyEntry = std::pair<std::string_view, std::int32_t>;
using KeyTable = std::array<KeyEntry, 69>;

constexpr KeyTable build_key_map() {
  KeyTable t{};
  std::size_t n = 0;
  constexpr std::string_view lsk_l[] = {"LSK1L", "LSK2L", "LSK3L", "LSK4L", "LSK5L", "LSK6L"};
  constexpr std::string_view lsk_r[] = {"LSK1R", "LSK2R", "LSK3R", "LSK4R", "LSK5R", "LSK6R"};
  // LSK1L..LSK6L map to 1209..1214, and LSK1R..LSK6R to 1215..1220.
  for (int i = 0; i < 6; ++i) t[n++] = {lsk_l[i], 1209 + i};
  for (int i = 0; i < 6; ++i) t[n++] = {lsk_r[i], 1215 + i};
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // A is 1167 and Z is 1192; the views point into the static literal, so they stay valid.
  for (int i = 0; i < 26; ++i) t[n++] = {letters.substr(static_cast<std::size_t>(i), 1), 1167 + i};
  constexpr std::string_view digits = "0123456789";
  // Digits 0..9 map to 1197..1206.
  for (int i = 0; i < 10; ++i) t[n++] = {digits.substr(static_cast<std::size_t>(i), 1), 1197 + i};
  // The 21 single keys bring the count to 6+6+26+10+21 = 69, the table size.
  constexpr KeyEntry singles[] = {
      {"INIT REF", 1152}, {"RTE", 1153},       {"DEP ARR", 1154},   {"ATC", 1155},  {"VNAV", 1156}, {"FIX", 1157},
      {"LEGS", 1158},     {"HOLD", 1159},      {"FMC COMM", 1160},  {"PROG", 1161}, {"EXEC", 1166}, {"MENU", 1162},
      {"N1 LIMIT", 1163}, {"PREV PAGE", 1164}, {"NEXT PAGE", 1165}, {"SP", 1193},   {"DEL", 1194},  {"/", 1195},
      {"CLR", 1196},      {".", 1207},         {"+/-", 1208},
  };
  for (const auto& e : singles) t[n++] = e;
  return t;
}

constexpr KeyTable IFLY737MAX_KEY_MAP = build_key_map();
// A write past slot 68 would fail constant evaluation. A slot left unfilled would leave "+/-"
// short of the last slot and fail this assert.
static_assert(IFLY737MAX_KEY_MAP.back().first == "+/-", "every slot of the key table is filled");

}  // namespace

const KeyTable& ifly737max_key_map() {
  return IFLY737MAX_KEY_MAP;
}

// Linear search over the 69 entries; labels must match exactly, case included.
std::optional<std::int32_t> ifly_command_for(std::string_view label) {
  for (const auto& [name, command] : IFLY737MAX_KEY_MAP) {
    if (name == label) return command;
  }
  return std::nullopt;
}

// ---- Key sender -----------------------------------------------------------

IflyKeySender::IflyKeySender(IflyWindowPort& port, Clock& clock) : port_(port), clock_(clock) {
  check_ifly_message_size(sizeof(IFLYMessage));
}

IflyWindowHandle IflyKeySender::find_ifly_window() {
  // Looked up afresh every time: the plug-in recreates its window when MSFS reloads.
  if (auto w = port_.find_window(IFLY_WINDOW_2020)) return w;
  // The 2020 window title is tried first; 0 from both lookups means no window.
  return port_.find_window(IFLY_WINDOW_2024);
}

std::uint32_t IflyKeySender::register_ifly_msg() {
  return port_.register_message(IFLY_MSG_NAME);
}

bool IflyKeySender::send_key(std::int32_t command_id, double value1, double value2, double value3) {
  const IflyWindowHandle window = find_ifly_window();
  if (!window) return false;
  const std::uint32_t msg = register_ifly_msg();
  // register_message returns 0 on failure, and nothing is sent then.
  if (msg == 0) return false;
  const IflyDataBlock block = make_ifly_data_block(command_id, value1, value2, value3);
  return port_.send_copydata(window, msg, block);
}

bool IflyKeySender::send_clr_press_release() {
  // A press without its release is CLR held, which wipes the whole scratchpad.
  if (!send_key(IFLY_CMD_CLR, 1.0, CLR_PRESS_VALUE2)) return false;
  // The release is sent only if the press was delivered; the hold is CLR_PRESS_HOLD_MS converted
  // to seconds.
  clock_.sleep_for(CLR_PRESS_HOLD_MS / 1000.0);
  return send_key(IFLY_CMD_CLR, 1.0, CLR_RELEASE_VALUE2);
}

bool IflyKeySender::send_key_by_label(std::string_view label) {
  if (label == "CLR") return send_clr_press_release();
  const auto command = ifly_command_for(label);
  if (!command) return false;
  // Every other key is a single message with value1 1.0 and value2 0.0. An unknown label sends
  // nothing and gives false.
  return send_key(*command, 1.0, 0.0);
}

}  // namespace kvx
