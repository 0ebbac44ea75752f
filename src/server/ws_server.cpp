/*
 * Accepts TCP connections and serves each in its own detached coroutine. A connection's plain HTTP
 * requests are answered from HttpRoutes until one asks for a WebSocket upgrade. After the
 * handshake, a WsTabletConnection is handed to ClientHandler::on_open, and a separate writer
 * coroutine drains that connection's bounded queue. The read loop passes each incoming message to
 * on_message. When reading stops, close ends the writer and on_close is awaited.
 */
#include "server/ws_server.hpp"

#include <deque>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "server/client_handler.hpp"
#include "server/http_routes.hpp"

namespace kvx {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
// Awaited operations return their error code in a tuple instead of throwing, so each result is
// checked by hand.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);

namespace {

using WsStream = websocket::stream<beast::tcp_stream>;

// One tablet connection. The outgoing queue belongs to this connection alone, so
// a tablet that stops reading never delays what the others receive.
class WsTabletConnection final : public TabletConnection {
 public:
  // wake_ is used only as a signal: its wait never expires, and cancel wakes the writer.
  WsTabletConnection(net::any_io_executor ex, std::string ip, std::uint16_t port, std::size_t bound)
      : ip_(std::move(ip)), port_(port), bound_(bound), wake_(ex) {}

  bool send_text(std::string text, std::string* error) override { return enqueue(false, std::move(text), error); }
  bool send_binary(std::string data, std::string* error) override { return enqueue(true, std::move(data), error); }
  const std::string& ip() const override { return ip_; }
  std::uint16_t port() const override { return port_; }

  void close() {
    // The writer sees open_ false after waking and exits. Anything still queued is dropped.
    open_ = false;
    wake_.cancel();
  }

  // Sends the queued messages in order. A free coroutine holding both objects,
  // so neither can go while a write is under way.
  static net::awaitable<void> writer(std::shared_ptr<WsTabletConnection> self, std::shared_ptr<WsStream> ws) {
    for (;;) {
      // The outcome of the wait is ignored; the loop condition is checked again after each wakeup.
      while (self->queue_.empty() && self->open_) {
        self->wake_.expires_at(net::steady_timer::time_point::max());
        co_await self->wake_.async_wait(tuple_awaitable);
      }
      if (!self->open_) break;
      // Moved into the coroutine frame so that the buffer outlives the asynchronous write.
      auto [binary, data] = std::move(self->queue_.front());
      self->queue_.pop_front();
      ws->binary(binary);
      auto [ec, n] = co_await ws->async_write(net::buffer(data), tuple_awaitable);
      // Released whether or not the write succeeded.
      self->backlog_ -= data.size();
      if (ec) {
        // Later sends fail, and their error text includes this message.
        self->open_ = false;
        self->error_ = ec.message();
        break;
      }
    }
    self->queue_.clear();
    self->backlog_ = 0;
  }

 private:
  bool enqueue(bool binary, std::string data, std::string* error) {
    if (!open_) {
      if (error) *error = error_.empty() ? "connection closed" : "connection closed: " + error_;
      return false;
    }
    // Checks the bound before queuing. With the default 4,194,304 bytes, a backlog of 4,000,000
    // plus a 200,000-byte message is refused, and nothing changes.
    if (backlog_ + data.size() > bound_) {
      if (error) *error = fmt::format("tablet is not reading: {} bytes already waiting", backlog_);
      return false;
    }
    backlog_ += data.size();
    queue_.emplace_back(binary, std::move(data));
    // Wakes a waiting writer. If the writer is mid-write, it finds the message on its next check.
    wake_.cancel();
    return true;
  }

