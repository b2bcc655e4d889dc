// GET /: the page, built into the tool (cmake/panel_page.cmake), with headers that keep it out
// of other sites' frames and its token out of referrers.
#include "panel.h"

namespace travix::cli::panel {

extern const char kPanelPage[];

void AddAssetRoutes(httplib::Server& server) {
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                        "img-src 'self' blob: data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    response.set_content(kPanelPage, "text/html; charset=utf-8");
  });
}

}  // namespace travix::cli::panel
