#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "sim/simconnect_port.hpp"

namespace kvx {

// No open connection to call on.
struct NotConnected : std::runtime_error {
  NotConnected() : std::runtime_error("no open SimConnect connection") {}
};

// The loaded library (sc_dll) and the one connection handle (hSimConnect).
//
// Thread contract: mu_ serialises every call on the handle, made by the
// SimConnect thread (subscriptions, dispatch), the key consumer and key workers
// (transmissions) and quit (close), so a close never overlaps a dispatch in
// progress. Record handlers run under mu_ and must not call back into this class.
class SimConnection {
 public:
  // Replaces the library (after a load at each attempt); a handle of the old one
  // is closed first.
  void set_library(std::shared_ptr<simconnect::Library> lib);
  bool library_loaded() const;
  bool is_open() const;

  // Opens the connection; the handle is kept only on success.
  simconnect::HResult open(const char* name);

  // Runs f(library, handle) under the lock; throws NotConnected without a handle.
  template <typename F>
  simconnect::HResult call(F&& f) {
    std::lock_guard lock(mu_);
    if (!lib_ || !handle_) throw NotConnected();
    return f(*lib_, handle_);
  }

  // Dispatches waiting records; nullopt when no connection is open.
  std::optional<simconnect::HResult> dispatch(const simconnect::RecordHandler& on_record);

  // Closes an open handle; true when there was one. The library's result is ignored.
  bool close();

 private:
  mutable std::mutex mu_;
  std::shared_ptr<simconnect::Library> lib_;
  simconnect::Handle handle_ = nullptr;
};

}  // namespace kvx
