#include "fake-simbridge/fake_ws_server.hpp"

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace kvx::fake {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Awaiting with as_tuple returns the error code as a value instead of throwing, so each
// operation's failure is tested in place.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);
using WsStream = websocket::stream<beast::tcp_stream>;

struct Outgoing {
  enum Kind { text, binary, close } kind;
  std::string data;
};

struct Session {
  Session(PeerId i, std::shared_ptr<WsStream> s) : id(i), ws(std::move(s)), wake(ws->get_executor()) {
    // The wake timer is set never to expire, so async_wait returns only when enqueue or the end of
    // the read loop cancels it; that cancel is the writer's signal.
    wake.expires_at(net::steady_timer::time_point::max());
  }
  PeerId id;
  std::shared_ptr<WsStream> ws;
  std::deque<Outgoing> queue;
  net::steady_timer wake;
  // Cleared when the read loop ends, which tells the writer to quit even with messages still
  // queued.
  bool open = true;
};

// Reports whether the Sec-WebSocket-Protocol header lists protocol among its comma-separated,
// space-trimmed tokens; e.g. "chat, mcdu" offers mcdu. A missing header gives an empty list and
// false.
bool offers(const http::request<http::string_body>& req, const std::string& protocol) {
  const auto header = req[http::field::sec_websocket_protocol];
  std::string_view list(header.data(), header.size());
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view token = list.substr(0, comma);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token == protocol) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

struct FakeWsServer::Impl {
  Impl(Config c, Handlers h) : config(std::move(c)), handlers(std::move(h)), work(net::make_work_guard(io)) {}

  Config config;
  Handlers handlers;
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work;
  std::thread thread;
  // The members below belong to the server's thread.
  std::optional<tcp::acceptor> acceptor;
  bool listening = false;
  std::map<PeerId, std::shared_ptr<Session>> sessions;
  PeerId next_id = 1;
  // count and port are atomic because peer_count and port read them from caller threads.
  std::atomic<std::size_t> count{0};
  std::atomic<std::uint16_t> port{0};
  bool stopped = false;

  // Runs fn on the server's thread and waits for it.
  template <typename F>
  auto run_sync(F fn) {
    using R = decltype(fn());
    // When already on the server thread, fn runs directly, since posting it and waiting there
    // would block the only thread that could run it.
    if (io.get_executor().running_in_this_thread()) return fn();
    std::packaged_task<R()> task(std::move(fn));
    auto fut = task.get_future();
    // The task is captured by reference; it stays alive because fut.get waits for it to finish
    // before run_sync returns.
    net::post(io, [&task] { task(); });
    return fut.get();
  }

  void bind(std::uint16_t p) {
    acceptor.emplace(io);
    const tcp::endpoint ep(net::ip::make_address("127.0.0.1"), p);
    acceptor->open(ep.protocol());
    acceptor->set_option(net::socket_base::reuse_address(true));
    acceptor->bind(ep);
    // With p zero the system picks a free port; the chosen port is stored so that start and port
    // can return it.
    port = acceptor->local_endpoint().port();
  }

  void listen() {
    if (listening) return;
    // pause closes the acceptor, so resume binds again to the stored port before listening.
    if (!acceptor || !acceptor->is_open()) bind(port);
    acceptor->listen(net::socket_base::max_listen_connections);
    listening = true;
    net::co_spawn(io, accept_loop(this), net::detached);
  }

  void unlisten() {
    listening = false;
    if (acceptor) {
      beast::error_code ignored;
      acceptor->close(ignored);
    }
  }

  static net::awaitable<void> accept_loop(Impl* self) {
    for (;;) {
      if (!self->acceptor || !self->listening) co_return;
      auto [ec, socket] = co_await self->acceptor->async_accept(tuple_awaitable);
      // unlisten closes the acceptor, which aborts the pending accept and ends the loop. Other
      // accept errors are skipped, and accepting continues.
      if (ec == net::error::operation_aborted || !self->listening) co_return;
      if (ec) continue;
      net::co_spawn(self->io, serve(self, std::move(socket)), net::detached);
    }
  }

  static net::awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::string_body>& req,
                                     http::status status, std::string body) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.body() = std::move(body);
    res.prepare_payload();
    co_await http::async_write(stream, res, tuple_awaitable);
  }

  static net::awaitable<void> serve(Impl* self, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // The upgrade request must arrive within 10 seconds. After the handshake this timeout is
    // cleared, and the WebSocket timeouts apply instead.
    stream.expires_after(std::chrono::seconds(10));
    auto [rec, n] = co_await http::async_read(stream, buffer, req, tuple_awaitable);
    if (rec) co_return;
    if (!websocket::is_upgrade(req)) {
      co_await refuse(stream, req, http::status::bad_request, "WebSocket only\n");
      co_return;
    }
    // The target must equal the configured path exactly, so a request carrying a query string is
    // refused.
    if (std::string_view(req.target().data(), req.target().size()) != self->config.path) {
      co_await refuse(stream, req, http::status::not_found, "no such endpoint\n");
      co_return;
    }
    const std::string& proto = self->config.required_subprotocol;
    if (!proto.empty() && !offers(req, proto)) {
      co_await refuse(stream, req, http::status::bad_request, "sub-protocol " + proto + " required\n");
      co_return;
    }
    stream.expires_never();
    auto ws = std::make_shared<WsStream>(std::move(stream));
    ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The required sub-protocol is echoed in the handshake response.
    if (!proto.empty()) {
      ws->set_option(websocket::stream_base::decorator(
          [proto](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, proto); }));
    }
    auto [aec] = co_await ws->async_accept(req, tuple_awaitable);
    if (aec) co_return;

    // Session ids start at 1 and only grow, so a closed peer's id is never reused.
    auto session = std::make_shared<Session>(self->next_id++, ws);
    self->sessions[session->id] = session;
    ++self->count;
    // The session is registered and its writer started before on_open runs, so messages the
    // handler sends to the new peer are queued for it.
    net::co_spawn(self->io, writer(session), net::detached);
    if (self->handlers.on_open) self->handlers.on_open(session->id);
    for (;;) {
      beast::flat_buffer in;
      auto [ec, bytes] = co_await ws->async_read(in, tuple_awaitable);
      if (ec) break;
      if (self->handlers.on_message) {
        // The binary flag is the reverse of got_text for the frame just read.
        self->handlers.on_message(session->id, beast::buffers_to_string(in.cdata()), !ws->got_text());
      }
    }
    // Any read error, including a close from the peer, ends the session. The writer is woken to
    // quit, and the session leaves the map before on_close runs.
    session->open = false;
    session->wake.cancel();
    self->sessions.erase(session->id);
    --self->count;
    if (self->handlers.on_close) self->handlers.on_close(session->id);
  }

  static net::awaitable<void> writer(std::shared_ptr<Session> s) {
    for (;;) {
      while (s->queue.empty() && s->open) co_await s->wake.async_wait(tuple_awaitable);
      if (!s->open) co_return;
      Outgoing out = std::move(s->queue.front());
      s->queue.pop_front();
      // A queued close sends a normal close frame and ends the writer; anything queued after it is
      // never sent.
      if (out.kind == Outgoing::close) {
        co_await s->ws->async_close(websocket::close_code::normal, tuple_awaitable);
        co_return;
      }
      // The frame type is set before each write, because the stream keeps the last binary setting.
      s->ws->binary(out.kind == Outgoing::binary);
      auto [ec, n] = co_await s->ws->async_write(net::buffer(out.data), tuple_awaitable);
      if (ec) co_return;
    }
  }

  void enqueue(Session& s, Outgoing out) {
    s.queue.push_back(std::move(out));
    // Runs only on the server thread. Cancelling the wake timer rouses a writer waiting on an
    // empty queue.
    s.wake.cancel();
  }
};

