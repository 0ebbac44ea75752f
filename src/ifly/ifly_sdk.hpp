#pragma once

// The iFly SDK transport: a read-only reader of the plug-in's shared block and
// the key sender that talks to the plug-in's window. It writes no log lines and
// touches no shared state; the polling loop and the key entry point do both.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ifly/ifly_ports.hpp"

namespace kvx {

class Clock;

inline constexpr std::string_view IFLY_SHM_NAME = "iFly737MAX_SDK_FileMappingObject";
inline constexpr std::size_t SHM_TOTAL_SIZE = 3240;
inline constexpr std::string_view IFLY_MSG_NAME = "iFly737MAX_MSG_GAU";
inline constexpr std::string_view IFLY_WINDOW_2020 = "iFly Plugin";
inline constexpr std::string_view IFLY_WINDOW_2024 = "iFly Plugin - MSFS2024";
inline constexpr std::int32_t IFLY_STATE_RUNNING = 1;

inline constexpr int IFLY_CDU_ROWS = 14;
inline constexpr int IFLY_CDU_COLS = 24;
inline constexpr std::size_t CDU_PER_SCREEN_BYTES = 336;
inline constexpr std::size_t CAPTAIN = 0;

inline constexpr std::size_t SHM_OFF_STATE = 0;
inline constexpr std::size_t SHM_OFF_LSK_CHAR = 1068;
inline constexpr std::size_t SHM_OFF_LSK_SMALL = 1740;
inline constexpr std::size_t SHM_OFF_LSK_COLOR = 2412;
inline constexpr std::size_t SHM_OFF_CDU_FAIL = 3084;
inline constexpr std::size_t SHM_OFF_CDU_MSG = 3086;
inline constexpr std::size_t SHM_OFF_CDU_EXEC = 3088;
inline constexpr std::size_t SHM_OFF_CDU_CALL = 3090;
inline constexpr std::size_t SHM_OFF_CDU_OFST = 3092;
inline constexpr std::size_t SHM_OFF_CDU_BRT = 3094;
// The five light pairs and the brightness pair, read in one copy.
inline constexpr std::size_t SHM_LED_BLOCK_BYTES = 12;

inline constexpr double CLR_PRESS_VALUE2 = 0.0;
inline constexpr double CLR_RELEASE_VALUE2 = 1.0;
inline constexpr int CLR_PRESS_HOLD_MS = 20;
inline constexpr std::int32_t IFLY_CMD_CLR = 1196;

inline constexpr std::uint32_t WM_COPYDATA_MSG = 74;
inline constexpr std::uint32_t FILE_MAP_READ_ACCESS = 4;

// One CDU array of the captain: 14 rows of 24 bytes, row-major.
using IflyCduBytes = std::array<std::uint8_t, CDU_PER_SCREEN_BYTES>;

// The captain's screen as read: characters, small-font flags, colours. Each is
// absent when its read gave nothing.
struct IflyCduRead {
  std::optional<IflyCduBytes> chars;
  std::optional<IflyCduBytes> smalls;
  std::optional<IflyCduBytes> cols;
};

// The captain's lights, in the order FAIL, MSG, EXEC, CALL, OFST.
using IflyLeds = std::array<std::pair<const char*, bool>, 5>;

// Reader of the shared block, owned by the polling thread alone. Open exactly
// while it holds a view; a read that fails closes it.
class IflyShm {
 public:
  explicit IflyShm(IflyBlockPort& port) : port_(port) {}

  bool is_open() const { return view_ != nullptr; }
  bool open();
  void close();

  // A copy of size bytes at offset, or absent when closed or the copy failed
  // (which closes the reader).
  std::optional<std::string> _read_bytes(std::size_t offset, std::size_t size);
  // The same into a caller's buffer, without allocating.
  bool read_into(std::size_t offset, std::span<std::uint8_t> out);

  std::optional<std::int32_t> read_state();
  IflyCduRead read_cdu_screen_captain();
  std::optional<IflyLeds> read_cdu_leds_captain();

 private:
  IflyBlockPort& port_;
  // Holds the mapping handle and the view address together (h_map and p_buf).
  std::unique_ptr<IflyBlockView> view_;
};

// The SDK's key command record, 8-byte packing.
#pragma pack(push, 8)
struct IFLYMessage {
  std::int32_t Command = 0;
  double Value1 = 0.0;
  double Value2 = 0.0;
  double Value3 = 0.0;
};
#pragma pack(pop)
static_assert(sizeof(IFLYMessage) == 32, "IFLYMessage must be 32 bytes");
static_assert(offsetof(IFLYMessage, Value1) == 8 && offsetof(IFLYMessage, Value3) == 24);

// The block handed over with WM_COPYDATA: the record and two zero bytes, the
// length the plug-in expects.
inline constexpr std::size_t IFLY_DATA_BLOCK_BYTES = sizeof(IFLYMessage) + 2;
using IflyDataBlock = std::array<std::uint8_t, IFLY_DATA_BLOCK_BYTES>;
IflyDataBlock make_ifly_data_block(std::int32_t command, double value1, double value2, double value3);

// Throws std::runtime_error when the record has another size than 32 bytes.
void check_ifly_message_size(std::size_t size);

// The tablet's key names and the iFly command numbers (69 keys).
const std::array<std::pair<std::string_view, std::int32_t>, 69>& ifly737max_key_map();
// The command of a tablet key, or absent for a name without one.
std::optional<std::int32_t> ifly_command_for(std::string_view label);

// Sends key commands to the plug-in's window. Keeps no state between calls; may
// run on several key worker threads at once. Every send blocks until the
// plug-in has handled it, so it never runs on the GUI thread or the server loop.
class IflyKeySender {
 public:
  // Checks the record size: refuses to initialise on a mismatch.
  IflyKeySender(IflyWindowPort& port, Clock& clock);

  IflyWindowHandle find_ifly_window();
  std::uint32_t register_ifly_msg();
  bool send_key(std::int32_t command_id, double value1 = 1.0, double value2 = 0.0, double value3 = 0.0);
  bool send_clr_press_release();
  bool send_key_by_label(std::string_view label);

 private:
  IflyWindowPort& port_;
  Clock& clock_;
};

}  // namespace kvx
