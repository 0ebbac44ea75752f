#pragma once

#include <string_view>

namespace kvx {

// State of a status row of the main window (row 0 simulator, 1 tablet, 2 server).
enum class Status { DISCONNECTED, CONNECTING, CONNECTED };

constexpr std::string_view to_string(Status s) {
  switch (s) {
    case Status::DISCONNECTED:
      return "disconnected";
    case Status::CONNECTING:
      return "connecting";
    case Status::CONNECTED:
      return "connected";
  }
  return "disconnected";
}

inline constexpr int STATUS_ROW_MSFS = 0;
inline constexpr int STATUS_ROW_ANDROID = 1;
inline constexpr int STATUS_ROW_SERVER = 2;

}  // namespace kvx
