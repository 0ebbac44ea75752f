/*
 * Builds the graphql-ws frames that the Fenix link sends, and reads the ones it receives. Going
 * out, apollo_subscribe_msg subscribes to the display and light datarefs, and make_key_mutation
 * maps a tablet key through fenix_key_suffix into a writeInt mutation under the caller's operation
 * id. Coming in, is_connection_ack ends the handshake wait. handle_fenix_message then folds each
 * data message into a FenixLinkState, which holds the last display XML and the light states. Once
 * a display has been seen, it rebuilds the whole tablet update from that state. Unparsable JSON is
 * skipped, while a message with the wrong shape throws FenixProtocolError.
 */
#include "bridges/fenix_protocol.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "server/json_writer.hpp"

namespace kvx {

using json = nlohmann::json;

namespace {

// The dataref names travel as the $names variable, so this query text stays the same whatever list
// is subscribed.
constexpr const char* SUB_QUERY =
    "subscription OnDataRefChanged($names:[String!]!){dataRefs(names:$names){name value __typename}}";
// Each press writes 1 to the key's switch dataref, whose full name arrives as $keyName.
constexpr const char* KEY_MUTATION_QUERY =
    "mutation ($keyName: String!) {\n"
    "  dataRef {\n"
    "    writeInt(name: $keyName, value: 1)\n"
    "    __typename\n"
    "  }\n"
    "}";

// Only keys whose switch suffix differs from the tablet name are listed here; they are looked up
// after line select keys, single characters and page keys have been passed through unchanged.
constexpr std::array<std::pair<const char*, const char*>, 14> RENAMED_KEYS{{
    {"RADNAV", "RAD_NAV"},
    {"FUELPRED", "FUEL_PRED"},
    {"SECFPLN", "SEC_FPLN"},
    {"ATCCOMM", "ATC_COM"},
    {"MCDU_MENU", "MENU"},
    {"SLEW_LEFT", "ARROW_LEFT"},
    {"SLEW_RIGHT", "ARROW_RIGHT"},
    {"SLEW_UP", "ARROW_UP"},
    {"SLEW_DOWN", "ARROW_DOWN"},
    {"PLUSMINUS", "MINUS"},
    {"DIV", "SLASH"},
    {"SP", "SPACE"},
    {"OVFY", "OVFLY"},
    {"CLR", "CLEAR"},
}};
constexpr std::array<const char*, 8> PAGE_KEYS{"DIR", "PROG", "PERF", "INIT", "DATA", "FPLN", "AIRPORT", "DOT"};

// The key must be exactly LSK, a digit from 1 to 6 and then L or R: "LSK6R" passes, while "LSK7L",
// "LSK10L" and "lsk1l" do not.
bool is_line_select_key(std::string_view k) {
  return k.size() == 5 && k.substr(0, 3) == "LSK" && k[3] >= '1' && k[3] <= '6' && (k[4] == 'L' || k[4] == 'R');
}

// A value's truth as the EFB means it: true, a non-zero number, a non-empty text
// (or list or object) is on.
bool truth(const json& v) {
  // For example, 0.0 and null are off, and the string "0" is on because it is not empty.
  switch (v.type()) {
    case json::value_t::boolean:
      return v.get<bool>();
    case json::value_t::number_integer:
      return v.get<long long>() != 0;
    case json::value_t::number_unsigned:
      return v.get<unsigned long long>() != 0;
    case json::value_t::number_float:
      return v.get<double>() != 0.0;
    case json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return !v.empty();
    default:
      return false;
  }
}

// A member that is absent or null counts as empty; any other non-object ends the link.
const json* object_member(const json& obj, const char* name, const char* what) {
  auto it = obj.find(name);
  // An absent or null member gives nullptr, which callers treat as nothing to do; a string or
  // number here throws instead.
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_object()) throw FenixProtocolError(fmt::format("{} is not an object", what));
  return &*it;
}

}  // namespace

std::optional<std::string> fenix_key_suffix(std::string_view key) {
  if (is_line_select_key(key)) return std::string(key);
  // A single digit or uppercase letter is its own suffix: "7" gives "7", but lowercase "a" gets no
  // suffix.
  if (key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z'))) {
    return std::string(key);
  }
  for (const char* k : PAGE_KEYS) {
    if (key == k) return std::string(key);
  }
  for (const auto& [from, to] : RENAMED_KEYS) {
    // For example, "CLR" gives "CLEAR", so the mutation names "system.switches.S_CDU1_KEY_CLEAR".
    if (key == from) return std::string(to);
  }
  return std::nullopt;
}

