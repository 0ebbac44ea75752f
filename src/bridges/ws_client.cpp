/*
 * Wraps a Beast WebSocket over a TCP stream for coroutine use on an Asio executor. connect parses
 * or resolves the host, then connects and handshakes under open_timeout. After that it hands
 * timing to Beast's websocket timeouts and the message size cap, and read, write_text and close
 * run on the open stream. Flags in Impl tie the calls together: writing serialises writes through
 * write_gate, closing stops new writes, and aborted makes a pending connect fail even if its step
 * succeeded. abort drops the raw socket, which ends pending operations, and it is also the last
 * step of close.
 */
#include "bridges/ws_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace kvx {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {
// Each awaited operation returns its error code inside a tuple instead of throwing, so every step
// tests the code itself.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);
}

struct WsClient::Impl {
  Impl(net::any_io_executor ex, WsClientOptions o) : opts(o), ws(ex), write_gate(ex) {
    // The gate's expiry never changes: waiting on it is "until cancel()", and a new
    // waiter does not disturb those already waiting.
    write_gate.expires_at(net::steady_timer::time_point::max());
  }
  WsClientOptions opts;
  websocket::stream<beast::tcp_stream> ws;
  // A timer used as a wake-up signal: writers wait on it and are all woken by cancel() when a
  // write ends or abort runs.
  net::steady_timer write_gate;
  bool writing = false;
  bool open = false;
  // Set once by close and never cleared.
  bool closing = false;
  // Set by abort and never cleared, so a connect after abort fails before any I/O.
  bool aborted = false;
};

WsClient::WsClient(net::any_io_executor ex, WsClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(ex), options)) {}

WsClient::~WsClient() = default;

net::awaitable<error_code> WsClient::connect(std::string host, std::uint16_t port, std::string path,
                                             std::string subprotocol, std::string* error) {
  Impl& d = *impl_;
  auto fail = [&](error_code ec) {
    if (error) *error = ec.message();
    return ec;
  };
  if (d.aborted) co_return fail(net::error::operation_aborted);

  error_code ec;
  tcp::endpoint ep;
  // A literal IP address skips the resolver; only a name goes through async_resolve, and its first
  // result is used.
  const auto address = net::ip::make_address(host, ec);
  if (!ec) {
    ep = tcp::endpoint(address, port);
  } else {
    tcp::resolver resolver(d.ws.get_executor());
    auto [rec, results] = co_await resolver.async_resolve(host, std::to_string(port), tuple_awaitable);
    if (rec) co_return fail(rec);
    if (results.empty()) co_return fail(net::error::host_not_found);
    ep = *results.begin();
  }

  auto& tcp_layer = beast::get_lowest_layer(d.ws);
  // This expiry is only cleared after the handshake, so open_timeout bounds the TCP connect and
  // the handshake together.
  tcp_layer.expires_after(d.opts.open_timeout);
  auto [cec] = co_await tcp_layer.async_connect(ep, tuple_awaitable);
  // abort may run while the connect is pending; a connect that still completed is reported as
  // aborted so the caller does not go on with a dropped socket.
  if (!cec && d.aborted) cec = net::error::operation_aborted;
  if (cec) co_return fail(cec);

  if (!subprotocol.empty()) {
    d.ws.set_option(websocket::stream_base::decorator(
        [subprotocol](websocket::request_type& req) { req.set(http::field::sec_websocket_protocol, subprotocol); }));
  }
  websocket::response_type res;
  // The Host value is host and port, e.g. "localhost" and 8083 give "localhost:8083".
  auto [hec] = co_await d.ws.async_handshake(res, host + ":" + std::to_string(port), path, tuple_awaitable);
  if (!hec && d.aborted) hec = net::error::operation_aborted;
  if (hec) co_return fail(hec);

  // Clears the stream's own expiry so the websocket timeouts take over: close_timeout bounds the
  // closing handshake, and idle_timeout with keep-alive pings watches a quiet peer.
  tcp_layer.expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = d.opts.close_timeout;
  timeouts.idle_timeout = d.opts.idle_timeout;
  timeouts.keep_alive_pings = true;
  d.ws.set_option(timeouts);
  d.ws.read_message_max(d.opts.max_message_bytes);
  d.open = true;
  co_return error_code{};
}

net::awaitable<WsReadResult> WsClient::read() {
  Impl& d = *impl_;
  WsReadResult r;
  // A read before a successful connect, or after abort, reports not_connected without touching the
  // socket.
  if (!d.open) {
    r.ec = net::error::not_connected;
    r.error = r.ec.message();
    co_return r;
  }
  beast::flat_buffer buffer;
  auto [ec, n] = co_await d.ws.async_read(buffer, tuple_awaitable);
  // The peer's normal close sets closed only; ec and error stay empty.
  if (ec == websocket::error::closed) {
    r.closed = true;
  } else if (ec) {
    r.ec = ec;
    r.error = ec.message();
  } else {
    r.message = WsClientMessage{beast::buffers_to_string(buffer.cdata()), !d.ws.got_text()};
  }
  co_return r;
}

net::awaitable<std::optional<std::string>> WsClient::write_text(std::string text) {
  Impl& d = *impl_;
  while (d.writing) co_await d.write_gate.async_wait(tuple_awaitable);
  // Checked after waiting, because close or abort may have come while this call waited.
  if (!d.open || d.closing) co_return std::string("the connection is closed");
  d.writing = true;
  d.ws.text(true);
  auto [ec, n] = co_await d.ws.async_write(net::buffer(text), tuple_awaitable);
  d.writing = false;
  d.write_gate.cancel();
  if (ec) co_return ec.message();
  co_return std::nullopt;
}

net::awaitable<void> WsClient::close() {
  Impl& d = *impl_;
  // A second call returns at once, even while the first is still in its closing handshake.
  if (d.closing) co_return;
  d.closing = true;
  // The closing handshake's result is ignored; abort then drops the socket either way.
  if (d.open && d.ws.is_open()) {
    co_await d.ws.async_close(websocket::close_code::normal, tuple_awaitable);
  }
  abort();
}

void WsClient::abort() {
  Impl& d = *impl_;
  d.aborted = true;
  d.open = false;
  error_code ignored;
  beast::get_lowest_layer(d.ws).socket().close(ignored);
  // Woken writers then see open false and return the closed text.
  d.write_gate.cancel();
}

bool WsClient::is_open() const {
  // False as soon as close begins, before the socket is dropped.
  return impl_->open && !impl_->closing;
}

}  // namespace kvx
