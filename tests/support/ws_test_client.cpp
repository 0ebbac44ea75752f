/*
 * Wraps a Boost.Beast WebSocket stream in blocking calls for tests. Each operation starts an
 * asynchronous step on a private io_context and then runs that context until a local done flag is
 * set or a time-out expires. After a successful connect, Impl keeps one read pending at all times,
 * so incoming messages collect in inbox while the test does other work, and receive() only pumps
 * the context until the queue is non-empty. The read handler clears open on any error, and write,
 * receive and close all check that flag. The context is run inline by whichever method is waiting,
 * so calls belong on one thread.
 */
#include "support/ws_test_client.hpp"

#include <deque>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace kvx::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// ws is optional so that connect can build a fresh stream on the same io_context with emplace.
struct WsTestClient::Impl {
  net::io_context io;
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  bool open = false;
  std::deque<WsMessage> inbox;
  // Set by the read handler when the read loop ends; receive() reports it once the connection is
  // no longer open and the inbox is empty.
  std::string read_error;

  // One read always outstanding; messages wait in inbox until receive() takes them.
  void start_reading() {
    // The buffer is reused for every message, so it must be emptied first or the next message
    // would be appended to the previous one's bytes.
    buffer.clear();
    ws->async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        // Any read error, including a normal close or a cancel, ends the loop: no new read is
        // started, and the connection counts as closed from here on.
        open = false;
        read_error = ec.message();
        return;
      }
      // got_binary() describes the message just read, so it is sampled here before the next read
      // replaces it.
      inbox.push_back({beast::buffers_to_string(buffer.data()), ws->got_binary()});
      start_reading();
    });
  }

  // Runs the io_context until done or the time-out; cancels on time-out.
  bool run_until(const bool& done, double timeout_s) {
    // run_for leaves the context stopped once it runs out of work, and a stopped context returns
    // at once, so it is restarted before each use.
    io.restart();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    // done is set by a completion handler through a reference; running in 20 ms slices lets the
    // deadline be checked while handlers are still pending.
    while (!done && std::chrono::steady_clock::now() < end) {
      io.run_for(std::chrono::milliseconds(20));
      if (io.stopped()) io.restart();
    }
    // On time-out the socket is cancelled and the context run briefly, so the pending handler
    // completes while the caller's local variables it captured by reference still exist.
    if (!done && ws) {
      beast::get_lowest_layer(*ws).cancel();
      io.restart();
      io.run_for(std::chrono::milliseconds(200));
    }
    return done;
  }
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}
WsTestClient::~WsTestClient() {
  abort();
}

bool WsTestClient::connect(const std::string& host, std::uint16_t port, const std::string& path,
                           const std::string& subprotocol, double timeout_s) {
  auto& I = *impl_;
  // emplace destroys any earlier stream and builds a new one.
  I.ws.emplace(I.io);
  bool done = false;
  beast::error_code result;
  tcp::endpoint ep(net::ip::make_address(host), port);
  // The handshake is started inside the connect handler, so one run_until covers both steps;
  // whichever step ends first sets done, with result holding its error.
  beast::get_lowest_layer(*I.ws).async_connect(ep, [&](beast::error_code ec) {
    if (ec) {
      result = ec;
      done = true;
      return;
    }
    // The decorator must be set before async_handshake, because it is applied when the upgrade
    // request is built.
    if (!subprotocol.empty()) {
      I.ws->set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
        req.set(beast::http::field::sec_websocket_protocol, subprotocol);
      }));
    }
    // Held by shared_ptr so the response outlives this handler; the handshake handler reads the
    // server's chosen subprotocol from it, which is empty when the header is absent.
    auto res = std::make_shared<websocket::response_type>();
    I.ws->async_handshake(*res, host + ":" + std::to_string(port), path, [&, res](beast::error_code hec) {
      result = hec;
      if (!hec) subprotocol_ = std::string((*res)[beast::http::field::sec_websocket_protocol]);
      done = true;
    });
  });
  // Time-out is checked first, because result stays empty when neither handler ran.
  if (!I.run_until(done, timeout_s)) {
    error_ = "time-out";
    return false;
  }
  if (result) {
    error_ = result.message();
    return false;
  }
  I.open = true;
  I.start_reading();
  return true;
}

// Shared by send_text and send_binary: fails with "not open" before writing, with the write's
// error text, or with "time-out" after a fixed 5 s wait.
static bool write_msg(WsTestClient::Impl& I, const std::string& data, bool binary, std::string& error) {
  if (!I.ws || !I.open) {
    error = "not open";
    return false;
  }
  I.ws->binary(binary);
  bool done = false;
  beast::error_code result;
  // net::buffer refers to data without copying it; the blocking wait keeps data alive until the
  // write ends. The pending read can also complete during this wait and queue messages.
  I.ws->async_write(net::buffer(data), [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  if (!I.run_until(done, 5.0) || result) {
    error = result ? result.message() : "time-out";
    return false;
  }
  return true;
}

bool WsTestClient::send_text(const std::string& text) {
  return write_msg(*impl_, text, false, error_);
}
bool WsTestClient::send_binary(const std::string& data) {
  return write_msg(*impl_, data, true, error_);
}

std::optional<WsMessage> WsTestClient::receive(double timeout_s) {
  auto& I = *impl_;
  if (!I.ws) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(timeout_s));
  // run_one_for returns after a single handler, so inbox and open are re-checked after each one.
  // Messages already queued are still handed out after the connection ended.
  while (I.inbox.empty() && I.open) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) break;
    I.io.restart();
    I.io.run_one_for(end - now);  // returns as soon as one handler ran
  }
  if (I.inbox.empty()) {
    error_ = I.open ? "time-out" : I.read_error;
    return std::nullopt;
  }
  WsMessage m = std::move(I.inbox.front());
  I.inbox.pop_front();
  return m;
}

// Stops at the first receive that waits quiet_s without a message; only data is kept, the binary
// flag is dropped, and last_error is left holding the text of that final empty receive.
std::vector<std::string> WsTestClient::drain(double quiet_s) {
  std::vector<std::string> out;
  while (auto m = receive(quiet_s)) out.push_back(m->data);
  return out;
}

void WsTestClient::close() {
  auto& I = *impl_;
  if (!I.ws || !I.open) return;
  bool done = false;
  // The close result is ignored; while waiting, the pending read also sees the close and ends the
  // read loop.
  I.ws->async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
  I.run_until(done, 2.0);
  // A short extra run gives handlers still pending after the close a chance to finish.
  I.io.restart();
  I.io.run_for(std::chrono::milliseconds(50));
  I.open = false;
}

void WsTestClient::abort() {
  auto& I = *impl_;
  if (!I.ws) return;
  beast::error_code ec;
  // Closing with an error_code overload means a failure here is swallowed rather than thrown, so
  // this is usable from the destructor.
  beast::get_lowest_layer(*I.ws).socket().close(ec);
  I.open = false;
}

bool WsTestClient::is_open() const {
  return impl_->open;
}

}  // namespace kvx::test