std::string apollo_subscribe_msg(std::string_view id, const std::vector<std::string>& names) {
  JsonWriter w(512);
  // The frame has the form {"id", "type":"start", "payload":{"operationName",
  // "variables":{"names":[...]}, "query"}}.
  w.begin_object().key("id").value(id).key("type").value("start").key("payload").begin_object();
  w.key("operationName").value("OnDataRefChanged");
  w.key("variables").begin_object().key("names").begin_array();
  for (const auto& n : names) w.value(n);
  w.end_array().end_object();
  w.key("query").value(SUB_QUERY);
  w.end_object().end_object();
  return w.take();
}

std::string apollo_subscribe_msg() {
  return apollo_subscribe_msg("1", std::vector<std::string>(FENIX_DATAREFS.begin(), FENIX_DATAREFS.end()));
}

std::optional<std::string> make_key_mutation(std::string_view key, int op) {
  const auto suffix = fenix_key_suffix(key);
  if (!suffix) return std::nullopt;
  JsonWriter w(256);
  // The id is the caller's op number as text; the bridge raises it once for every key, so each
  // mutation carries its own id.
  w.begin_object().key("id").value(std::to_string(op)).key("type").value("start").key("payload").begin_object();
  w.key("variables").begin_object().key("keyName").value(FENIX_KEY_DATAREF_PREFIX + *suffix).end_object();
  w.key("query").value(KEY_MUTATION_QUERY);
  w.end_object().end_object();
  return w.take();
}

FenixLedState FenixLinkState::initial_leds() {
  FenixLedState leds;
  // Every annunciator starts out present and off, so the map holds all seven names before any
  // light message arrives.
  for (const char* name : FENIX_ANNUNCIATORS) leds[name] = false;
  return leds;
}

bool is_connection_ack(std::string_view raw) {
  // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
  // object, so it counts as "not the ack" instead of throwing.
  const json msg = json::parse(raw, nullptr, false);
  if (!msg.is_object()) return false;
  auto it = msg.find("type");
  return it != msg.end() && it->is_string() && it->get_ref<const std::string&>() == "connection_ack";
}

FenixInbound handle_fenix_message(FenixLinkState& state, std::string_view raw) {
  const json msg = json::parse(raw, nullptr, false);
  // Text that is not JSON is skipped and the link goes on; only valid JSON that is not an object
  // throws.
  if (msg.is_discarded()) return {};
  if (!msg.is_object()) throw FenixProtocolError("message is not a JSON object");
  auto type_it = msg.find("type");
  // A missing or non-string type becomes "", which the next checks treat as a message to skip.
  const std::string type = type_it != msg.end() && type_it->is_string() ? type_it->get<std::string>() : "";
  if (type == "error") return {FenixInbound::efb_error, fmt::format("Fenix WS error: {}", raw)};
  if (type != "data") return {};

  const json* payload = object_member(msg, "payload", "payload");
  // A missing payload or data gives a skip, while one that is present but not an object throws
  // through object_member.
  const json* data = payload ? object_member(*payload, "data", "payload.data") : nullptr;
  if (!data) return {};
  auto refs = data->find("dataRefs");
  if (refs == data->end() || !refs->is_object()) return {};

  auto name_it = refs->find("name");
  const std::string name = name_it != refs->end() && name_it->is_string() ? name_it->get<std::string>() : "";
  static const json null_value;
  auto value_it = refs->find("value");
  // A missing value is read as null, so a light message without a value turns that light off.
  const json& value = value_it != refs->end() ? *value_it : null_value;

  if (name == FENIX_DISPLAY_DATAREF) {
    // A display value that is not a text is kept in its JSON form, which is not
    // XML either, so it fails like any other malformed display.
    state.last_xml = value.is_string() ? value.get<std::string>() : value.dump();
  } else if (name.starts_with(FENIX_INDICATOR_PREFIX)) {
    // For example, "system.indicators.I_CDU1_FM1" has the tail "I_CDU1_FM1", which sets
    // leds["fm1"]; a tail that is not in the table changes nothing, but the message still rebuilds
    // the update.
    const std::string tail = name.substr(name.rfind('.') + 1);
    for (const auto& [dataref_tail, annun] : FENIX_LED_DATAREF_TO_ANNUN) {
      if (tail == dataref_tail) state.leds[annun] = truth(value);
    }
  } else {
    return {};
  }
  // Light changes that arrive before any display are stored, but they send nothing until a display
  // exists.
  if (!state.last_xml) return {};
  try {
    // Every accepted message resends the full screen, built from the latest XML together with all
    // the lights.
    return {FenixInbound::update, build_fenix_message(*state.last_xml, state.leds)};
  } catch (const std::exception& e) {
    // Any exception from the build becomes build_failed. last_xml keeps the failing text, so later
    // light messages build from that same text until a new display arrives.
    return {FenixInbound::build_failed, fmt::format("Fenix \u2192 Android send failed: {}", e.what())};
  }
}

}  // namespace kvx
