/*
 * Supplies the addresses and names fixed at build time and opens them on request. Each address
 * comes from a preprocessor macro, with the fallback below used when the build defines none. Every
 * open_ function passes one address to open_url. open_url uses the replaceable opener when one is
 * set and otherwise the desktop's default URL handler.
 */
#include "ui/links.hpp"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>

#include <fmt/format.h>

#include "app/log.hpp"

#ifndef KVX_URL_SITE
// Each #ifndef lets a definition passed to the compiler replace the fallback value that follows
// it.
#define KVX_URL_SITE "https://korvanthelix.example/"
#endif
#ifndef KVX_URL_CHAT
#define KVX_URL_CHAT "https://korvanthelix.example/chat"
#endif
#ifndef KVX_URL_CODE
#define KVX_URL_CODE "https://korvanthelix.example/code"
#endif
#ifndef KVX_URL_ADDON
#define KVX_URL_ADDON "https://korvanthelix.example/addon"
#endif
#ifndef KVX_URL_DONATE
#define KVX_URL_DONATE "https://korvanthelix.example/donate"
#endif
#ifndef KVX_URL_VIDEO
#define KVX_URL_VIDEO "https://korvanthelix.example/video"
#endif
#ifndef KVX_SITE_LABEL
#define KVX_SITE_LABEL ""
#endif
#ifndef KVX_ADDON_SITE_NAME
#define KVX_ADDON_SITE_NAME "Add-on Site"
#endif

namespace kvx::ui {

namespace {

// GUI thread only, like every caller of the link operations.
std::function<void(const QString&)>& opener() {
  // As a function-local static, the opener exists before its first use and starts empty.
  static std::function<void(const QString&)> fn;
  return fn;
}

void open_url(const QString& url) {
  if (opener()) {
    opener()(url);
    return;
  }
  // A failed hand-off is logged at debug level only; callers get no result and see no error.
  if (!QDesktopServices::openUrl(QUrl(url))) {
    log_debug(fmt::format("Could not open {}", url.toStdString()));
  }
}

}  // namespace

QString url_site() {
  return QString::fromUtf8(KVX_URL_SITE);
}
QString url_chat() {
  return QString::fromUtf8(KVX_URL_CHAT);
}
QString url_code() {
  return QString::fromUtf8(KVX_URL_CODE);
}
QString url_addon() {
  return QString::fromUtf8(KVX_URL_ADDON);
}
QString url_donate() {
  return QString::fromUtf8(KVX_URL_DONATE);
}
QString url_video() {
  return QString::fromUtf8(KVX_URL_VIDEO);
}

QString site_label() {
  QString label = QString::fromUtf8(KVX_SITE_LABEL);
  if (!label.isEmpty()) return label;
  // Without a label of its own: the site's address without scheme and final slash.
  label = url_site();
  for (const char* scheme : {"https://", "http://"}) {
    if (label.startsWith(scheme)) label.remove(0, static_cast<qsizetype>(std::strlen(scheme)));
  }
  while (label.endsWith('/')) label.chop(1);
  return label;
}

QString addon_site_name() {
  return QString::fromUtf8(KVX_ADDON_SITE_NAME);
}

void open_merrowvane() {
  open_url(url_site());
}
void open_discord() {
  open_url(url_chat());
}
void open_github() {
  open_url(url_code());
}
void open_flightsim() {
  open_url(url_addon());
}
void open_donate() {
  open_url(url_donate());
}
void open_video_channel() {
  open_url(url_video());
}

void set_url_opener(std::function<void(const QString&)> opener_fn) {
  // Assigning an empty function makes open_url fall back to the desktop handler again.
  opener() = std::move(opener_fn);
}

}  // namespace kvx::ui
