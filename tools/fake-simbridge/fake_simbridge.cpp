/*
 * Serves a small demo MCDU over the fake WebSocket server. A newly connected peer is sent the
 * current screen. Each incoming message is recorded; key events also change the page or
 * scratchpad, and the redrawn screen then goes to every peer. All state is guarded by mu_, and
 * render expects its caller to hold that lock.
 */
#include "fake-simbridge/fake_simbridge.hpp"

#include <array>

#include "server/json_writer.hpp"

namespace kvx::fake {

namespace {

constexpr std::string_view EVENT_PREFIX = "event:left:";

// Rows of the two demo pages: left-aligned, right-aligned and centred texts.
using Row = std::array<const char*, 3>;
constexpr std::array<Row, 12> INIT_PAGE{{
    {"{small}CO RTE", "{small}FROM/TO", ""},
    {"{amber}__________", "{amber}____/____", ""},
    {"{small}ALTN/CO RTE", "{small}INIT{sp}", ""},
    {"----/---------", "REQUEST*", ""},
    {"{small}FLT NBR", "", ""},
    {"{amber}________", "", ""},
    {"", "", ""},
    {"", "", ""},
    {"{small}COST INDEX", "{small}WIND/TEMP", ""},
    {"---", "WIND/TEMP>", ""},
    {"{small}CRZ FL/TEMP", "{small}TROPO", ""},
    {"-----/---\u00b0", "{cyan}36090", ""},
}};
constexpr std::array<Row, 12> MENU_PAGE{{
    {"", "", ""},
    {"{green}<FMGC (REQ)", "", ""},
    {"", "", ""},
    {"<ATSU", "", ""},
    {"", "", ""},
    {"<AIDS", "", ""},
    {"", "", ""},
    {"<CFDS", "", ""},
    {"", "", ""},
    {"", "", ""},
    {"", "{small}SELECT{sp}", ""},
    {"", "NAV B/UP>", ""},
}};

}  // namespace

// The open handler sends the current screen to the new peer alone. The message handler drops the
// binary flag, so binary frames are handled like text. No close handler is set.
FakeSimBridge::FakeSimBridge()
    : server_({"/interfaces/v1/mcdu", ""},
              {[this](PeerId peer) { server_.send(peer, current_update()); },
               [this](PeerId peer, const std::string& data, bool) { on_message(peer, data); }, nullptr}) {}

FakeSimBridge::~FakeSimBridge() {
  server_.stop();
}

std::vector<std::string> FakeSimBridge::keys() const {
  std::lock_guard lock(mu_);
  return keys_;
}

std::vector<std::string> FakeSimBridge::messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

std::string FakeSimBridge::current_update() const {
  std::lock_guard lock(mu_);
  return render();
}

void FakeSimBridge::on_message(PeerId, const std::string& data) {
  std::string update;
  {
    std::lock_guard lock(mu_);
    messages_.push_back(data);
    // Every message is recorded, but only ones starting with event:left: count as keys. Other
    // messages leave the screen alone and cause no broadcast.
    if (!data.starts_with(EVENT_PREFIX)) return;
    const std::string key = data.substr(EVENT_PREFIX.size());
    keys_.push_back(key);
    if (key == "MENU") {
      page_ = "MCDU MENU";
    } else if (key == "INIT") {
      page_ = "INIT";
    } else if (key == "CLR") {
      if (!scratchpad_.empty()) scratchpad_.pop_back();
    } else if (key.size() == 1) {
      scratchpad_ += key;
    } else if (key == "SP") {
      scratchpad_ += ' ';
    }
    // The update is rendered under the lock, but broadcast runs after the lock is released, since
    // broadcast only posts the work to the server thread.
    update = render();
  }
  // Like SimBridge, every peer sees the redrawn MCDU.
  server_.broadcast(std::move(update));
}

std::string FakeSimBridge::render() const {
  const bool menu = page_ == "MCDU MENU";
  const auto& rows = menu ? MENU_PAGE : INIT_PAGE;
  JsonWriter w(2048);
  w.begin_object().key("left").begin_object();
  w.key("title").value(menu ? "MCDU MENU" : "INIT");
  w.key("titleLeft").value("");
  w.key("page").value(menu ? "" : "1/2");
  w.key("lines").begin_array();
  for (const auto& row : rows) w.begin_array().value(row[0]).value(row[1]).value(row[2]).end_array();
  w.end_array();
  w.key("scratchpad").value(scratchpad_);
  // The last two arrow flags are true only on the INIT page, which is labelled page 1/2.
  w.key("arrows").begin_array().value(false).value(false).value(!menu).value(!menu).end_array();
  w.key("annunciators").begin_object();
  for (const char* name : {"fm1", "fm2", "fm", "ind", "rdy", "fail", "mcdu_menu"}) {
    // Of the annunciators only rdy is ever lit, on both pages.
    w.key(name).value(std::string_view(name) == "rdy");
  }
  w.end_object().end_object().end_object();
  return "update:" + w.take();
}

}  // namespace kvx::fake
