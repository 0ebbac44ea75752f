#pragma once

#include <string>
#include <string_view>

#include "diagnostics/diagnostics_snapshot.hpp"

namespace kvx {

struct SimConnectState;
class Broadcasts;

// After entering the cockpit, a silent PMDG or iFly SDK is not reported for this long.
inline constexpr double SDK_GRACE_S = 5.0;
// A missing Fenix EFB link is not reported for this long after it was lost, the
// Fenix tablet identified, or the cockpit was entered.
inline constexpr double FENIX_GRACE_S = 10.0;

bool sdk_grace_active(const DiagnosticsSnapshot& s, double now);
bool fenix_grace_active(const DiagnosticsSnapshot& s, double now);

// The overlay text for a tablet of this type tag; "" means no overlay. Lines are
// joined by a line feed.
std::string compute_status_for_client(std::string_view aircraft_type, const DiagnosticsSnapshot& s, double now);

// Pushes each identified tablet's overlay text when it differs from the one last
// handed to its send (the first push to a tablet always sends). Sends go to the
// server loop; without one nothing is computed, recorded or sent. An error ends
// the push and propagates to the caller. GUI thread.
void push_status_messages_to_clients(SimConnectState& state, Broadcasts& broadcasts, const DiagnosticsSnapshot& s,
                                     double now);

}  // namespace kvx
