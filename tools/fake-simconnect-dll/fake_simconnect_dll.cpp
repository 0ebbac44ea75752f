// SimConnect.dll stand-in: exports the SimConnect calls the server makes (our own
// declarations) and serves them from the in-process fake simulator and its PMDG
// aircraft model, so the server's real loader can be exercised on Windows.
//
// A test talks to it through two files in its folder (the DLL's own folder, or
// the folder named by FAKE_SIMCONNECT_DIR):
//   fake_simconnect_control.txt  commands, one a line, read at every Open and
//                                CallDispatch;
//   fake_simconnect_events.txt   what happened: "loaded", "open hr=N", one
//                                "event ..." line per transmitted client event
//                                and one "click SIDE KEY" per completed key click.
// FAKE_SIMCONNECT_AIRCRAFT picks the aircraft loaded at start: "737" (default),
// "777" or "none".
// Commands: "load 737|777", "title TEXT", "path TEXT", "camera N", "running 0|1",
// "quit", "drop", "light capt|fo NAME 0|1", "click capt|fo KEY".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "fake_simconnect.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = kvx::simconnect;

using DispatchProc = void(__stdcall*)(void* record, unsigned long size, void* context);

fs::path dll_folder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&dll_folder), &self);
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(self, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf).parent_path();
}

// Thread contract: the server calls in from its SimConnect thread, key workers
// and the quit path at once; the simulator is safe for that by itself, and
// file_mu_ serialises the control and events files.
class Host {
 public:
  Host() {
    const char* dir = std::getenv("FAKE_SIMCONNECT_DIR");
    folder_ = dir && *dir ? fs::path(dir) : dll_folder();
    const char* type = std::getenv("FAKE_SIMCONNECT_AIRCRAFT");
    const std::string t = type ? type : "737";
    if (t == "777") sim_.load_aircraft(fakesim::PmdgType::B777);
    if (t == "737") sim_.load_aircraft(fakesim::PmdgType::B737);
    lib_ = sim_.loader(true)->load(folder_ / "SimConnect.dll");
    write("loaded");
  }

  sc::Library& lib() { return *lib_; }
  fakesim::FakeSimulator& sim() { return sim_; }

  void write(const std::string& line) {
    std::lock_guard lock(file_mu_);
    std::ofstream out(folder_ / "fake_simconnect_events.txt", std::ios::app | std::ios::binary);
    out << line << '\n';
  }

  // Writes the events and clicks recorded since the last call.
  void flush_records() {
    const auto events = sim_.events();
    const auto clicks = sim_.clicks();
    std::lock_guard lock(file_mu_);
    std::ofstream out(folder_ / "fake_simconnect_events.txt", std::ios::app | std::ios::binary);
    for (; events_written_ < events.size(); ++events_written_) {
      const auto& e = events[events_written_];
      out << "event client=" << e.client_event << " sim=" << (e.sim_event.empty() ? "-" : e.sim_event)
          << " data=" << e.data << " object=" << e.object << " group=" << e.group << " flags=" << e.flags << '\n';
    }
    for (; clicks_written_ < clicks.size(); ++clicks_written_) {
      out << "click " << clicks[clicks_written_].first << ' ' << clicks[clicks_written_].second << '\n';
    }
  }

  void read_control() {
    std::string pending;
    {
      std::lock_guard lock(file_mu_);
      std::ifstream in(folder_ / "fake_simconnect_control.txt", std::ios::binary);
      if (!in) return;
      in.seekg(0, std::ios::end);
      const auto end = static_cast<std::streamoff>(in.tellg());
      if (end <= control_read_) return;
      in.seekg(control_read_);
      std::string chunk(static_cast<std::size_t>(end - control_read_), '\0');
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // Only whole lines: a line still being written is read next time.
      const auto last = chunk.rfind('\n');
      if (last == std::string::npos) return;
      pending = chunk.substr(0, last + 1);
      control_read_ += static_cast<std::streamoff>(last + 1);
    }
    std::istringstream lines(pending);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) run(line);
    }
    flush_records();
  }

 private:
  void run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (verb == "load") {
      sim_.load_aircraft(rest == "777" ? fakesim::PmdgType::B777 : fakesim::PmdgType::B737);
    } else if (verb == "title") {
      sim_.set_title(rest);
    } else if (verb == "path") {
      sim_.set_path(rest);
    } else if (verb == "camera") {
      sim_.set_camera_state(std::atoi(rest.c_str()));
    } else if (verb == "running") {
      sim_.set_running(rest == "1");
    } else if (verb == "quit") {
      sim_.quit();
    } else if (verb == "drop") {
      sim_.drop_connections();
    } else if (verb == "light" || verb == "click") {
      std::istringstream args(rest);
      std::string side, name;
      args >> side;
      std::getline(args >> std::ws, name);
      int on = 0;
      if (verb == "light") {
        const auto sp = name.rfind(' ');
        if (sp != std::string::npos) {
          on = std::atoi(name.c_str() + sp + 1);
          name.resize(sp);
        }
      }
      sim_.with_aircraft([&](fakesim::FakePmdgAircraft& a) {
        if (verb == "light") a.cdu(side == "fo").set_light(name, on != 0);
        if (verb == "click") a.cdu(side == "fo").click(name);
      });
    }
  }

  fakesim::FakeSimulator sim_;
  std::shared_ptr<sc::Library> lib_;
  fs::path folder_;
  std::mutex file_mu_;
  std::streamoff control_read_ = 0;
  std::size_t events_written_ = 0;
  std::size_t clicks_written_ = 0;
};

