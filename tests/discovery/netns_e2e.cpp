// The advertisement seen from another host: the real headless server runs in one
// network namespace with its own avahi-daemon, an independent querier and a
// tablet in a second one. Needs root; skipped otherwise. Nothing here runs in the
// machine's own network namespace.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace {

#define HARNESS_PATH KVX_DISCOVERY_TEST_DIR "/netns_harness.sh"
const std::string HARNESS = HARNESS_PATH;
const std::string QUERIER = KVX_DISCOVERY_TEST_DIR "/mdns_query.py";
const std::string TABLET = KVX_DISCOVERY_TEST_DIR "/tablet_probe.py";
const std::string SERVICE = "_korvanthelix._tcp.local";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command through the shell; returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Starts argv in the background with both outputs in `log`; returns its PID.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int stop(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int st = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    usleep(100'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// Namespaces of an earlier run that was killed before its clean-up (a ctest
// time-out kills without a chance to clean): their owner PID no longer exists.
void remove_stale_namespaces() {
  std::istringstream names(run("ip netns list 2>/dev/null").second);
  std::string line;
  while (std::getline(names, line)) {
    if (!line.starts_with("kvxt-") || !line.ends_with("-server")) continue;
    const std::string owner = line.substr(5, line.find('-', 5) - 5);
    if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::exists("/proc/" + owner)) continue;
    run("KVX_PREFIX=kvxt-" + owner + " " + HARNESS + " down >/dev/null 2>&1");
  }
}

// Ctrl+C or a TERM during a run still removes this run's namespaces and daemons.
char g_down_prefix[64];
extern "C" void on_fatal_signal(int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    char* const env[] = {g_down_prefix, const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    char* const argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>(HARNESS_PATH), const_cast<char*>("down"),
                          nullptr};
    execve("/bin/bash", argv, env);
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
  signal(sig, SIG_DFL);
  raise(sig);
}

bool have(const char* tool) {
  return run(std::string("command -v ") + tool + " >/dev/null 2>&1").first == 0;
}

class DiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces)";
    for (const char* t : {"ip", "dbus-daemon", "avahi-daemon", "python3", "unshare"})
      if (!have(t)) GTEST_SKIP() << t << " is not installed";
    remove_stale_namespaces();
    prefix_ = "kvxt-" + std::to_string(getpid());
    env_ = "KVX_PREFIX=" + prefix_ + " ";
    std::snprintf(g_down_prefix, sizeof g_down_prefix, "KVX_PREFIX=%s", prefix_.c_str());
    signal(SIGINT, on_fatal_signal);
    signal(SIGTERM, on_fatal_signal);
    const auto [rc, out] = run(env_ + HARNESS + " up 2>&1");
    ASSERT_EQ(rc, 0) << out;
    up_ = true;
    ns_s_ = prefix_ + "-server";
    ns_t_ = prefix_ + "-tablet";
    ns_l_ = prefix_ + "-lo";
    bus_ = "unix:path=/tmp/" + prefix_ + "-mdns/system_bus_socket";
  }

  void TearDown() override {
    stop(server_);
    if (up_) run(env_ + HARNESS + " down 2>&1");
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
  }

  // The headless server from a folder of its own (settings.ini and the log go beside it).
  void start_server() {
    fs::copy_file(KVX_HEADLESS_EXE, dir_.path() / "korvanthelix-headless");
    server_ = spawn({"ip", "netns", "exec", ns_s_, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_,
                     (dir_.path() / "korvanthelix-headless").string()},
                    dir_.path() / "stdout.txt");
    ASSERT_TRUE(kvx::test::eventually(
        [&] { return server_log().find("WebSocket server listening") != std::string::npos; }, 20.0))
        << server_log() << read_file(dir_.path() / "stdout.txt");
  }

  std::string server_log() const { return read_file(dir_.path() / "Korvanthelix_log.txt"); }

  std::pair<int, std::string> in_tablet_ns(const std::string& cmd) { return run("ip netns exec " + ns_t_ + " " + cmd); }

  std::string prefix_, env_, ns_s_, ns_t_, ns_l_, bus_;
  bool up_ = false;
  pid_t server_ = -1;
  kvx::test::TempDir dir_;
};

