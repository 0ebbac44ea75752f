// SimConnect.dll loaded at run time through our own declarations of its calls.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "sim/simconnect_port.hpp"

namespace kvx::simconnect {

namespace {

using DWORD_T = unsigned long;  // DWORD: 32 bits on Windows
using HRESULT_T = long;         // HRESULT: 32 bits on Windows
using DispatchProc = void(__stdcall*)(void* record, DWORD_T size, void* context);

using FnOpen = HRESULT_T(__stdcall*)(HANDLE* out, const char* name, HWND window, DWORD_T user_event, HANDLE event,
                                     DWORD_T config_index);
using FnClose = HRESULT_T(__stdcall*)(HANDLE h);
using FnCallDispatch = HRESULT_T(__stdcall*)(HANDLE h, DispatchProc proc, void* context);
using FnSubscribeToSystemEvent = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T event, const char* name);
using FnRequestSystemState = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T request, const char* state);
using FnAddToDataDefinition = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T definition, const char* datum, const char* units,
                                                    DWORD_T type, float epsilon, DWORD_T datum_id);
using FnRequestDataOnSimObject = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T request, DWORD_T definition, DWORD_T object,
                                                       DWORD_T period, DWORD_T flags, DWORD_T origin, DWORD_T interval,
                                                       DWORD_T limit);
using FnMapClientDataNameToID = HRESULT_T(__stdcall*)(HANDLE h, const char* name, DWORD_T id);
using FnAddToClientDataDefinition = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T definition, DWORD_T offset, DWORD_T size,
                                                          float epsilon, DWORD_T datum_id);
using FnRequestClientData = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T id, DWORD_T request, DWORD_T definition,
                                                  DWORD_T period, DWORD_T flags, DWORD_T origin, DWORD_T interval,
                                                  DWORD_T limit);
using FnMapClientEventToSimEvent = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T event, const char* name);
using FnTransmitClientEvent = HRESULT_T(__stdcall*)(HANDLE h, DWORD_T object, DWORD_T event, DWORD_T data,
                                                    DWORD_T group, DWORD_T flags);

// Looks up one export by name and casts it to the given pointer type; a missing export throws with
// its name, so a DLL without any needed call fails to load instead of failing at the first use.
// The cast is only correct if Fn matches the export's real signature and its __stdcall convention.
template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
  FARPROC p = GetProcAddress(module, name);
  if (!p) throw std::runtime_error(std::string("SimConnect.dll lacks ") + name);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

// Called by the DLL once for each waiting record during call_dispatch. The context is the address
// of the RecordHandler that call_dispatch received, so it is valid only while that call runs. The
// record and its size are passed on unchanged as bytes and a 32-bit count.
void __stdcall dispatch_trampoline(void* record, DWORD_T size, void* context) {
  const auto& handler = *static_cast<const RecordHandler*>(context);
  handler(static_cast<const std::uint8_t*>(record), static_cast<std::uint32_t>(size));
}

// Owns the loaded module and a typed pointer for each SimConnect call used. All pointers are
// resolved in the constructor, so a constructed object has every call ready. Copying is deleted so
// that FreeLibrary runs exactly once.
class DllLibrary final : public Library {
 public:
  explicit DllLibrary(const std::filesystem::path& file) {
    // The wide-character call takes the path as given, including characters outside the ANSI code
    // page. On failure, GetLastError's code goes into the exception text.
    module_ = LoadLibraryW(file.wstring().c_str());
    if (!module_) throw std::runtime_error("LoadLibraryW failed: error " + std::to_string(GetLastError()));
    try {
      open_ = resolve<FnOpen>(module_, "SimConnect_Open");
      close_ = resolve<FnClose>(module_, "SimConnect_Close");
      call_dispatch_ = resolve<FnCallDispatch>(module_, "SimConnect_CallDispatch");
      subscribe_ = resolve<FnSubscribeToSystemEvent>(module_, "SimConnect_SubscribeToSystemEvent");
      request_state_ = resolve<FnRequestSystemState>(module_, "SimConnect_RequestSystemState");
      add_data_ = resolve<FnAddToDataDefinition>(module_, "SimConnect_AddToDataDefinition");
      request_data_ = resolve<FnRequestDataOnSimObject>(module_, "SimConnect_RequestDataOnSimObject");
      map_client_data_ = resolve<FnMapClientDataNameToID>(module_, "SimConnect_MapClientDataNameToID");
      add_client_data_ = resolve<FnAddToClientDataDefinition>(module_, "SimConnect_AddToClientDataDefinition");
      request_client_data_ = resolve<FnRequestClientData>(module_, "SimConnect_RequestClientData");
      map_event_ = resolve<FnMapClientEventToSimEvent>(module_, "SimConnect_MapClientEventToSimEvent");
      transmit_ = resolve<FnTransmitClientEvent>(module_, "SimConnect_TransmitClientEvent");
    } catch (...) {
      FreeLibrary(module_);
      throw;
    }
  }
  // Unloads the DLL. The resolved pointers point into it, so this object must outlive every call
  // made through it; the shared_ptr from load keeps it alive.
  ~DllLibrary() override { FreeLibrary(module_); }
  DllLibrary(const DllLibrary&) = delete;
  DllLibrary& operator=(const DllLibrary&) = delete;

