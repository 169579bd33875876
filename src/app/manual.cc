#include "app/manual.h"

#include <string>
#include <utility>
#include <vector>

#include "base/version.h"

namespace app {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const char* name(Program program) {
  switch (program) {
    case Program::kGazette:
      return "gazette";
    case Program::kScout:
      return "scout";
    case Program::kRepowatch:
      return "repowatch";
  }
  return "";
}

cli::ManSection files(Program program) {
  const bool gazette = program == Program::kGazette;
  Entries entries{
      {"~/.config/tidewell/config.yaml",
       "Settings shared by the three programs: the RSSHub base URL and "
       "external search service (rsshub), the GitHub token (github), the "
       "proxy for feed fetches (proxy); for gazette also the body format "
       "of read (read.format: html, text or markdown). Written with its "
       "defaults on first use, then edited by hand."}};
  if (gazette) {
    entries.emplace_back("~/.config/tidewell/views.yaml",
                         "Named reading views for gazette view; written by "
                         "hand.");
  }
  if (gazette || program == Program::kRepowatch) {
    entries.emplace_back("~/.local/share/tidewell/feeds.yaml",
                         "The subscriptions and the sync settings (sync).");
  }
  if (gazette) {
    entries.emplace_back(
        "~/.local/share/tidewell/content/",
        "The articles, one Markdown file with YAML front matter each, in "
        "<category>/<feed>/; read ones under archive/<category>/<feed>/.");
    entries.emplace_back("~/.local/share/tidewell/gazette.pid",
                         "The process id of the sync daemon (gazette up).");
    entries.emplace_back("~/.local/share/tidewell/gazette.log",
                         "The sync daemon's log.");
  }
  if (program == Program::kScout) {
    entries.emplace_back("~/.local/share/tidewell/routes.db",
                         "The SQLite cache of RSSHub routes (scout sync).");
    entries.emplace_back("~/.local/share/tidewell/radar-rules.cache",
                         "The instance's radar rules for scout match, kept for "
                         "a day.");
  }
  return {"FILES",
          "The folders lie in the home folder; when HOME is not set, below "
          "the current folder.",
          std::move(entries)};
}

cli::ManSection environment(Program program) {
  Entries entries{{"HOME", "The home folder, where the folders above lie."}};
  if (program == Program::kRepowatch) {
    entries.emplace_back(
        "GITHUB_TOKEN",
        "A GitHub token for repowatch search, in place of github.token of "
        "config.yaml; never written to a file.");
  }
  const std::string proxies =
      program == Program::kGazette
          ? "The proxy for feed fetches, in lower or upper case, used only "
            "when config.yaml cannot be loaded; otherwise its proxy section "
            "decides."
          : "The proxy for HTTP requests, in lower or upper case; requests "
            "to the loopback addresses always go direct.";
  entries.emplace_back("http_proxy, https_proxy", proxies);
  entries.emplace_back("no_proxy",
                       "Hosts that go direct, separated by commas: a domain "
                       "also matches its subdomains, * matches all.");
  if (program == Program::kGazette) {
    entries.emplace_back("PAGER",
                         "The pager for long output of gazette read and "
                         "articles on a terminal (default: less -R when "
                         "installed; empty: none; never with TERM=dumb).");
    entries.emplace_back("BROWSER",
                         "Browsers for gazette open, separated by colons; "
                         "%s in one stands for the address (default: "
                         "xdg-open, or the default browser on Windows).");
  }
  return {"ENVIRONMENT", "", std::move(entries)};
}

}  // namespace

cli::ManPageInfo ManualInfo(Program program) {
  std::vector<std::string> see_also;
  for (Program other :
       {Program::kGazette, Program::kScout, Program::kRepowatch}) {
    if (other != program) see_also.push_back(std::string(name(other)) + "(1)");
  }
  return {std::string("tidewell ") + base::kVersion,
          {files(program),
           environment(program),
           {"EXIT STATUS", "0 on success, 1 when the command fails.", {}}},
          std::move(see_also)};
}

cli::Command ManualCommand(Program program) {
  return cli::ManCommand(ManualInfo(program));
}

}  // namespace app
