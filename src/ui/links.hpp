#pragma once

#include <QString>

#include <functional>

namespace kvx::ui {

// The web addresses and names set at build time (CMake cache variables).
QString url_site();
QString url_chat();
QString url_code();
QString url_addon();
QString url_donate();
QString url_video();
// The maker's web address as the header and About window show it.
QString site_label();
// The add-on site's name in the Help menu.
QString addon_site_name();

// Open one page in the default browser.
void open_merrowvane();
void open_discord();
void open_github();
void open_flightsim();
void open_donate();
void open_video_channel();

// Replaces the browser hand-off (tests record the address instead); an empty
// function restores the default browser.
void set_url_opener(std::function<void(const QString&)> opener);

}  // namespace kvx::ui
