#include <windows.h>

#include <string>

#include "app/platform.hpp"

namespace kvx {

std::filesystem::path get_app_directory() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0) return std::filesystem::current_path();
  buf.resize(n);
  return std::filesystem::path(buf).parent_path();
}

void set_dpi_awareness() {
  // Only when SetProcessDpiAwareness cannot be called at all do we fall back; its
  // result (E_ACCESSDENIED when the awareness is already set) is not examined.
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    if (auto fn =
            reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
      (void)fn(2);
      return;
    }
  }
  using SetAware = BOOL(WINAPI*)();
  if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
    if (auto fn = reinterpret_cast<SetAware>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))) {
      (void)fn();
    }
  }
}

}  // namespace kvx
