#pragma once

// Helpers for the Windows tests: where the fakes are, the fake iFly plug-in as a
// child process, and the files the fakes write.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform.hpp"
#include "support/test_support.hpp"

namespace kvx::test {

// The fakes copied beside the test executable by the build.
inline std::filesystem::path fakes_dir() {
  return get_app_directory() / "fakes";
}

// Whether we run under wine (its ntdll exports wine_get_version).
inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline void append_line(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// fake-ifly-plugin.exe run as a child process talking through a temp folder.
// Ended (TerminateProcess) at destruction if still running.
class FakeIflyProcess {
 public:
  explicit FakeIflyProcess(const std::vector<std::string>& args = {}) { start(args); }
  ~FakeIflyProcess() { kill(); }
  FakeIflyProcess(const FakeIflyProcess&) = delete;
  FakeIflyProcess& operator=(const FakeIflyProcess&) = delete;

  // Starts the process (again) and waits until its block and windows exist.
  void start(const std::vector<std::string>& args) {
    kill();
    std::filesystem::remove(dir_.path() / "ready.txt");
    std::wstring cmd =
        L"\"" + (fakes_dir() / "fake-ifly-plugin.exe").wstring() + L"\" \"" + dir_.path().wstring() + L"\"";
    for (const auto& a : args) cmd += L" \"" + std::filesystem::path(a).wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    ready_ = eventually([&] { return std::filesystem::exists(dir_.path() / "ready.txt"); }, 30.0);
  }
  // Ends the process at once, as a crash or an unload would.
  void kill() {
    if (!process_) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  bool ready() const { return ready_; }
  void command(const std::string& line) { append_line(dir_.path() / "control.txt", line); }
  std::vector<std::string> keys() const { return read_lines(dir_.path() / "keys.txt"); }
  bool wait_keys(std::size_t n) const {
    return eventually([&] { return keys().size() >= n; }, 10.0);
  }

 private:
  TempDir dir_;
  HANDLE process_ = nullptr;
  bool ready_ = false;
};

}  // namespace kvx::test
