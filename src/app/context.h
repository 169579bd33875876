// The context of one program run: what a program's main resolves once and
// hands to its commands. The folders, the settings file, the HTTP client of
// feed synchronisation, the output streams and the clock all come from here;
// the libraries below receive what they need and never look at HOME or
// config.yaml themselves. Every command writes through the context's
// streams, so a test can run a whole command tree in-process and capture its
// output.
//
// Example (a program's main):
//   const app::Context context;
//   base::Status status =
//       app::Execute(gazette::rootCmd(context), argc, argv, context);
//
// A command builder takes the context and keeps a reference in its action:
//   cli::Command syncCmd(const app::Context& app) {
//     ... .Run([&app](const cli::Context& ctx) -> base::Status {
//       TW_TRY(fsstore::Store store, app.OpenStore());
//       app.printer().Text("...");
#ifndef TIDEWELL_APP_CONTEXT_H_
#define TIDEWELL_APP_CONTEXT_H_

#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "base/time.h"
#include "cli/cli.h"
#include "config/config.h"
#include "fsstore/store.h"
#include "http/client.h"
#include "output/output.h"
#include "output/terminal.h"

namespace app {

class Context {
 public:
  // The process's context: the folders under $HOME, std::cout and
  // std::cerr, the system clock.
  Context();
  // Any folders, streams and clock (tests). The streams and the clock must
  // outlive the context.
  Context(config::Folders folders, std::ostream& out, std::ostream& err,
          const base::Clock& clock = base::SystemClock());
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const config::Folders& folders() const { return folders_; }
  std::ostream& Out() const { return *out_; }
  std::ostream& Err() const { return *err_; }
  // Whole lines on Out() and Err() ("Error: ..." for errors).
  const output::Printer& printer() const { return printer_; }
  // The streams for cli::Execute.
  cli::Streams streams() const { return {out_, err_}; }
  const base::Clock& clock() const { return *clock_; }
  // Whether Out() is the process's standard output and that is a terminal:
  // what a person reads, as opposed to a pipe, a file or a test's stream.
  bool OutIsTerminal() const;

  // Where a one-line status (a sync's progress) may go: the error stream as
  // given, so its carriage returns reach the terminal (what is written must
  // be safe text), and the terminal's width. Only for the process's own
  // streams when both write to a terminal whose TERM is not "dumb"; never
  // for the streams a test gives.
  struct StatusTerminal {
    std::ostream* err = nullptr;
    int columns = 0;
  };
  std::optional<StatusTerminal> StatusTerminalOf() const;

  // config.yaml, read now (and written with the defaults when missing); each
  // call reads it again. Errors: those of config::Load.
  base::Result<config::Config> LoadSettings() const;
  // A feed client for the settings as they are now: their proxy section, or
  // the proxy variables of the environment when the file cannot be loaded
  // (nothing is reported). The daemon makes one per pass.
  std::shared_ptr<http::Client> NewFeedClient() const;
  // The feed client of this run: made by NewFeedClient at the first call,
  // then shared. Safe to call from several threads.
  std::shared_ptr<http::Client> FeedClient() const;
  // The store of the data folder (fsstore::New) on the context's clock:
  // creates the content folder.
  base::Result<fsstore::Store> OpenStore() const;

 private:
  config::Folders folders_;
  // The streams given, behind the terminal sanitiser.
  std::unique_ptr<output::SanitizedStream> safe_out_;
  std::unique_ptr<output::SanitizedStream> safe_err_;
  std::ostream* out_;
  std::ostream* err_;
  std::ostream* raw_err_;
  output::Printer printer_;
  const base::Clock* clock_;
  bool process_streams_ = false;  // Out() writes to std::cout
  mutable std::mutex client_lock_;
  mutable std::shared_ptr<http::Client> feed_client_;
};

// cli::Execute over argv (argv[0] ignored) with the context's streams.
base::Status Execute(const cli::Command& root, int argc, char** argv,
                     const Context& context);

}  // namespace app

#endif  // TIDEWELL_APP_CONTEXT_H_
