/*
 * On POSIX the app folder comes from the /proc/self/exe link, falling back to the working
 * directory, and DPI awareness does nothing.
 */
#include <unistd.h>

#include <climits>

#include "app/platform.hpp"

namespace kvx {

std::filesystem::path get_app_directory() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
}

void set_dpi_awareness() {}

}  // namespace kvx
