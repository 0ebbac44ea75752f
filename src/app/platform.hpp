#pragma once

#include <filesystem>

namespace kvx {

// The folder that holds the running executable.
std::filesystem::path get_app_directory();

// Per-monitor DPI awareness on Windows (SetProcessDpiAwareness(2), falling back to
// SetProcessDPIAware only when the first cannot be called); nothing elsewhere.
void set_dpi_awareness();

}  // namespace kvx
