// fake-ifly-plugin.exe: the fake iFly plug-in as a Windows process. It publishes
// the plug-in core's block in the named file mapping, owns the hidden key window
// (or windows), registers the key message, and records every WM_COPYDATA.
//
//   fake-ifly-plugin.exe <folder> [--window TITLE]... [--state N] [--blank]
//
// <folder> holds the files a test talks through:
//   control.txt  commands, one a line, appended by the test and read every 20 ms;
//   keys.txt     one line per WM_COPYDATA received (written and flushed at once);
//   ready.txt    written once the block and windows exist.
// Commands: "state N", "light NAME VALUE" (FAIL, MSG, EXEC, CALL, OFST; 0..2),
// "text ROW COL TEXT", "ident", "window add TITLE", "window remove TITLE",
// "block close" (unmaps and closes the mapping: the block disappears for new
// openers), "block open", "exit".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_ifly_plugin.hpp"

namespace {

namespace fs = std::filesystem;

constexpr UINT_PTR TICK_TIMER = 1;
constexpr UINT TICK_MS = 20;
constexpr wchar_t WINDOW_CLASS[] = L"KvxFakeIflyPluginWindow";

struct Plugin {
  fake_ifly::FakeIflyPlugin core;
  fs::path folder;
  HANDLE mapping = nullptr;
  std::uint8_t* view = nullptr;
  UINT key_message = 0;
  std::map<HWND, std::string> windows;  // our windows and their titles
  std::streamoff control_read = 0;
  bool done = false;
};

Plugin* g_plugin = nullptr;

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

void append_line(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line << '\n';
  out.flush();
}

bool open_block(Plugin& p) {
  if (p.view) return true;
  p.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                 static_cast<DWORD>(fake_ifly::BLOCK_SIZE), widen(fake_ifly::BLOCK_NAME).c_str());
  if (!p.mapping) return false;
  p.view = static_cast<std::uint8_t*>(MapViewOfFile(p.mapping, FILE_MAP_ALL_ACCESS, 0, 0, fake_ifly::BLOCK_SIZE));
  if (!p.view) {
    CloseHandle(p.mapping);
    p.mapping = nullptr;
    return false;
  }
  return true;
}

void close_block(Plugin& p) {
  if (p.view) UnmapViewOfFile(p.view);
  if (p.mapping) CloseHandle(p.mapping);
  p.view = nullptr;
  p.mapping = nullptr;
}

