/*
 * Serves the tablet side of the server: on_open registers a connection and returns its session,
 * on_message parses each JSON message and dispatches identify, key_press and select_side, and
 * on_close shuts the session's bridges, erases its registry entries and retires its key worker.
 * The registries in the shared state, reached through with_registries, decide who receives
 * broadcasts: only connections in connected_clients whose recorded side matches get screens and
 * lights, and a failed send drops a connection from that set. Keys go to a per-session KeyWorker
 * so blocking sends stay off the server loop, and null channels fall back to the logging
 * placeholders.
 */
#include "server/client_handler.hpp"

#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/quoted.hpp"
#include "app/shell_port.hpp"
#include "app/sim_connect_state.hpp"
#include "server/tablet_messages.hpp"

namespace kvx {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A member of a tablet message. Values of another JSON type than string are kept
// in a form that matches no name the server knows.
struct Member {
  // Set whenever the name exists in the object, whatever its JSON type; is_string tells whether
  // text holds the raw string.
  bool present = false;
  bool is_string = false;
  std::string text;

  static Member of(const json& obj, const char* name) {
    Member m;
    auto it = obj.find(name);
    if (it == obj.end()) return m;
    m.present = true;
    if (it->is_string()) {
      m.is_string = true;
      m.text = it->get<std::string>();
    } else {
      // A non-string value becomes its dump in parentheses, e.g. 5 gives "(5)", so it never equals
      // a plain name such as "A320" yet still reads in logs.
      m.text = "(" + it->dump() + ")";
    }
    return m;
  }
};

ClientHandler::ClientHandler(AppContext ctx) : ctx_(ctx) {}

ClientHandler::~ClientHandler() = default;

void ClientHandler::set_channels(TabletChannels channels) {
  channels_ = channels;
}

std::shared_ptr<ClientSession> ClientHandler::on_open(ClientPtr conn) {
  // Each new connection prunes retired workers that have finished, so the list does not grow with
  // every departed tablet.
  std::erase_if(retired_workers_, [](const auto& w) { return w->finished(); });
  auto s = std::make_shared<ClientSession>();
  s->conn = conn;
  const std::string ip = conn->ip();
  log_info(fmt::format("Android connected: {}:{}", ip, conn->port()));
  // all_clients takes every open connection; connected_clients, which drives broadcasts, only gets
  // FMC-type tablets at identify.
  ctx_.state.with_registries([&](ClientRegistries& r) { r.all_clients.insert(conn); });
  auto& shell = ctx_.shell;
  // The window is changed through shell.post, with the ip copied into the task rather than read
  // from the connection later.
  shell.post([&shell, ip] {
    shell.set_text(WindowText::android_text, "Connected " + ip);
    shell.set_text(WindowText::android_badge_text, "");
    shell.set_modern_status(STATUS_ROW_ANDROID, Status::CONNECTED);
  });
  return s;
}

void ClientHandler::on_message(ClientSession& s, std::string_view data) {
  // Any std::exception from parsing or handling is caught and logged at debug level, so a bad
  // message never ends the connection.
  try {
    const json msg = json::parse(data);
    if (!msg.is_object()) throw std::runtime_error("message is not a JSON object");
    const Member type = Member::of(msg, "type");
    // A missing or non-string type is ignored silently, as is any unknown type string below.
    if (!type.is_string) return;
    if (type.text == "identify") {
      handle_identify(s, Member::of(msg, "aircraft"), Member::of(msg, "version"));
    } else if (type.text == "key_press") {
      const Member key = Member::of(msg, "key");
      // A missing or non-string key is passed on as an absent OptKey.
      handle_key_press(s, key.is_string ? OptKey(key.text) : std::nullopt);
    } else if (type.text == "select_side") {
      const Member side = Member::of(msg, "side");
      // Anything other than the exact string "fo" selects the captain's side.
      handle_select_side(s, side.is_string && side.text == "fo" ? "fo" : "capt");
    }
  } catch (const std::exception& e) {
    log_debug(fmt::format("Message parse error: {}", e.what()));
  }
}

void ClientHandler::handle_identify(ClientSession& s, const Member& aircraft, const Member& version) {
  // A present but non-string aircraft yields its parenthesised dump, which matches none of the
  // branches below, so only the registries change.
  const std::string type = aircraft.present ? aircraft.text : "Unknown";
  s.aircraft_type = type;
  ctx_.state.with_registries([&](ClientRegistries& r) {
    r.client_versions[s.conn] = version.present ? version.text : "";
    r.client_aircraft[s.conn] = type;
    // Identifying resets the recorded side to captain even if the tablet had chosen fo before.
    r.client_sides[s.conn] = "capt";
  });
  if (channels_.sim) channels_.sim->check_identify_matches_msfs(type);

  auto& shell = ctx_.shell;
  auto show = [&shell](std::string text, std::string badge) {
    shell.post([&shell, text = std::move(text), badge = std::move(badge)] {
      shell.set_text(WindowText::android_text, text);
      shell.set_text(WindowText::android_badge_text, badge);
    });
  };
  // A null bridges channel falls back to the logging member.
  BridgeChannel& bridges = channels_.bridges ? *channels_.bridges : log_bridges_;
  // One bridge per tablet: identifying again hands any earlier one back to the
  // bridge channel, which closes it in the background.
  if ((s.simbridge || s.fenix) && type != "A320" && type != "FENIXA320") bridges.release(s.conn);
  // Clears the pointer of any bridge the new type does not use; re-identifying as the same type
  // keeps the old pointer until the start call below replaces it.
  if (type != "A320") s.simbridge = nullptr;
  if (type != "FENIXA320") s.fenix = nullptr;

  if (type == "A320") {
    log_info("Android identified as: FBW A320 MCDU");
    ctx_.state.fbw_client_connected = true;
    show("FBW A320 MCDU", "A320");
    bridges.check_simbridge();
    s.simbridge = bridges.start_simbridge(s.conn);
  } else if (type == "FENIXA320") {
    log_info("Android identified as: Fenix A320 MCDU");
    ctx_.state.fenix_client_connected = true;
    // Stamped with the current clock time here; on_close clears it for every closing tablet.
    ctx_.state.fenix_ws_lost_at.set(ctx_.clock.now());
    show("Fenix A320 MCDU", "FENIX");
    s.fenix = bridges.start_fenix(s.conn);
  } else if (type == "IFLY737MAX") {
    log_info("Android identified as: iFly 737 MAX FMC");
    // Only the FMC types join connected_clients, so only they receive screen and light broadcasts.
    ctx_.state.with_registries([&](ClientRegistries& r) { r.connected_clients.insert(s.conn); });
    ctx_.state.current_aircraft.set(type);
    show("iFly 737 MAX FMC", "\u2708\uFE0F iFly");
    (channels_.ifly ? *channels_.ifly : log_ifly_).ensure_ifly_loop_started();
    // Sends the cached captain screen and replays the lights so the newly identified tablet shows
    // the current state at once.
    send_screen_to_clients();
    replay_annunciator_state("IFLY737MAX");
  } else if (type == "777" || type == "737") {
    log_info(fmt::format("Android identified as: PMDG {} FMC", type));
    ctx_.state.with_registries([&](ClientRegistries& r) { r.connected_clients.insert(s.conn); });
    ctx_.state.current_aircraft.set(type);
    show("PMDG " + type + " FMC", "\u2708\uFE0F " + type);
    SimChannel* sim = channels_.sim ? channels_.sim : &log_sim_;
    // The MENU key is posted to the shell with a 100 ms delay rather than sent here, since
    // send_key_to_pmdg may block and is never called on the server loop.
    shell.post(100ms, [sim] { sim->send_key_to_pmdg(std::string("MENU"), "capt"); });
    send_screen_to_clients();
    replay_annunciator_state(type);
  }
}

KeyWorker& ClientHandler::key_worker(ClientSession& s) {
  // Created on the first key that needs one; A320 and Fenix keys go straight to their bridge and
  // never create it.
  if (!s.key_worker) s.key_worker = std::make_shared<KeyWorker>();
  return *s.key_worker;
}

void ClientHandler::handle_key_press(ClientSession& s, const OptKey& key) {
  log_debug(fmt::format("Key press: {} (aircraft={})", key.value_or("None"), s.aircraft_type));
  // Dispatch follows the type stored at identify; any other type, including "Unknown" before
  // identify, takes the PMDG path.
  if (s.aircraft_type == "A320") {
    if (s.simbridge) s.simbridge->push_key(key);
  } else if (s.aircraft_type == "FENIXA320") {
    if (s.fenix) s.fenix->push_key(key);
  } else if (s.aircraft_type == "IFLY737MAX") {
    IflyChannel* ifly = channels_.ifly ? channels_.ifly : &log_ifly_;
    // The channel pointer and key are captured by value so the task can run after this handler
    // returns.
    key_worker(s).submit([ifly, key] { ifly->send_key_to_ifly(key); });
  } else {
    // The side is read now, on the server loop, so a later select_side does not change keys
    // already queued.
    const std::string side = ctx_.state.with_registries([&](ClientRegistries& r) {
      auto it = r.client_sides.find(s.conn);
      return it == r.client_sides.end() ? std::string("capt") : it->second;
    });
    SimChannel* sim = channels_.sim ? channels_.sim : &log_sim_;
    key_worker(s).submit([sim, key, side] { sim->send_key_to_pmdg(key, side); });
  }
}

void ClientHandler::handle_select_side(ClientSession& s, const std::string& side) {
  ctx_.state.with_registries([&](ClientRegistries& r) { r.client_sides[s.conn] = side; });
  log_info(fmt::format("Client {} CDU side \u2192 {}", s.conn->ip(), side == "fo" ? "FO" : "Captain"));
  // Only PMDG tablets have per-side screen caches; for other types just the recorded side changes.
  if (s.aircraft_type != "777" && s.aircraft_type != "737") return;
  const CduScreenPtr cache = side == "fo" ? ctx_.state.cdu_screen_fo.get() : ctx_.state.cdu_screen.get();
  const bool empty = !cache || cache->empty();
  // With an empty fo cache, a delayed MENU key goes to the FO CDU and no screen is sent now.
  if (side == "fo" && empty) {
    SimChannel* sim = channels_.sim ? channels_.sim : &log_sim_;
    ctx_.shell.post(100ms, [sim] { sim->send_key_to_pmdg(std::string("MENU"), "fo"); });
  }
  if (!empty) send_screen_to_clients(side, s.conn);
  // Lights are replayed in either case, to this tablet alone.
  replay_annunciator_state(s.aircraft_type, side, s.conn);
}

boost::asio::awaitable<void> ClientHandler::on_close(std::shared_ptr<ClientSession> s) {
  // Bridges first: SimBridge, then Fenix, each cancelled and closed. Each bridge
  // clears its connected flag itself once its last open link is gone, so another
  // tablet's live link is not reported down.
  if (auto b = std::exchange(s->simbridge, nullptr)) {
    try {
      co_await b->shutdown();
    } catch (...) {
    }
  }
  if (auto b = std::exchange(s->fenix, nullptr)) {
    try {
      co_await b->shutdown();
    } catch (...) {
    }
  }
  // Cleared on every close, whatever the closing tablet's type.
  ctx_.state.fenix_ws_lost_at.set(std::nullopt);

  // Erasing all entries and testing emptiness in one locked step makes now_empty reflect exactly
  // this removal.
  const bool now_empty = ctx_.state.with_registries([&](ClientRegistries& r) {
    r.connected_clients.erase(s->conn);
    r.all_clients.erase(s->conn);
    r.client_versions.erase(s->conn);
    r.client_aircraft.erase(s->conn);
    r.client_status_messages.erase(s->conn);
    r.client_sides.erase(s->conn);
    return r.all_clients.empty();
  });
  log_info(fmt::format("Android disconnected: {}", s->conn->ip()));

  // The worker is closed and kept rather than destroyed, so keys already queued still run; on_open
  // later drops it once finished.
  if (s->key_worker) {
    s->key_worker->close();
    retired_workers_.push_back(std::move(s->key_worker));
  }

  if (now_empty) {
    auto& shell = ctx_.shell;
    shell.post([&shell] {
      shell.set_text(WindowText::android_text, "Not connected");
      shell.set_text(WindowText::android_badge_text, "");
      shell.set_modern_status(STATUS_ROW_ANDROID, Status::DISCONNECTED);
    });
    const auto& t = s->aircraft_type;
    // current_aircraft is cleared only when the last tablet leaves and that tablet was an FMC
    // type, while both bridge flags are cleared whatever its type.
    if (t == "777" || t == "737" || t == "IFLY737MAX") ctx_.state.current_aircraft.set(std::nullopt);
    ctx_.state.fbw_client_connected = false;
    ctx_.state.fenix_client_connected = false;
  }
  co_return;
}

std::vector<ClientPtr> ClientHandler::targets(const std::string& side, const ClientPtr& only_client) {
  return ctx_.state.with_registries([&](ClientRegistries& r) {
    std::vector<ClientPtr> out;
    for (const auto& c : r.connected_clients) {
      if (only_client && c != only_client) continue;
      auto it = r.client_sides.find(c);
      // A connection without a recorded side counts as captain; only_client narrows the result to
      // that one connection if it is still connected.
      const std::string& cs = it == r.client_sides.end() ? std::string("capt") : it->second;
      if (cs == side) out.push_back(c);
    }
    return out;
  });
}

void ClientHandler::drop_from_connected(const std::vector<ClientPtr>& failed) {
  // Skips taking the registry lock when every send succeeded.
  if (failed.empty()) return;
  ctx_.state.with_registries([&](ClientRegistries& r) {
    for (const auto& c : failed) r.connected_clients.erase(c);
  });
}

void ClientHandler::send_screen_to_clients(const std::string& side, const ClientPtr& only_client) {
  auto& st = ctx_.state;
  // Nothing is encoded or logged when no FMC tablet is connected.
  if (st.with_registries([](ClientRegistries& r) { return r.connected_clients.empty(); })) return;
  const auto current = st.current_aircraft.get();
  bool led = false;
  // For iFly the EXEC light comes from last_ifly_annun; other types use the per-side PMDG exec
  // flag.
  if (current && *current == "IFLY737MAX") {
    led = st.last_ifly_annun.with([](LightMap& m) { return m["EXEC"]; });
  } else {
    led = side == "fo" ? st.last_exec_state_fo.load() : st.last_exec_state.load();
  }
  const CduScreenPtr screen = side == "fo" ? st.cdu_screen_fo.get() : st.cdu_screen.get();
  // An empty screen stands in when no cache is set, so an update with no rows still goes out.
  static const CduScreen no_rows;
  const CduScreen& rows = screen ? *screen : no_rows;

  // Finds the first non-blank cell symbol only for the debug line; "None" stays when every cell is
  // blank.
  std::string first = "None";
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      if (cell.symbol != " ") {
        first = kvx::quoted(cell.symbol);
        break;
      }
    }
    // The inner break only leaves the row; this check leaves the outer loop once a symbol was
    // found.
    if (first != "None") break;
  }
  const auto to = targets(side, only_client);
  if (to.empty()) return;
  log_debug(fmt::format("send_screen[{}]: {} client(s), first_char={}", side, to.size(), first));

  std::string text;
  try {
    // An unset aircraft is encoded as "unknown"; an encoding error logs and sends nothing to any
    // target.
    text = encode_screen_update(current.value_or("unknown"), led, side, rows);
  } catch (const std::exception& e) {
    log_error(fmt::format("send_screen JSON error: {}", e.what()));
    return;
  }
  std::vector<ClientPtr> failed;
  for (const auto& c : to) {
    std::string error;
    if (c->send_text(text, &error)) {
      log_debug("Screen sent OK to client");
    } else {
      log_error(fmt::format("Screen send failed: {}", error));
      failed.push_back(c);
    }
  }
  // Failed tablets leave connected_clients but stay in all_clients, so they get no broadcasts
  // until they identify again.
  drop_from_connected(failed);
}

