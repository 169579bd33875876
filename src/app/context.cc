#include "app/context.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/process.h"
#include "rss/http_client.h"

namespace app {

Context::Context() : Context(config::ResolveFolders(), std::cout, std::cerr) {
  process_streams_ = true;
}

bool Context::OutIsTerminal() const {
  return process_streams_ && base::TerminalRows() > 0;
}

Context::Context(config::Folders folders, std::ostream& out, std::ostream& err,
                 const base::Clock& clock)
    : folders_(std::move(folders)),
      safe_out_(std::make_unique<output::SanitizedStream>(out)),
      safe_err_(std::make_unique<output::SanitizedStream>(err)),
      out_(safe_out_.get()),
      err_(safe_err_.get()),
      raw_err_(&err),
      printer_(*out_, *err_),
      clock_(&clock) {}

std::optional<Context::StatusTerminal> Context::StatusTerminalOf() const {
  if (!process_streams_ || !base::IsTerminal(base::StandardStream::kOutput) ||
      !base::IsTerminal(base::StandardStream::kError)) {
    return std::nullopt;
  }
  // A dumb terminal (an editor's shell buffer) may not take carriage
  // returns as a terminal does.
  if (base::GetEnv("TERM").value_or("") == "dumb") return std::nullopt;
  return StatusTerminal{raw_err_,
                        base::TerminalColumns(base::StandardStream::kError)};
}

base::Result<config::Config> Context::LoadSettings() const {
  return config::Load(folders_.ConfigPath());
}

std::shared_ptr<http::Client> Context::NewFeedClient() const {
  base::Result<config::Config> settings = LoadSettings();
  return rss::NewHTTPClient(settings ? &settings->proxy : nullptr);
}

std::shared_ptr<http::Client> Context::FeedClient() const {
  std::lock_guard lock(client_lock_);
  if (!feed_client_) feed_client_ = NewFeedClient();
  return feed_client_;
}

base::Result<fsstore::Store> Context::OpenStore() const {
  return fsstore::New(folders_.data, *clock_);
}

base::Status Execute(const cli::Command& root, int argc, char** argv,
                     const Context& context) {
  base::SetUpStandardStreams();
  return cli::Execute(root, base::CommandLineArguments(argc, argv),
                      context.streams());
}

}  // namespace app