TEST_F(DiscoveryNetns, TabletResolvesTheServiceAndSeesItWithdrawnAtQuit) {
  start_server();
  ASSERT_NE(server_log().find("mDNS service registered (Auto-discovery enabled)"), std::string::npos) << server_log();
  EXPECT_NE(server_log().find("Server started on 10.77.0.1:8765"), std::string::npos) << server_log();

  // PTR, SRV, TXT and A, resolved by a querier that shares nothing with the server.
  const auto [rc, out] = in_tablet_ns("python3 " + QUERIER + " --ifaddr 10.77.0.2 browse " + SERVICE + " --timeout 10");
  ASSERT_EQ(rc, 0) << out;
  const auto found = nlohmann::json::parse(out);
  const auto expected = nlohmann::json::parse(R"([{"instance": "Korvanthelix Server", "host": "korvanthelix.local.",
      "port": 8765, "txt": ["version=0.4.1"], "addresses": ["10.77.0.1"]}])");
  EXPECT_EQ(found, expected) << out;

  // What was found is where a tablet connects.
  const auto tablet = in_tablet_ns("python3 " + TABLET + " 10.77.0.1 8765");
  EXPECT_EQ(tablet.first, 0) << tablet.second;

  // Quit: the record is withdrawn with a goodbye, then no longer answers.
  const pid_t listener = spawn({"ip", "netns", "exec", ns_t_, "python3", QUERIER, "--ifaddr", "10.77.0.2", "goodbye",
                                SERVICE, "--timeout", "15"},
                               dir_.path() / "goodbye.txt");
  usleep(500'000);  // the listener joins the group before the server quits
  EXPECT_EQ(stop(server_), 0);
  server_ = -1;
  int st = 0;
  waitpid(listener, &st, 0);
  const std::string goodbye = read_file(dir_.path() / "goodbye.txt");
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << goodbye;
  auto bye = nlohmann::json::parse(goodbye.substr(0, goodbye.find('\n')), nullptr, false);
  bool ptr_bye = false;
  for (const auto& rr : bye.is_array() ? bye : nlohmann::json::array())
    if (rr["type"] == "PTR" && rr["data"] == "Korvanthelix Server._korvanthelix._tcp.local." && rr["ttl"] == 0)
      ptr_bye = true;
  EXPECT_TRUE(ptr_bye) << goodbye;
  EXPECT_NE(server_log().find("mDNS service unregistered"), std::string::npos) << server_log();

  const auto after = in_tablet_ns("python3 " + QUERIER + " --ifaddr 10.77.0.2 browse " + SERVICE + " --timeout 3");
  EXPECT_EQ(after.first, 1) << after.second;
  EXPECT_EQ(nlohmann::json::parse(after.second), nlohmann::json::array());
}

TEST_F(DiscoveryNetns, WithoutTheDaemonOneErrorAndTabletsAreStillServed) {
  const auto [rc, out] = run(env_ + HARNESS + " avahi-stop 2>&1");
  ASSERT_EQ(rc, 0) << out;
  start_server();
  const std::string log = server_log();
  size_t errors = 0;
  for (size_t at = log.find("ERROR - "); at != std::string::npos; at = log.find("ERROR - ", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
  EXPECT_NE(log.find("ERROR - mDNS not available — auto-discovery disabled ("), std::string::npos) << log;
  EXPECT_EQ(log.find("mDNS service registered"), std::string::npos) << log;

  const auto tablet = in_tablet_ns("python3 " + TABLET + " 10.77.0.1 8765");
  EXPECT_EQ(tablet.first, 0) << tablet.second;
  EXPECT_EQ(stop(server_), 0);
  server_ = -1;
  EXPECT_EQ(server_log().find("mDNS service unregistered"), std::string::npos);
}

TEST_F(DiscoveryNetns, LocalAddressFollowsTheDefaultRouteElseLoopback) {
  // An extra address on another interface, sorting first, must not win over the
  // address of the interface that carries the default route.
  ASSERT_EQ(run("ip -n " + ns_s_ + " addr add 10.1.1.1/32 dev lo").first, 0);
  const auto routed = run("ip netns exec " + ns_s_ + " " KVX_LOCAL_IP_PROBE_EXE);
  EXPECT_EQ(routed.second, "10.77.0.1\n");
  // Loopback only, under a host name that resolves to nothing else.
  const auto lonely = run("ip netns exec " + ns_l_ + " unshare --uts sh -c 'hostname " + prefix_ +
                          "-nohost && exec " KVX_LOCAL_IP_PROBE_EXE "'");
  EXPECT_EQ(lonely.second, "127.0.0.1\n");
}

}  // namespace
