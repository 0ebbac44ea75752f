/*
 * Tests of the web CDU routes on a TestServer. Requests are written as raw HTTP/1.1 text over a
 * plain Boost.Asio socket, and the replies are parsed by hand into a status, lower-cased headers
 * and a body. The tests cover the served files and their headers, the 404 and 405 answers, HEAD,
 * keep-alive and the references inside the page. They also check that WebSocket upgrades still
 * reach the tablet handler on every path, and that a WebRoutes built from its own file table fills
 * in the version only in text files.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/constants.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"
#include "web/web_routes.hpp"

namespace kvx::test {
namespace {

// A status of 0 with no headers is what get returns when no reply could be parsed.
struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Parses every response in raw, in order (keep-alive connections carry several).
std::vector<HttpReply> parse_replies(std::string raw, bool head = false) {
  std::vector<HttpReply> out;
  while (!raw.empty()) {
    const auto end = raw.find("\r\n\r\n");
    // A header block without its blank line is left unparsed and ends the loop.
    if (end == std::string::npos) break;
    HttpReply r;
    std::istringstream head_in(raw.substr(0, end));
    std::string line;
    std::getline(head_in, line);
    // The code sits at characters 9 to 11 of the status line, so "HTTP/1.1 404 Not Found" gives
    // 404.
    r.status = std::stoi(line.substr(9, 3));
    while (std::getline(head_in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The value is taken to start after a colon and one space: "Cache-Control: no-cache" gives
      // the name cache-control and the value no-cache.
      r.headers[name] = line.substr(colon + 2);
    }
    // HEAD replies announce a length but carry no body, so no body bytes are taken. Any other
    // reply must carry Content-Length, or stoul throws on the empty value.
    const std::size_t len = head ? 0 : std::stoul(r.headers["content-length"]);
    r.body = raw.substr(end + 4, len);
    // Dropping the reply just parsed leaves the next keep-alive reply at the front of raw.
    raw.erase(0, end + 4 + len);
    out.push_back(std::move(r));
  }
  return out;
}

// Sends the raw request text on one connection and reads until the server closes.
std::string http_exchange(std::uint16_t port, const std::string& requests) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket sock(io);
  sock.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(sock, boost::asio::buffer(requests));
  std::string raw;
  boost::system::error_code ec;
  // The EOF error lands in ec and is ignored. The call only returns once the server closes, so the
  // last request must ask for Connection: close.
  boost::asio::read(sock, boost::asio::dynamic_buffer(raw), ec);  // until EOF
  return raw;
}

HttpReply get(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
  const auto replies = parse_replies(
      http_exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
      method == "HEAD");
  return replies.empty() ? HttpReply{} : replies.front();
}

class WebHttp : public ::testing::Test {
 protected:
  // srv_ is declared after routes_, so it is destroyed first and the server stops before the
  // routes it uses go away.
  void SetUp() override { port_ = srv_.start(&routes_); }
  WebRoutes routes_;
  TestServer srv_;
  std::uint16_t port_ = 0;
};

TEST_F(WebHttp, KnownPathsAnswerWithTheirTypeAndNoCaching) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/?aircraft=737&side=fo", "text/html; charset=utf-8"},
      {"/cdu.css", "text/css; charset=utf-8"},
      {"/cdu.js", "text/javascript; charset=utf-8"},
      {"/cdu.js?v=2#x", "text/javascript; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
  };
  for (const auto& [target, type] : cases) {
    SCOPED_TRACE(target);
    auto r = get(port_, target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], type);
    EXPECT_EQ(r.headers["cache-control"], "no-cache");
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(r.headers["content-security-policy"].rfind("default-src 'none'; script-src 'self';", 0), 0u);
    EXPECT_EQ(r.headers["x-frame-options"], "DENY");
    EXPECT_FALSE(r.body.empty());
  }
}

TEST_F(WebHttp, UnknownPathsAndOtherMethodsAreRefused) {
  // Only the fixed table is served: no folder, no case folding, no traversal.
  for (const std::string target : {"/nope", "/INDEX.HTML", "/cdu.js/", "//cdu.js", "/../cdu.js", "/assets/cdu.js",
                                   "/%63du.js", "/web_routes.cpp", "/settings.ini", "cdu.js", "*"}) {
    // Each target is sent verbatim, so encoded, doubled-slash and relative forms reach the route
    // table unchanged.
    SCOPED_TRACE(target);
    auto r = get(port_, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not found\n");
  }
  for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(get(port_, "/", method).status, 405);
  }
}

TEST_F(WebHttp, HeadAnswersHeadersOnly) {
  auto full = get(port_, "/cdu.js");
  auto head = get(port_, "/cdu.js", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-type"], "text/javascript; charset=utf-8");
  // HEAD must announce the same length as the full GET body.
  EXPECT_EQ(head.headers["content-length"], std::to_string(full.body.size()));
  EXPECT_TRUE(head.body.empty());
}

TEST_F(WebHttp, PageCarriesTheServerVersionAndOnlyItsOwnFiles) {
  const auto page = get(port_, "/");
  EXPECT_NE(page.body.find("<meta name=\"kvx-version\" content=\"" + std::string(APP_VERSION) + "\">"),
            std::string::npos);
  EXPECT_EQ(page.body.find("@KVX_VERSION@"), std::string::npos);
  // Every file the page loads is one of ours and is served; nothing from elsewhere.
  const std::regex ref(R"((?:src|href)="([^"]*)\")");
  int refs = 0;
  for (std::sregex_iterator it(page.body.begin(), page.body.end(), ref), end; it != end; ++it, ++refs) {
    const std::string target = (*it)[1];
    SCOPED_TRACE(target);
    ASSERT_EQ(target.rfind('/', 0), 0u) << "not a path on this server";
    // A leading "//" is a protocol-relative URL, which would load from another host.
    ASSERT_NE(target.rfind("//", 0), 0u) << "another host";
    EXPECT_EQ(get(port_, target).status, 200);
  }
  EXPECT_GE(refs, 3);  // the stylesheet, the script and the icon
}

TEST_F(WebHttp, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Three pipelined requests where only the last closes the connection; the 404 in the middle must
  // not end it.
  const auto replies = parse_replies(http_exchange(port_,
                                                   "GET /cdu.css HTTP/1.1\r\nHost: h\r\n\r\n"
                                                   "GET /missing HTTP/1.1\r\nHost: h\r\n\r\n"
                                                   "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[1].status, 404);
  EXPECT_EQ(replies[2].status, 200);
}

TEST_F(WebHttp, WebSocketUpgradeStillWorksOnEveryPath) {
  for (const std::string path : {"/", "/index.html", "/cdu.js", "/anything/at/all"}) {
    SCOPED_TRACE(path);
    WsTestClient tablet;
    // The upgrade is accepted on any path, including ones that answer 404 over plain HTTP.
    ASSERT_TRUE(tablet.connect("127.0.0.1", port_, path)) << tablet.last_error();
    ASSERT_TRUE(tablet.send_text(R"({"type": "identify", "aircraft": "777", "version": "0.4.1"})"));
    const auto first = tablet.receive();
    ASSERT_TRUE(first);
    // Identifying as a 777 tablet must be answered first with that aircraft's screen.
    EXPECT_EQ(first->data.rfind(R"({"type": "screen_update", "aircraft": "777")", 0), 0u) << first->data;
  }
}

TEST(WebRoutesTable, VersionFilledInTextFilesOnly) {
  // The explicit length keeps every byte of the literal. This body, under a .png name, must come
  // back byte for byte with its placeholder untouched.
  const std::string binary = std::string("\x89PNG@KVX_VERSION@", 17);
  const EmbeddedFile files[] = {
      {"index.html", "v=@KVX_VERSION@ and @KVX_VERSION@"},
      {"logo.png", binary},
      {"data.bin", "x"},
  };
  const WebRoutes routes(files);
  const std::string v(APP_VERSION);
  // "/" serves index.html, and every placeholder in it is replaced, not just the first.
  EXPECT_EQ(routes.answer("GET", "/").body, "v=" + v + " and " + v);
  EXPECT_EQ(routes.answer("GET", "/index.html").body, "v=" + v + " and " + v);
  EXPECT_EQ(routes.answer("GET", "/logo.png").body, binary);
  EXPECT_EQ(routes.answer("GET", "/logo.png").content_type, "image/png");
  // An extension outside the known types falls back to application/octet-stream.
  EXPECT_EQ(routes.answer("GET", "/data.bin").content_type, "application/octet-stream");
}

}  // namespace
}  // namespace kvx::test
