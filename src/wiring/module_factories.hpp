#pragma once

#include <memory>

#include "app/app_context.hpp"
#include "server/broadcasts.hpp"
#include "server/channels.hpp"
#include "server/http_routes.hpp"

namespace kvx {

// One factory per module, each defined in its own wire_*.cpp, so that every
// module plugs into the application without touching the others.
std::unique_ptr<SimChannel> make_sim_channel(AppContext& ctx, Broadcasts& broadcasts);
std::unique_ptr<IflyChannel> make_ifly_channel(AppContext& ctx, Broadcasts& broadcasts);
std::unique_ptr<BridgeChannel> make_bridge_channel(AppContext& ctx);
std::unique_ptr<ConsoleTick> make_console_tick(AppContext& ctx, Broadcasts& broadcasts);
std::unique_ptr<Discovery> make_discovery(AppContext& ctx);
std::unique_ptr<HttpRoutes> make_http_routes();

}  // namespace kvx