Host& host() {
  static Host h;
  return h;
}

}  // namespace

#define KVX_EXPORT extern "C" __declspec(dllexport)

KVX_EXPORT long __stdcall SimConnect_Open(HANDLE* out, const char* name, HWND, unsigned long, HANDLE, unsigned long) {
  Host& h = host();
  h.read_control();
  sc::Handle handle = nullptr;
  const long hr = h.lib().open(&handle, name);
  *out = handle;
  h.write("open name=" + std::string(name ? name : "") + " hr=" + std::to_string(hr));
  return hr;
}

KVX_EXPORT long __stdcall SimConnect_Close(HANDLE h) {
  host().write("close");
  return host().lib().close(h);
}

KVX_EXPORT long __stdcall SimConnect_CallDispatch(HANDLE h, DispatchProc proc, void* context) {
  Host& host_ = host();
  host_.read_control();
  return host_.lib().call_dispatch(h, [&](const std::uint8_t* record, std::uint32_t size) {
    proc(const_cast<std::uint8_t*>(record), size, context);
  });
}

KVX_EXPORT long __stdcall SimConnect_SubscribeToSystemEvent(HANDLE h, unsigned long event, const char* name) {
  return host().lib().subscribe_to_system_event(h, event, name);
}

KVX_EXPORT long __stdcall SimConnect_RequestSystemState(HANDLE h, unsigned long request, const char* state) {
  return host().lib().request_system_state(h, request, state);
}

KVX_EXPORT long __stdcall SimConnect_AddToDataDefinition(HANDLE h, unsigned long definition, const char* datum,
                                                         const char* units, unsigned long type, float, unsigned long) {
  return host().lib().add_to_data_definition(h, definition, datum, units, type);
}

KVX_EXPORT long __stdcall SimConnect_RequestDataOnSimObject(HANDLE h, unsigned long request, unsigned long definition,
                                                            unsigned long object, unsigned long period,
                                                            unsigned long flags, unsigned long, unsigned long,
                                                            unsigned long) {
  return host().lib().request_data_on_sim_object(h, request, definition, object, period, flags);
}

KVX_EXPORT long __stdcall SimConnect_MapClientDataNameToID(HANDLE h, const char* name, unsigned long id) {
  return host().lib().map_client_data_name_to_id(h, name, id);
}

KVX_EXPORT long __stdcall SimConnect_AddToClientDataDefinition(HANDLE h, unsigned long definition, unsigned long offset,
                                                               unsigned long size, float, unsigned long) {
  return host().lib().add_to_client_data_definition(h, definition, offset, size);
}

KVX_EXPORT long __stdcall SimConnect_RequestClientData(HANDLE h, unsigned long id, unsigned long request,
                                                       unsigned long definition, unsigned long period,
                                                       unsigned long flags, unsigned long, unsigned long,
                                                       unsigned long) {
  return host().lib().request_client_data(h, id, request, definition, period, flags);
}

KVX_EXPORT long __stdcall SimConnect_MapClientEventToSimEvent(HANDLE h, unsigned long event, const char* name) {
  return host().lib().map_client_event_to_sim_event(h, event, name);
}

KVX_EXPORT long __stdcall SimConnect_TransmitClientEvent(HANDLE h, unsigned long object, unsigned long event,
                                                         unsigned long data, unsigned long group, unsigned long flags) {
  const long hr = host().lib().transmit_client_event(h, object, event, data, group, flags);
  host().flush_records();
  return hr;
}
