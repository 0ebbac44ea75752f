// Memory per connected tablet: starts the headless server as its own process,
// connects N identified tablets and prints the growth of the server's resident
// memory divided by N.  Usage: tablet_memory <path-to-korvanthelix-headless> [N]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "support/ws_test_client.hpp"

extern char** environ;

namespace {

// Reads /proc/<pid>/status word by word; after the key "VmRSS:" the next number is the resident
// size in KiB, and for any other key the rest of its line is skipped. Returns -1 when the file
// cannot be read or has no such key.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    std::getline(in, key);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <korvanthelix-headless> [tablets]\n", argv[0]);
    return 2;
  }
  // Defaults to 200 tablets; std::stoi throws when the count is not a number.
  const int n = argc > 2 ? std::stoi(argv[2]) : 200;
  kvx::test::TempDir dir;
  // The port is derived from the process id and falls in 20000..39999, e.g. pid 123456 gives 20000
  // + 3456 = 23456.
  const int port = 20000 + static_cast<int>(getpid() % 20000);
  {
    // The inner scope closes the stream, so settings.ini is written out before the server starts
    // and reads it.
    std::ofstream s(dir.path() / "settings.ini");
    s << "[App]\nserver_version = 0.4.1\n[Server]\nport = " << port << "\n";
  }
  const std::string exe = (dir.path() / "korvanthelix-headless").string();
  // The server runs from the temporary folder, so that folder, which holds settings.ini, is its
  // own folder.
  std::filesystem::copy_file(argv[1], exe);
  pid_t pid = 0;
  char* args[] = {const_cast<char*>(exe.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The server's standard output goes to /dev/null so its console output does not mix with the
  // report.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, args, environ) != 0) return 1;
  std::vector<std::unique_ptr<kvx::test::WsTestClient>> tablets;
  auto first = std::make_unique<kvx::test::WsTestClient>();
  // Retries with a 0.5 limit per attempt for up to 10.0, since the spawned server needs time
  // before it listens.
  kvx::test::eventually([&] { return first->connect("127.0.0.1", static_cast<std::uint16_t>(port), "/", "", 0.5); },
                        10.0);
  first->send_text(R"({"type": "identify", "aircraft": "737", "version": "0.4.1"})");
  first->drain(0.3);
  tablets.push_back(std::move(first));
  // The baseline is read after one tablet is connected and a pause, so the server's
  // first-connection cost is not counted per tablet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = rss_kib(pid);
  for (int i = 0; i < n; ++i) {
    auto t = std::make_unique<kvx::test::WsTestClient>();
    // Adding tablets stops at the first connection that fails.
    if (!t->connect("127.0.0.1", static_cast<std::uint16_t>(port))) break;
    t->send_text(R"({"type": "identify", "aircraft": "737", "version": "0.4.1"})");
    tablets.push_back(std::move(t));
  }
  // Draining and then sleeping lets the server finish handling the identify messages before the
  // second reading.
  for (auto& t : tablets) t->drain(0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = rss_kib(pid);
  std::printf("tablets: %d  server RSS before: %ld KiB  after: %ld KiB  per tablet: %.1f KiB\n", n, before, after,
              static_cast<double>(after - before) / n);
  // SIGTERM, then waitpid reaps the child so it does not outlive the run.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}
