/*
 * Compile-time values shared by the app: its name and version, a Windows flag, and the 14 by 24
 * CDU grid.
 */
#pragma once

#include <string_view>

namespace kvx {

inline constexpr std::string_view APP_NAME = "Korvanthelix Server";
inline constexpr std::string_view APP_VERSION = "0.4.1";
#ifdef _WIN32
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif

inline constexpr int CDU_ROWS = 14;
inline constexpr int CDU_COLUMNS = 24;

}  // namespace kvx
