// Prints what the server would show as its address, for the namespace test.
#include <cstdio>

#include "discovery/local_ip.hpp"

int main() {
  std::printf("%s\n", kvx::get_local_ip(kvx::system_local_ip_sources()).c_str());
  return 0;
}