FakeWsServer::FakeWsServer(Config config, Handlers handlers)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(handlers))) {}

FakeWsServer::~FakeWsServer() {
  stop();
}

std::uint16_t FakeWsServer::start(std::uint16_t port, bool listening) {
  // The thread starts first so that run_sync has a running io_context for bind. The work guard
  // keeps io.run from returning while there is no work.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  std::string error = impl_->run_sync([&]() -> std::string {
    try {
      impl_->bind(port);
      if (listening) impl_->listen();
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  if (!error.empty()) {
    // A failed bind or listen shuts the thread down before throwing, so a failed start leaves
    // nothing running.
    stop();
    throw std::runtime_error("cannot open 127.0.0.1:" + std::to_string(port) + ": " + error);
  }
  return impl_->port;
}

void FakeWsServer::pause() {
  impl_->run_sync([this] { impl_->unlisten(); });
}

void FakeWsServer::resume() {
  impl_->run_sync([this] { impl_->listen(); });
}

void FakeWsServer::send(PeerId peer, std::string data, bool binary) {
  // Posted rather than run through run_sync, so send never blocks. A peer that is gone by the time
  // the post runs is skipped without error.
  net::post(impl_->io, [impl = impl_.get(), peer, data = std::move(data), binary]() mutable {
    auto it = impl->sessions.find(peer);
    if (it != impl->sessions.end()) {
      impl->enqueue(*it->second, {binary ? Outgoing::binary : Outgoing::text, std::move(data)});
    }
  });
}

void FakeWsServer::broadcast(std::string data, bool binary) {
  net::post(impl_->io, [impl = impl_.get(), data = std::move(data), binary] {
    // Each session's queue gets its own copy of data.
    for (auto& [id, s] : impl->sessions) impl->enqueue(*s, {binary ? Outgoing::binary : Outgoing::text, data});
  });
}

void FakeWsServer::close_all() {
  impl_->run_sync([this] {
    for (auto& [id, s] : impl_->sessions) impl_->enqueue(*s, {Outgoing::close, {}});
  });
}

void FakeWsServer::abort_all() {
  impl_->run_sync([this] {
    for (auto& [id, s] : impl_->sessions) {
      beast::error_code ignored;
      // Closing the raw socket skips the close handshake; the pending read fails, and each session
      // ends through its normal path.
      beast::get_lowest_layer(*s->ws).socket().close(ignored);
    }
  });
}

void FakeWsServer::stop() {
  // A second stop, or one without start, does nothing, because the thread is then already joined
  // or was never started.
  if (!impl_->thread.joinable()) return;
  impl_->run_sync([this] {
    impl_->unlisten();
    for (auto& [id, s] : impl_->sessions) {
      beast::error_code ignored;
      beast::get_lowest_layer(*s->ws).socket().close(ignored);
    }
  });
  // Releasing the guard and stopping io make run return, so the thread can be joined even with
  // coroutines still pending.
  impl_->work.reset();
  impl_->io.stop();
  impl_->thread.join();
}

std::size_t FakeWsServer::peer_count() const {
  return impl_->count;
}

std::uint16_t FakeWsServer::port() const {
  return impl_->port;
}

}  // namespace kvx::fake