  // There is no window, user event 0, no event handle and configuration 0. The handle is written
  // to out whatever hr is, so callers must check hr before using it.
  HResult open(Handle* out, const char* name) override {
    HANDLE h = nullptr;
    const HResult hr = open_(&h, name, nullptr, 0, nullptr, 0);
    *out = h;
    return hr;
  }
  HResult close(Handle h) override { return close_(h); }
  HResult call_dispatch(Handle h, const RecordHandler& on_record) override {
    // The C callback takes a plain void* context, so constness is dropped here; the trampoline
    // only reads the handler through a const reference.
    return call_dispatch_(h, &dispatch_trampoline, const_cast<RecordHandler*>(&on_record));
  }
  HResult subscribe_to_system_event(Handle h, std::uint32_t event, const char* name) override {
    return subscribe_(h, event, name);
  }
  HResult request_system_state(Handle h, std::uint32_t request, const char* state) override {
    return request_state_(h, request, state);
  }
  HResult add_to_data_definition(Handle h, std::uint32_t definition, const char* datum, const char* units,
                                 std::uint32_t type) override {
    // Epsilon is fixed at 0 and the datum id at UNUSED, as the port declares.
    return add_data_(h, definition, datum, units, type, 0.0f, UNUSED);
  }
  HResult request_data_on_sim_object(Handle h, std::uint32_t request, std::uint32_t definition, std::uint32_t object,
                                     std::uint32_t period, std::uint32_t flags) override {
    // Origin, interval and limit are passed as 0.
    return request_data_(h, request, definition, object, period, flags, 0, 0, 0);
  }
  HResult map_client_data_name_to_id(Handle h, const char* area, std::uint32_t id) override {
    return map_client_data_(h, area, id);
  }
  HResult add_to_client_data_definition(Handle h, std::uint32_t definition, std::uint32_t offset,
                                        std::uint32_t size) override {
    // Epsilon is fixed at 0 and the datum id at 0.
    return add_client_data_(h, definition, offset, size, 0.0f, 0);
  }
  HResult request_client_data(Handle h, std::uint32_t id, std::uint32_t request, std::uint32_t definition,
                              std::uint32_t period, std::uint32_t flags) override {
    // Origin, interval and limit are passed as 0, as in request_data_on_sim_object.
    return request_client_data_(h, id, request, definition, period, flags, 0, 0, 0);
  }
  HResult map_client_event_to_sim_event(Handle h, std::uint32_t event, const char* name) override {
    return map_event_(h, event, name);
  }
  HResult transmit_client_event(Handle h, std::uint32_t object, std::uint32_t event, std::uint32_t data,
                                std::uint32_t group, std::uint32_t flags) override {
    return transmit_(h, object, event, data, group, flags);
  }

 private:
  // Null until LoadLibraryW succeeds; the constructor throws before this object exists if it stays
  // null.
  HMODULE module_ = nullptr;
  FnOpen open_ = nullptr;
  FnClose close_ = nullptr;
  FnCallDispatch call_dispatch_ = nullptr;
  FnSubscribeToSystemEvent subscribe_ = nullptr;
  FnRequestSystemState request_state_ = nullptr;
  FnAddToDataDefinition add_data_ = nullptr;
  FnRequestDataOnSimObject request_data_ = nullptr;
  FnMapClientDataNameToID map_client_data_ = nullptr;
  FnAddToClientDataDefinition add_client_data_ = nullptr;
  FnRequestClientData request_client_data_ = nullptr;
  FnMapClientEventToSimEvent map_event_ = nullptr;
  FnTransmitClientEvent transmit_ = nullptr;
};

// Reports SimConnect as available; load builds a DllLibrary, so a bad path or a missing export
// reaches the caller as the constructor's std::runtime_error.
class DllLoader final : public Loader {
 public:
  bool available() const override { return true; }
  std::shared_ptr<Library> load(const std::filesystem::path& file) override {
    return std::make_shared<DllLibrary>(file);
  }
};

}  // namespace

// Each call returns a new, stateless loader.
std::shared_ptr<Loader> make_platform_loader() {
  return std::make_shared<DllLoader>();
}

}  // namespace kvx::simconnect