void ClientHandler::send_led_to_clients_named(const std::string& name, bool led_on, const std::string& side,
                                              const ClientPtr& only_client) {
  if (ctx_.state.with_registries([](ClientRegistries& r) { return r.connected_clients.empty(); })) return;
  const std::string text = encode_led_update(name, led_on);
  std::vector<ClientPtr> failed;
  for (const auto& c : targets(side, only_client)) {
    // Unlike the screen path, send errors are not logged here; the connection is just dropped from
    // connected_clients.
    if (!c->send_text(text)) failed.push_back(c);
  }
  drop_from_connected(failed);
}

void ClientHandler::send_status_message(const ClientPtr& connection, const std::string& text) {
  std::string error;
  // Goes to the given connection regardless of the registries, and a failure only logs without
  // dropping it.
  if (!connection->send_text(encode_status_message(text), &error)) {
    log_debug(fmt::format("status_message send failed: {}", error));
  }
}

void ClientHandler::replay_annunciator_state(const std::string& aircraft_type, const std::string& side,
                                             const ClientPtr& only_client) {
  auto& st = ctx_.state;
  const bool fo = side == "fo";
  // EXEC is replayed from the per-side flag for every type; for IFLY737MAX it goes out again from
  // last_ifly_annun below, so that later value is what the tablet ends with.
  send_led_to_clients_named("EXEC", fo ? st.last_exec_state_fo.load() : st.last_exec_state.load(), side, only_client);
  auto replay = [&](const Guarded<LightMap>& map, std::initializer_list<const char*> names,
                    const std::string& to_side) {
    // Copies the map under its guard, then sends without holding it.
    const LightMap m = map.get();
    for (const char* n : names) {
      auto it = m.find(n);
      send_led_to_clients_named(n, it != m.end() && it->second, to_side, only_client);
    }
  };
  if (aircraft_type == "777") {
    replay(fo ? st.last_777_annun_fo : st.last_777_annun, {"MSG", "OFST", "DSPY", "FAIL"}, side);
  } else if (aircraft_type == "737") {
    replay(fo ? st.last_737_annun_fo : st.last_737_annun, {"MSG", "OFST", "CALL", "FAIL"}, side);
  } else if (aircraft_type == "IFLY737MAX") {
    // iFly lights always go to captain-side targets, whatever side was asked for.
    replay(st.last_ifly_annun, {"EXEC", "MSG", "OFST", "CALL", "FAIL"}, "capt");
  }
}

}  // namespace kvx
