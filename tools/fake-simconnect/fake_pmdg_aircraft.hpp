#pragma once

// A stand-in for the PMDG 777 and 737 as SimConnect sees them: both CDUs with
// a few real-looking pages, their annunciator lights, the client data areas the
// aircraft publishes, and the reaction to key clicks. Plain C++ only, so it can
// also be built into a stand-in SimConnect.dll.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakesim {

enum class PmdgType { B777, B737 };

// The aircraft's display codes (the tablet gives them their meaning).
inline constexpr std::uint8_t COLOR_WHITE = 0;
inline constexpr std::uint8_t COLOR_CYAN = 1;
inline constexpr std::uint8_t COLOR_GREEN = 2;
inline constexpr std::uint8_t COLOR_MAGENTA = 3;
inline constexpr std::uint8_t COLOR_AMBER = 4;
inline constexpr std::uint8_t COLOR_RED = 5;
inline constexpr std::uint8_t FLAG_SMALL = 0x01;
inline constexpr std::uint8_t FLAG_REVERSE = 0x02;

// Glyph codes of the aircraft's character set used on the pages.
inline constexpr char GLYPH_BOX = '\xEA';     // entry box
inline constexpr char GLYPH_DEGREE = '\xA4';  // degree sign

inline constexpr int ROWS = 14;
inline constexpr int COLUMNS = 24;
inline constexpr std::size_t SCREEN_BYTES = ROWS * COLUMNS * 3;

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t color = COLOR_WHITE;
  std::uint8_t flags = 0;
};

// The PMDG event numbers of one CDU's keys: the captain's CDU, and the first
// officer's at a fixed distance.
struct Keyboard {
  std::uint32_t base;                          // the first line select key
  std::vector<std::string> keys;               // in event number order from base
  std::map<std::string, std::uint32_t> extra;  // keys outside the run
};
const Keyboard& keyboard(PmdgType type);
std::uint32_t fo_distance(PmdgType type);
// The key an event number stands for on this type, and whether it is on the FO CDU.
std::optional<std::pair<std::string, bool>> key_of_event(PmdgType type, std::uint32_t number);
std::optional<std::uint32_t> event_of_key(PmdgType type, const std::string& key, bool fo);

// One CDU: its pages, scratchpad and lights.
class FakeCdu {
 public:
  FakeCdu(PmdgType type, bool fo);

  // One completed click of key.
  void click(const std::string& key);

  std::string page() const { return page_; }
  std::string scratchpad() const { return scratch_; }
  // The display as the aircraft publishes it: column-major, 3 bytes per cell.
  std::vector<std::uint8_t> screen_bytes() const;
  // The text of one display row (one byte per cell, the aircraft's codes).
  std::string row_text(int row) const;

  // EXEC, MSG, FAIL, OFST and DSPY (777) or CALL (737).
  bool light(const std::string& name) const;
  void set_light(const std::string& name, bool on);

 private:
  void render();
  void put(int row, int col, const std::string& text, std::uint8_t color, std::uint8_t flags);
  void line(int row, const std::string& left, const std::string& right, std::uint8_t color = COLOR_WHITE,
            std::uint8_t flags = 0);
  void title(const std::string& text, const std::string& page_no = "");
  void message(const std::string& text);
  void line_select(const std::string& key);

  PmdgType type_;
  bool fo_;
  std::string page_ = "IDENT";
  std::string scratch_;
  std::string message_;
  bool delete_armed_ = false;
  std::string origin_, dest_, active_origin_, active_dest_;
  bool mod_pending_ = false;
  std::map<std::string, bool> manual_lights_;
  std::array<std::array<Cell, COLUMNS>, ROWS> grid_{};
};

class FakePmdgAircraft {
 public:
  explicit FakePmdgAircraft(PmdgType type);

  PmdgType type() const { return type_; }
  std::string type_tag() const { return type_ == PmdgType::B777 ? "777" : "737"; }
  std::string title() const;
  std::string path() const;

  // The names of the areas the aircraft publishes and their current bytes.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> areas() const;

  // A transmitted "#number" event with its data (a click flag).
  void on_event(std::uint32_t number, std::uint32_t data);
  // A transmitted ROTOR_BRAKE with its code (the CLR route).
  void on_rotor_brake(std::uint32_t code);

  FakeCdu& cdu(bool fo) { return fo ? fo_ : capt_; }
  const FakeCdu& cdu(bool fo) const { return fo ? fo_ : capt_; }

  // Completed clicks, in order: (side "capt"/"fo", key).
  const std::vector<std::pair<std::string, std::string>>& clicks() const { return clicks_; }

 private:
  void press(const std::string& key, bool fo);
  void release(const std::string& key, bool fo);
  std::vector<std::uint8_t> light_area() const;

  PmdgType type_;
  FakeCdu capt_;
  FakeCdu fo_;
  std::map<std::pair<std::string, bool>, bool> held_;
  std::vector<std::pair<std::string, std::string>> clicks_;
};

}  // namespace fakesim
