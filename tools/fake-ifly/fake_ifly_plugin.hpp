#pragma once

// A stand-in for the iFly 737 MAX plug-in: the shared block it publishes and the
// key window it owns. Plain C++ with no dependency on the server, so the same core
// can back an in-process test double or a separate Windows process that creates
// the real file mapping and window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake_ifly {

// The block as the plug-in lays it out (little-endian), as far as a reader needs it.
inline constexpr std::size_t BLOCK_SIZE = 3240;
inline constexpr std::size_t OFF_STATE = 0;
inline constexpr std::size_t OFF_LSK_CHAR = 1068;
inline constexpr std::size_t OFF_LSK_SMALL = 1740;
inline constexpr std::size_t OFF_LSK_COLOR = 2412;
inline constexpr std::size_t OFF_CDU_LIGHTS = 3084;  // FAIL, MSG, EXEC, CALL, OFST, BRT pairs
inline constexpr int ROWS = 14;
inline constexpr int COLS = 24;
inline constexpr std::size_t CDU_BYTES = ROWS * COLS;

inline constexpr const char* BLOCK_NAME = "iFly737MAX_SDK_FileMappingObject";
inline constexpr const char* MESSAGE_NAME = "iFly737MAX_MSG_GAU";
inline constexpr const char* WINDOW_2020 = "iFly Plugin";
inline constexpr const char* WINDOW_2024 = "iFly Plugin - MSFS2024";

enum class Light { FAIL = 0, MSG = 1, EXEC = 2, CALL = 3, OFST = 4, BRT = 5 };

// Colour bytes of the plug-in's screen.
inline constexpr std::uint8_t COLOUR_WHITE = 0;
inline constexpr std::uint8_t COLOUR_CYAN = 1;
inline constexpr std::uint8_t COLOUR_GREEN = 2;
inline constexpr std::uint8_t COLOUR_MAGENTA = 3;
inline constexpr std::uint8_t COLOUR_BOX = 5;  // an entry box glyph
inline constexpr std::uint8_t COLOUR_LEFT_ARROW = 9;
inline constexpr std::uint8_t COLOUR_RIGHT_ARROW = 10;

// One WM_COPYDATA message as the key window received it.
struct KeyMessage {
  std::string window_title;
  std::uint64_t dw_data = 0;
  std::uint32_t size = 0;  // cbData
  std::int32_t command = 0;
  double value1 = 0, value2 = 0, value3 = 0;
  bool padding_zero = false;  // the alignment gap and the bytes after the record
};

// Thread contract: every member may be called from any thread; one lock (mu_)
// guards the block, the windows and the recorder.
class FakeIflyPlugin {
 public:
  FakeIflyPlugin();

  // ---- the shared block ----
  // Whether the block exists. Removing it also makes reads through views opened
  // earlier fail, as when the plug-in unloads.
  void set_block_present(bool present);
  bool block_present() const;
  void set_state(std::int32_t state);
  void set_cell(int cdu, int row, int col, std::uint8_t ch, std::uint8_t colour, bool small = false);
  void write_text(int cdu, int row, int col, std::string_view text, std::uint8_t colour, bool small = false);
  void clear_screen(int cdu);
  // value: 0 off, 1 dim, 2 bright.
  void set_light(int cdu, Light light, std::uint8_t value);
  void set_raw(std::size_t offset, const std::vector<std::uint8_t>& bytes);
  // Reads whose range reaches offset fail from now on (nullopt: none fail).
  void fail_reads_from(std::optional<std::size_t> offset);
  // Copies size bytes at offset as a mapped view sees them; false when the
  // block is gone, the range is outside it or reaches the failing region.
  bool read(std::size_t offset, void* out, std::size_t size) const;

  // A captain's IDENT page with an entry box, arrows and a lit EXEC light.
  void show_ident_page();

  // ---- the key window ----
  // Creates the key window with this title (none exist at first); its handle.
  std::uintptr_t add_window(const std::string& title);
  void remove_window(const std::string& title);
  std::uintptr_t find_window(std::string_view title) const;
  // The same number for the same name, as the system's message registry gives.
  std::uint32_t register_message(std::string_view name);
  // Handles one WM_COPYDATA; false when no window has this handle. Messages with
  // another dwData than the registered key message are recorded but ignored.
  bool handle_copydata(std::uintptr_t window, std::uint64_t dw_data, const std::uint8_t* data, std::uint32_t size);
  std::vector<KeyMessage> keys() const;
  void clear_keys();

  // Typed keys change the captain's scratchpad line and EXEC turns its light off,
  // so a tablet sees its keys take effect.
  void set_interactive(bool on);
  std::string scratchpad() const;

 private:
  void put_text_locked(int cdu, int row, int col, std::string_view text, std::uint8_t colour, bool small);
  void react_locked(std::int32_t command, double value2);
  void draw_scratchpad_locked();

  mutable std::mutex mu_;
  std::array<std::uint8_t, BLOCK_SIZE> block_{};
  bool present_ = true;
  std::optional<std::size_t> fail_from_;
  std::map<std::string, std::uintptr_t> windows_;
  std::uintptr_t next_window_ = 0x1000;
  std::map<std::string, std::uint32_t, std::less<>> messages_;
  std::vector<KeyMessage> keys_;
  bool interactive_ = false;
  std::string scratchpad_;
};

}  // namespace fake_ifly