  std::string ip_;
  std::uint16_t port_;
  std::size_t bound_;
  std::size_t backlog_ = 0;
  bool open_ = true;
  std::string error_;
  std::deque<std::pair<bool, std::string>> queue_;
  net::steady_timer wake_;
};

std::chrono::steady_clock::duration seconds(double s) {
  // Fractional seconds become a clock duration; for example, 30.0 becomes 30 s.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

net::awaitable<void> answer_http(beast::tcp_stream& stream, const http::request<http::string_body>& req,
                                 const HttpRoutes* routes) {
  // Without routes, every request gets the default 404 "Not found".
  HttpAnswer a;
  if (routes)
    a = routes->answer(std::string_view(req.method_string().data(), req.method_string().size()),
                       std::string_view(req.target().data(), req.target().size()));
  http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
  res.set(http::field::server, "Korvanthelix");
  res.set(http::field::content_type, a.content_type);
  res.set(http::field::cache_control, a.cache_control);
  res.set("X-Content-Type-Options", "nosniff");
  // res.set replaces existing fields, so a route's header overrides a default header of the same
  // name.
  for (const auto& [name, value] : a.headers) res.set(name, value);
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::head) {
    // HEAD reports the length of the body a GET would get, but sends no body.
    res.content_length(a.body.size());
  } else {
    res.body() = std::move(a.body);
    res.prepare_payload();
  }
  co_await http::async_write(stream, res, tuple_awaitable);
}

net::awaitable<void> serve_connection(tcp::socket socket, ClientHandler& handler, const HttpRoutes* routes,
                                      WsServerOptions opts) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  // If the peer address cannot be read, the connection is still served as "?" with port 0.
  const std::string ip = ec ? std::string("?") : remote.address().to_string();
  const std::uint16_t port = ec ? 0 : remote.port();

  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  // Plain HTTP requests are answered until one asks for the WebSocket upgrade.
  for (;;) {
    // A fresh parser for each request, with 16 KiB of headers, a 64 KiB body and the handshake
    // timeout for each read.
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    stream.expires_after(seconds(opts.handshake_timeout_s));
    auto [rec, n] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
    // A read error or timeout ends the connection without a reply.
    if (rec) co_return;
    req = parser.release();
    // The upgrade request stays in req for async_accept.
    if (websocket::is_upgrade(req)) break;
    co_await answer_http(stream, req, routes);
    if (!req.keep_alive()) {
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
  }
  // The WebSocket's own timeouts replace the stream's from here on.
  stream.expires_never();

  auto ws = std::make_shared<WsStream>(std::move(stream));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = seconds(opts.handshake_timeout_s);
  timeouts.idle_timeout = seconds(opts.idle_timeout_s);
  timeouts.keep_alive_pings = true;
  ws->set_option(timeouts);
  ws->read_message_max(opts.max_message_bytes);
  // The handshake is answered from the already-read request.
  auto [aec] = co_await ws->async_accept(req, tuple_awaitable);
  if (aec) co_return;

  auto ex = co_await net::this_coro::executor;
  auto conn = std::make_shared<WsTabletConnection>(ex, ip, port, opts.max_backlog_bytes);
  // on_open runs before the writer starts, so messages it sends are queued first.
  auto session = handler.on_open(conn);
  // The writer shares ownership of both objects, so they outlive this coroutine while a write is
  // pending.
  net::co_spawn(ex, WsTabletConnection::writer(conn, ws), net::detached);

  beast::flat_buffer in;
  for (;;) {
    in.clear();
    auto [rec, n] = co_await ws->async_read(in, tuple_awaitable);
    // The loop also ends when the idle timeout fires.
    if (rec) break;  // closed, broken or timed out: no log line of its own
    const auto data = in.cdata();
    handler.on_message(*session, std::string_view(static_cast<const char*>(data.data()), data.size()));
  }
  // Closed before on_close, so sends made during on_close fail instead of queuing.
  conn->close();
  co_await handler.on_close(session);
}

}  // namespace

net::awaitable<void> WsServer::run(WsServerOptions opts, std::function<void(std::uint16_t)> on_listening) {
  auto ex = co_await net::this_coro::executor;
  tcp::acceptor acceptor(ex);
  const tcp::endpoint ep(net::ip::make_address(opts.address), opts.port);
  acceptor.open(ep.protocol());
  if constexpr (!WINDOWS) {
    // As servers on POSIX do: a restart may bind while old connections linger in TIME_WAIT.
    acceptor.set_option(net::socket_base::reuse_address(true));
  }
  acceptor.bind(ep);
  acceptor.listen(net::socket_base::max_listen_connections);
  // The port comes from the bound socket, so port 0 reports the port the system chose.
  if (on_listening) on_listening(acceptor.local_endpoint().port());
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
    // An aborted accept means the acceptor was closed. Other accept errors skip to the next
    // connection.
    if (ec == net::error::operation_aborted) co_return;
    if (ec) continue;
    net::co_spawn(
        ex,
        [](tcp::socket s, ClientHandler& h, const HttpRoutes* r, WsServerOptions o) -> net::awaitable<void> {
          // An exception in one connection is logged there and never reaches the accept loop.
          try {
            co_await serve_connection(std::move(s), h, r, o);
          } catch (const std::exception& e) {
            log_error(fmt::format("Tablet connection error: {}", e.what()));
          }
        }(std::move(socket), handler_, routes_, opts),
        net::detached);
  }
}

}  // namespace kvx
