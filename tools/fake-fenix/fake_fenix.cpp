/*
 * Plays the GraphQL-over-WebSocket side of the EFB on a FakeWsServer whose message handler feeds
 * on_message and whose close handler drops the peer from the subscriber set. State shared between
 * the server thread and callers (received messages, mutations, subscribers, the last display XML,
 * the light map and the demo page and scratchpad) is kept under mu_. Scripted pushes and demo
 * redraws both go through data_message and to_subscribers, so a subscriber sees the same message
 * shape either way. A peer gets data only after it sends a "start" whose query begins with
 * "subscription"; any other "start" is treated as a key mutation.
 */
#include "fake-fenix/fake_fenix.hpp"

#include <nlohmann/json.hpp>

#include "server/json_writer.hpp"

namespace kvx::fake {

using json = nlohmann::json;

namespace {

constexpr std::string_view KEY_PREFIX = "system.switches.S_CDU1_KEY_";

// Escapes only <, > and &, enough for element text; for example "A&B" becomes "A&amp;B".
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Without the demo, display_ stays empty and lights_ empty, so a new subscriber gets nothing until
// a test pushes data.
FakeFenixEfb::FakeFenixEfb(bool demo)
    : demo_(demo),
      server_({"/graphql", "graphql-ws"},
              {nullptr, [this](PeerId peer, const std::string& data, bool) { on_message(peer, data); },
               [this](PeerId peer) {
                 std::lock_guard lock(mu_);
                 subscribers_.erase(peer);
               }}) {
  if (demo_) {
    display_ = demo_screen(page_, scratchpad_);
    lights_ = {{"system.indicators.I_CDU1_RDY", true}};
  }
}

FakeFenixEfb::~FakeFenixEfb() {
  // Stopping here, before any member is destroyed, means no handler that takes mu_ or touches the
  // state can run during teardown.
  server_.stop();
}

// Any page other than "MCDU MENU" draws the INIT screen; the scratchpad is placed as given after
// escaping.
std::string FakeFenixEfb::demo_screen(const std::string& page, const std::string& scratchpad) {
  std::vector<std::string> lines;
  std::string title;
  if (page == "MCDU MENU") {
    title = "        MCDU MENU       ";
    lines = {"s                        ", "g<FMGC (REQ)             ", "s                        ",
             "w<ATSU                   ", "s                        ", "<AIDS                   ",
             "s                        ", "<CFDS                   ",  "s                        ",
             "                        ",  "s                 SELECT ", "               NAV B/UP>"};
  } else {
    title = "          INIT        \u00a3\u00a2";
    lines = {"s CO RTE          FROM/TO",  "a##########w     a####/####w", "sALTN/CO RTE      INIT ",
             "----/---------  REQUEST*",   "sFLT NBR                 ",    "a########               ",
             "s                        ",  "                        ",     "sCOST INDEX     WIND/TEMP",
             "---             WIND/TEMP>", "sCRZ FL/TEMP       TROPO",     "-----/---\u00b0        cs36090lw"};
  }
  std::string xml = "<mcdu><title>" + xml_escape(title) + "</title>";
  for (const auto& l : lines) xml += "<line>" + xml_escape(l) + "</line>";
  xml += "<scratchpad>" + xml_escape(scratchpad) + "</scratchpad></mcdu>";
  return xml;
}

// Always uses id "1"; value_json is inserted unparsed, so callers pass JSON text, e.g. "1" or "0"
// for a light or a quoted string for the display.
std::string FakeFenixEfb::data_message(const std::string& name, const std::string& value_json) const {
  JsonWriter w(256);
  w.begin_object().key("id").value("1").key("type").value("data").key("payload").begin_object();
  w.key("data").begin_object().key("dataRefs").begin_object();
  w.key("name").value(name).key("value").raw(value_json).key("__typename").value("DataRef");
  w.end_object().end_object().end_object().end_object();
  return w.take();
}

// Caller holds mu_, which keeps subscribers_ stable while sending.
void FakeFenixEfb::to_subscribers(const std::string& text) {
  for (PeerId p : subscribers_) server_.send(p, text);
}

void FakeFenixEfb::push_display(const std::string& xml) {
  std::lock_guard lock(mu_);
  display_ = xml;
  // json(xml).dump() turns the XML into a quoted, escaped JSON string for the raw value slot.
  to_subscribers(data_message("aircraft.mcdu1.display", json(xml).dump()));
}

void FakeFenixEfb::push_light(const std::string& dataref, bool on) {
  std::lock_guard lock(mu_);
  lights_[dataref] = on;
  to_subscribers(data_message(dataref, on ? "1" : "0"));
}

void FakeFenixEfb::push_dataref(const std::string& name, const std::string& value_json) {
  std::lock_guard lock(mu_);
  to_subscribers(data_message(name, value_json));
}

void FakeFenixEfb::send_raw(const std::string& text) {
  // Takes no lock and reaches every connected peer, subscribed or not.
  server_.broadcast(text);
}

std::vector<std::string> FakeFenixEfb::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::vector<FakeFenixEfb::Mutation> FakeFenixEfb::mutations() const {
  std::lock_guard lock(mu_);
  return mutations_;
}

std::size_t FakeFenixEfb::subscriptions() const {
  std::lock_guard lock(mu_);
  return subscriptions_;
}

void FakeFenixEfb::on_message(PeerId peer, const std::string& data) {
  std::lock_guard lock(mu_);
  received_.push_back(data);
  // Parsing with exceptions off makes bad JSON a non-object, so it is ignored after being recorded
  // in received_.
  const json msg = json::parse(data, nullptr, false);
  if (!msg.is_object()) return;
  const std::string type = msg.value("type", "");
  if (type == "connection_init") {
    server_.send(peer, R"({"type":"connection_ack"})");
    server_.send(peer, R"({"type":"ka"})");
    return;
  }
  if (type != "start") return;
  const json& payload = msg.contains("payload") ? msg["payload"] : json::object();
  const std::string query = payload.is_object() ? payload.value("query", "") : "";
  // A missing or non-string id becomes "", and the replies then echo that empty id.
  const std::string id = msg.contains("id") && msg["id"].is_string() ? msg["id"].get<std::string>() : "";
  if (query.starts_with("subscription")) {
    subscribers_.insert(peer);
    ++subscriptions_;
    // Replays the remembered state to the new subscriber only, lights in name order and then the
    // display if one is set.
    for (const auto& [name, on] : lights_) server_.send(peer, data_message(name, on ? "1" : "0"));
    if (display_) server_.send(peer, data_message("aircraft.mcdu1.display", json(*display_).dump()));
    return;
  }
  std::string key_name;
  if (payload.is_object() && payload.contains("variables") && payload["variables"].is_object()) {
    key_name = payload["variables"].value("keyName", "");
  }
  // Every non-subscription "start" counts, with an empty key_name when variables.keyName is
  // absent.
  mutations_.push_back({id, key_name});
  JsonWriter reply(128);
  reply.begin_object().key("id").value(id).key("type").value("data").key("payload").begin_object();
  reply.key("data").begin_object().key("dataRef").begin_object().key("writeInt").value(true);
  reply.key("__typename").value("DataRefMutation").end_object().end_object().end_object().end_object();
  server_.send(peer, reply.take());
  // The data reply with writeInt true is sent before "complete" for the same id.
  server_.send(peer, JsonWriter().begin_object().key("id").value(id).key("type").value("complete").end_object().take());

  if (!demo_ || !key_name.starts_with(KEY_PREFIX)) return;
  // For "system.switches.S_CDU1_KEY_A" the key is "A", which is appended to the scratchpad; an
  // unlisted multi-letter key such as "EXEC" returns without a redraw.
  const std::string key = key_name.substr(KEY_PREFIX.size());
  if (key == "MENU") {
    page_ = "MCDU MENU";
  } else if (key == "INIT") {
    page_ = "INIT";
  } else if (key == "CLEAR") {
    if (!scratchpad_.empty()) scratchpad_.pop_back();
  } else if (key == "SPACE") {
    scratchpad_ += ' ';
  } else if (key.size() == 1) {
    scratchpad_ += key;
  } else {
    return;
  }
  display_ = demo_screen(page_, scratchpad_);
  to_subscribers(data_message("aircraft.mcdu1.display", json(*display_).dump()));
}

}  // namespace kvx::fake