// The core keeps the block; the mapping shows a copy of it, refreshed every tick.
void publish_block(Plugin& p) {
  if (p.view) p.core.read(0, p.view, fake_ifly::BLOCK_SIZE);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Plugin* p = g_plugin;
  if (msg == WM_COPYDATA && p) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto it = p->windows.find(hwnd);
    const std::string title = it == p->windows.end() ? "" : it->second;
    const auto* data = static_cast<const std::uint8_t*>(cds->lpData);
    // The core recognises the key message by its own number for the name.
    const std::uint64_t core_number = cds->dwData == p->key_message ? p->core.register_message(fake_ifly::MESSAGE_NAME)
                                                                    : static_cast<std::uint64_t>(cds->dwData);
    p->core.handle_copydata(p->core.find_window(title), core_number, data, cds->cbData);
    const auto keys = p->core.keys();
    const fake_ifly::KeyMessage m = keys.empty() ? fake_ifly::KeyMessage{} : keys.back();
    char line[256];
    std::snprintf(line, sizeof line,
                  "key window=\"%s\" registered=%d cbData=%u command=%d v1=%g v2=%g v3=%g zero_padding=%d",
                  title.c_str(), cds->dwData == p->key_message ? 1 : 0, static_cast<unsigned>(cds->cbData), m.command,
                  m.value1, m.value2, m.value3, m.padding_zero ? 1 : 0);
    append_line(p->folder / "keys.txt", line);
    publish_block(*p);
    return 1;
  }
  if (msg == WM_TIMER && wparam == TICK_TIMER) return 0;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND add_window(Plugin& p, const std::string& title) {
  for (const auto& [h, t] : p.windows) {
    if (t == title) return h;
  }
  // A hidden top-level window: never shown, found by its title.
  HWND h = CreateWindowExW(0, WINDOW_CLASS, widen(title).c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (h) {
    p.windows[h] = title;
    p.core.add_window(title);
  }
  return h;
}

void remove_window(Plugin& p, const std::string& title) {
  for (auto it = p.windows.begin(); it != p.windows.end(); ++it) {
    if (it->second == title) {
      DestroyWindow(it->first);
      p.windows.erase(it);
      p.core.remove_window(title);
      return;
    }
  }
}

fake_ifly::Light light_of(const std::string& name) {
  static const std::map<std::string, fake_ifly::Light> lights = {
      {"FAIL", fake_ifly::Light::FAIL}, {"MSG", fake_ifly::Light::MSG},   {"EXEC", fake_ifly::Light::EXEC},
      {"CALL", fake_ifly::Light::CALL}, {"OFST", fake_ifly::Light::OFST}, {"BRT", fake_ifly::Light::BRT}};
  const auto it = lights.find(name);
  return it == lights.end() ? fake_ifly::Light::BRT : it->second;
}

void run_command(Plugin& p, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (verb == "state") {
    p.core.set_state(std::stoi(rest));
  } else if (verb == "light") {
    std::istringstream args(rest);
    std::string name;
    int value = 0;
    args >> name >> value;
    p.core.set_light(0, light_of(name), static_cast<std::uint8_t>(value));
  } else if (verb == "text") {
    std::istringstream args(rest);
    int row = 0, col = 0;
    args >> row >> col;
    std::string text;
    std::getline(args >> std::ws, text);
    p.core.write_text(0, row, col, text, fake_ifly::COLOUR_WHITE);
  } else if (verb == "ident") {
    p.core.show_ident_page();
  } else if (verb == "window") {
    std::istringstream args(rest);
    std::string what;
    args >> what;
    std::string title;
    std::getline(args >> std::ws, title);
    if (what == "add") add_window(p, title);
    if (what == "remove") remove_window(p, title);
  } else if (verb == "block") {
    if (rest == "close") close_block(p);
    if (rest == "open" && open_block(p)) publish_block(p);
  } else if (verb == "exit") {
    p.done = true;
  }
}

void read_control(Plugin& p) {
  std::ifstream in(p.folder / "control.txt", std::ios::binary);
  if (!in) return;
  in.seekg(p.control_read);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written: read it next time
    p.control_read = in.tellg();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) run_command(p, line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake-ifly-plugin <folder> [--window TITLE]... [--state N] [--blank]\n");
    return 2;
  }
  static Plugin plugin;
  g_plugin = &plugin;
  plugin.folder = fs::path(argv[1]);
  std::vector<std::string> titles;
  int state = 1;
  bool ident = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--window" && i + 1 < argc) titles.emplace_back(argv[++i]);
    if (a == "--state" && i + 1 < argc) state = std::atoi(argv[++i]);
    if (a == "--blank") ident = false;
  }
  if (titles.empty()) titles.emplace_back(fake_ifly::WINDOW_2020);

  plugin.core.set_state(state);
  if (ident) plugin.core.show_ident_page();
  plugin.core.set_interactive(true);

  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassW(&wc)) return 3;
  plugin.key_message = RegisterWindowMessageA(fake_ifly::MESSAGE_NAME);
  if (!open_block(plugin)) return 4;
  for (const auto& t : titles) {
    if (!add_window(plugin, t)) return 5;
  }
  publish_block(plugin);
  read_control(plugin);
  append_line(plugin.folder / "ready.txt", "ready message=" + std::to_string(plugin.key_message));

  // A thread timer: the tick reads the control file and refreshes the block.
  SetTimer(nullptr, TICK_TIMER, TICK_MS, nullptr);
  MSG msg;
  while (!plugin.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      read_control(plugin);
      publish_block(plugin);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  for (const auto& [h, t] : plugin.windows) DestroyWindow(h);
  close_block(plugin);
  return 0;
}
