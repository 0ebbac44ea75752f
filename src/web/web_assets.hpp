#pragma once

#include <span>
#include <string_view>

namespace kvx {

// One file of the web CDU, compiled into the binary from src/web/assets.
struct EmbeddedFile {
  std::string_view name;  // file name without folder, e.g. "cdu.js"
  std::string_view data;
};

// Every embedded file, sorted by name.
std::span<const EmbeddedFile> embedded_web_files();

}  // namespace kvx
