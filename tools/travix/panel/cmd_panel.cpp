// travix panel: registers the command; the server lives in server.cpp.
#include "../cli.h"
#include "panel.h"

namespace travix::cli {

void AddPanelCommands(CLI::App& app, TContext& ctx) {
  CLI::App* command = app.add_subcommand("panel", "a local web page to watch and drive the devices (prints its URL)");
  // Shared with the action below, because the parser fills these fields only after this function
  // has returned, and the action reads them later still.
  auto o = std::make_shared<panel::TPanelOptions>();
  command->add_option("--port", o->Port, "the TCP port (0, the default: any free one)")->type_name("N");
  command->add_option("--listen", o->Listen, "the address served (default 127.0.0.1; another one is reachable by others)")
      ->type_name("ADDR");
  command->add_flag("--open", o->bOpen, "opens the URL in the desktop's browser");
  OnRun(command, ctx, [o, &ctx] {
    // Read when the command runs, not here at registration: --simulate is parsed only after every
    // family is registered.
    o->bSimulated = !ctx.Simulate.empty();
    return panel::RunPanel(*o);
  });
}

}  // namespace travix::cli
