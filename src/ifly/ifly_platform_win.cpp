// The Win32 side of the iFly link: the plug-in's named file mapping and its
// key window.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "ifly/ifly_ports.hpp"

namespace kvx {

namespace {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

class MappedView final : public IflyBlockView {
 public:
  MappedView(HANDLE map, const void* view, std::size_t size) : map_(map), view_(view), size_(size) {}
  ~MappedView() override {
    UnmapViewOfFile(view_);
    CloseHandle(map_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  bool read(std::size_t offset, std::span<std::uint8_t> out) override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    // The plug-in may close its block while we hold the view; a plain copy would
    // then fault. ReadProcessMemory on our own process reports it instead.
    SIZE_T got = 0;
    const auto* src = static_cast<const std::uint8_t*>(view_) + offset;
    if (!ReadProcessMemory(GetCurrentProcess(), src, out.data(), out.size(), &got)) return false;
    return got == out.size();
  }

 private:
  HANDLE map_;
  const void* view_;
  std::size_t size_;
};

class Win32BlockPort final : public IflyBlockPort {
 public:
  std::unique_ptr<IflyBlockView> open(std::string_view name, std::size_t size) override {
    const std::wstring wname = widen(name);
    HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, wname.c_str());
    if (!map) return nullptr;
    const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, size);
    if (!view) {
      CloseHandle(map);
      return nullptr;
    }
    return std::make_unique<MappedView>(map, view, size);
  }
};

class Win32WindowPort final : public IflyWindowPort {
 public:
  IflyWindowHandle find_window(std::string_view title) override {
    const std::wstring wtitle = widen(title);
    return reinterpret_cast<IflyWindowHandle>(FindWindowExW(nullptr, nullptr, nullptr, wtitle.c_str()));
  }

  std::uint32_t register_message(std::string_view name) override {
    const std::string n(name);
    return RegisterWindowMessageA(n.c_str());
  }

  bool send_copydata(IflyWindowHandle window, std::uintptr_t dw_data, std::span<const std::uint8_t> data) override {
    std::vector<std::uint8_t> block(data.begin(), data.end());
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(dw_data);
    cds.cbData = static_cast<DWORD>(block.size());
    cds.lpData = block.data();
    const HWND hwnd = reinterpret_cast<HWND>(window);
    // Blocks until the plug-in has handled the message. Its answer is not judged;
    // only a window that no longer exists counts as not delivered.
    const LRESULT r = SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    return r != 0 || IsWindow(hwnd);
  }
};

}  // namespace

IflyPorts make_platform_ifly_ports() {
  return {std::make_shared<Win32BlockPort>(), std::make_shared<Win32WindowPort>()};
}

void set_current_thread_name(const char* name) {
  // SetThreadDescription exists from Windows 10 1607; looked up so older systems still run.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto fn = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (!fn) return;
  const std::wstring w = widen(name);
  fn(GetCurrentThread(), w.c_str());
}

}  // namespace kvx
