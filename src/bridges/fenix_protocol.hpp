#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/fenix_adapter.hpp"

namespace kvx {

// The EFB's GraphQL WebSocket speaks the subscriptions-transport-ws message set.
inline constexpr const char* FENIX_WS_PATH = "/graphql";
inline constexpr const char* WS_SUBPROTOCOL = "graphql-ws";
inline constexpr const char* APOLLO_INIT_MSG = R"({"type":"connection_init","payload":{}})";
inline constexpr const char* FENIX_DISPLAY_DATAREF = "aircraft.mcdu1.display";
inline constexpr const char* FENIX_INDICATOR_PREFIX = "system.indicators.I_CDU1_";
inline constexpr const char* FENIX_KEY_DATAREF_PREFIX = "system.switches.S_CDU1_KEY_";
inline constexpr int FENIX_FIRST_KEY_OP = 100;

inline constexpr std::array<const char*, 8> FENIX_DATAREFS{
    "aircraft.mcdu1.display",        "system.indicators.I_CDU1_FM1",       "system.indicators.I_CDU1_FM2",
    "system.indicators.I_CDU1_FM",   "system.indicators.I_CDU1_IND",       "system.indicators.I_CDU1_RDY",
    "system.indicators.I_CDU1_FAIL", "system.indicators.I_CDU1_MCDU_MENU",
};

inline constexpr std::array<std::pair<const char*, const char*>, 7> FENIX_LED_DATAREF_TO_ANNUN{{
    {"I_CDU1_FM1", "fm1"},
    {"I_CDU1_FM2", "fm2"},
    {"I_CDU1_FM", "fm"},
    {"I_CDU1_IND", "ind"},
    {"I_CDU1_RDY", "rdy"},
    {"I_CDU1_FAIL", "fail"},
    {"I_CDU1_MCDU_MENU", "mcdu_menu"},
}};

// The suffix of "system.switches.S_CDU1_KEY_{suffix}" for a tablet key, or
// nullopt for a name the Fenix MCDU has no key for.
std::optional<std::string> fenix_key_suffix(std::string_view key);

// The subscription to the given datarefs under id.
std::string apollo_subscribe_msg(std::string_view id, const std::vector<std::string>& names);
std::string apollo_subscribe_msg();  // id "1", FENIX_DATAREFS

// One key press as a GraphQL mutation; nullopt when the key has no suffix.
std::optional<std::string> make_key_mutation(std::string_view key, int op);

// What the link keeps between messages: the lights and the last display text.
struct FenixLinkState {
  FenixLedState leds = initial_leds();
  std::optional<std::string> last_xml;

  static FenixLedState initial_leds();
};

// What to do with one message received after connection_ack.
struct FenixInbound {
  enum Kind {
    skip,         // nothing to send
    efb_error,    // log text at ERROR, go on
    update,       // send text to the tablet
    build_failed  // log text ("Fenix → Android send failed: ..."), end the relay
  };
  Kind kind = skip;
  std::string text;
};

// Thrown for a message whose shape ends the link (JSON that is not an object, a
// payload or payload.data that is not an object).
struct FenixProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The relay's rules for one message after connection_ack. Updates state and
// returns the action; throws FenixProtocolError when the link must end.
FenixInbound handle_fenix_message(FenixLinkState& state, std::string_view raw);

// True for the acknowledgement that ends the handshake wait; every other message
// before it is discarded.
bool is_connection_ack(std::string_view raw);

}  // namespace kvx
