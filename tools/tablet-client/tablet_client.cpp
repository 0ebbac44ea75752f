// korvanthelix-tablet: a command-line tablet for the tablet protocol.
// Connects, identifies as the chosen family and version, prints every message it
// receives (one per line, binary ones marked) and sends the keys typed on stdin.
//
//   korvanthelix-tablet [--host H] [--port P] [--aircraft TYPE] [--version V] [--side capt|fo]
//
// Each input line is a key name sent as key_press ("EXEC", "A", "CLR"...), or a
// command: ":side fo", ":side capt", ":identify TYPE [VERSION]", ":raw {json}", ":quit".
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Members are used only on the io_context thread; the input thread reaches them through net::post,
// so outbox and writing need no lock.
struct Client {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  bool writing = false;

  // A websocket stream allows one async_write at a time, so a write starts only when none is
  // running; later messages wait in order.
  void send(std::string text) {
    outbox.push_back(std::move(text));
    if (!writing) write_next();
  }
  void write_next() {
    if (outbox.empty()) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(true);
    // The buffer points into outbox.front(), which is popped only once the write completes.
    // Pushing onto a deque keeps existing elements in place, so later sends do not move it.
    ws.async_write(net::buffer(outbox.front()), [this](beast::error_code ec, std::size_t) {
      if (ec) {
        std::cerr << "send failed: " << ec.message() << "\n";
        io.stop();
        return;
      }
      outbox.pop_front();
      write_next();
    });
  }
  void read_next() {
    // Reads one whole message, prints it, clears the buffer and reads again. Any error stops the
    // io_context, which ends main.
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        std::cerr << "connection ended: " << ec.message() << "\n";
        io.stop();
        return;
      }
      const std::string msg = beast::buffers_to_string(buffer.data());
      buffer.clear();
      std::cout << (ws.got_binary() ? "[binary] " : "") << msg << std::endl;
      read_next();
    });
  }
};

std::string identify(const std::string& aircraft, const std::string& version) {
  return "{\"type\": \"identify\", \"aircraft\": " + json_string(aircraft) + ", \"version\": " + json_string(version) +
         "}";
}

}  // namespace

int main(int argc, char** argv) {
  // Options are read in pairs, so a final option without a value is ignored.
  std::string host = "127.0.0.1", port = "8765", aircraft = "737", version = "0.4.1", side;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--host")
      host = val;
    else if (opt == "--port")
      port = val;
    else if (opt == "--aircraft")
      aircraft = val;
    else if (opt == "--version")
      version = val;
    else if (opt == "--side")
      side = val;
    else {
      std::cerr << "unknown option " << opt << "\n";
      return 2;
    }
  }
  Client c;
  try {
    tcp::resolver resolver(c.io);
    const auto results = resolver.resolve(host, port);
    // Resolving, connecting and the handshake run synchronously before the io_context starts; any
    // failure exits with status 1.
    beast::get_lowest_layer(c.ws).connect(results);
    c.ws.handshake(host + ":" + port, "/");
  } catch (const std::exception& e) {
    std::cerr << "cannot connect to " << host << ":" << port << ": " << e.what() << "\n";
    return 1;
  }
  std::cerr << "connected to " << host << ":" << port << " as " << aircraft << " " << version << "\n";
  c.send(identify(aircraft, version));
  if (!side.empty()) c.send("{\"type\": \"select_side\", \"side\": " + json_string(side) + "}");
  c.read_next();

  // The work guard stops run() from returning merely because no operation is pending.
  auto guard = net::make_work_guard(c.io);
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      std::string msg;
      if (line == ":quit") break;
      // With no space after :identify, the whole rest is the aircraft and the --version value is
      // kept.
      if (line.rfind(":side ", 0) == 0) {
        msg = "{\"type\": \"select_side\", \"side\": " + json_string(line.substr(6)) + "}";
      } else if (line.rfind(":identify ", 0) == 0) {
        const std::string rest = line.substr(10);
        const auto sp = rest.find(' ');
        msg = identify(rest.substr(0, sp), sp == std::string::npos ? version : rest.substr(sp + 1));
      } else if (line.rfind(":raw ", 0) == 0) {
        // The remainder is sent as it stands, with no check that it is JSON.
        msg = line.substr(5);
      } else {
        msg = "{\"type\": \"key_press\", \"key\": " + json_string(line) + "}";
      }
      // msg is captured by value because the lambda runs later on the io thread.
      net::post(c.io, [&c, msg] { c.send(msg); });
    }
    // On :quit or end of input, a normal close is requested and the io_context stops once the
    // close completes.
    net::post(c.io,
              [&c] { c.ws.async_close(websocket::close_code::normal, [&c](beast::error_code) { c.io.stop(); }); });
  });
  c.io.run();
  // run() can return while the input thread is still blocked in getline, so the thread is detached
  // rather than joined.
  input.detach();
  return 0;
}
