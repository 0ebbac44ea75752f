/*
 * Keeps the loaded SimConnect library and its single handle behind one mutex, so set_library,
 * open, dispatch, call and close never run at the same time. A replaced library's open handle is
 * closed first. Exceptions from the library's close are swallowed in both set_library and close.
 */
#include "sim/sim_connection.hpp"

namespace kvx {

void SimConnection::set_library(std::shared_ptr<simconnect::Library> lib) {
  std::lock_guard lock(mu_);
  if (lib_ && handle_) {
    try {
      lib_->close(handle_);
    } catch (...) {
    }
  }
  handle_ = nullptr;
  lib_ = std::move(lib);
}

bool SimConnection::library_loaded() const {
  std::lock_guard lock(mu_);
  return lib_ != nullptr;
}

bool SimConnection::is_open() const {
  std::lock_guard lock(mu_);
  return lib_ && handle_;
}

simconnect::HResult SimConnection::open(const char* name) {
  std::lock_guard lock(mu_);
  if (!lib_) throw std::runtime_error("SimConnect library not loaded");
  simconnect::Handle h = nullptr;
  const simconnect::HResult hr = lib_->open(&h, name);
  if (hr == 0 && h) handle_ = h;
  // This is reported as -1 so callers that test for zero treat it as a failure.
  if (hr == 0 && !h) return -1;  // success without a usable handle
  return hr;
}

std::optional<simconnect::HResult> SimConnection::dispatch(const simconnect::RecordHandler& on_record) {
  std::lock_guard lock(mu_);
  if (!lib_ || !handle_) return std::nullopt;
  return lib_->call_dispatch(handle_, on_record);
}

bool SimConnection::close() {
  std::lock_guard lock(mu_);
  if (!lib_ || !handle_) return false;
  try {
    lib_->close(handle_);
  } catch (...) {
  }
  handle_ = nullptr;
  return true;
}

}  // namespace kvx
