// The shared folders and the settings file config.yaml.
//
// The configuration folder is <home>/.config/tidewell and the data folder
// <home>/.local/share/tidewell, with "." for the home folder when it cannot
// be determined. A program's main resolves them once (ResolveFolders) and
// hands them on; nothing below it looks at HOME. config.yaml is written with
// the defaults the first time a program loads it and never rewritten
// afterwards.
#ifndef TIDEWELL_CONFIG_CONFIG_H_
#define TIDEWELL_CONFIG_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "yaml/yaml.h"

namespace config {

inline constexpr char kDefaultRSSHubBaseURL[] = "https://rsshub.app";

// The two shared folders of a program run.
struct Folders {
  std::string config;  // configuration folder
  std::string data;    // data folder

  // <config>/config.yaml
  std::string ConfigPath() const;
  // <config>/views.yaml
  std::string ViewsPath() const;
};

// The folders under $HOME ("." when it is unset or empty). Called once, by a
// program's main (and by tests); creates nothing.
Folders ResolveFolders();

struct RSSHubConfig {
  std::string base_url;
  int64_t sync_interval = 0;  // sync_interval_minutes; kept, unused
  std::string external_api;
};

struct GitHubConfig {
  std::string token;
};

struct FeedConfig {
  int64_t sync_interval = 0;  // sync_interval_minutes; kept, unused
  bool daemon = false;        // kept, unused
  std::string log_level;      // kept, unused
};

struct ProxyConfig {
  bool enabled = false;
  std::string http;
  std::string https;
  std::string no_proxy;
};

// Settings of the MCP server; the section is written only when set.
struct McpConfig {
  // Hosts the server's fetches may reach although their addresses are
  // loopback, private or link-local (a self-hosted instance, a feed on the
  // local network), as written in URLs.
  std::vector<std::string> allow_hosts;
  bool empty() const { return allow_hosts.empty(); }
};

// How gazette read shows a body when --format is not given; the section is
// written only when set.
struct ReadConfig {
  std::string format;  // html, text or markdown; empty: by the output
  bool empty() const { return format.empty(); }
};

struct Config {
  RSSHubConfig rsshub;
  GitHubConfig github;
  FeedConfig feed;
  ProxyConfig proxy;
  McpConfig mcp;
  ReadConfig read;

  // Fills this (fresh) record from the settings file at `path`
  // (Folders::ConfigPath), creating it with DefaultConfig() when it is
  // missing. A non-empty GITHUB_TOKEN then replaces github.token in memory.
  // Errors: "read config: ...", "parse config: ..." (names the line), or
  // those of Save.
  base::Status Load(const std::string& path);
  // Writes the whole record to `path` (temporary file and rename; a new file
  // gets mode 0644), creating its folder. Errors: "create config dir: ...",
  // "marshal config: ...", "write config: ...".
  base::Status Save(const std::string& path) const;
};

void Describe(yaml::Mapper& m, RSSHubConfig& c);
void Describe(yaml::Mapper& m, GitHubConfig& c);
void Describe(yaml::Mapper& m, FeedConfig& c);
void Describe(yaml::Mapper& m, ProxyConfig& c);
void Describe(yaml::Mapper& m, McpConfig& c);
void Describe(yaml::Mapper& m, ReadConfig& c);
void Describe(yaml::Mapper& m, Config& c);

// The hosts the MCP server's fetches may reach whatever their addresses:
// mcp.allow_hosts and the host of rsshub.base_url (the instance the user
// configured, often self-hosted on the local network).
std::vector<std::string> McpAllowedHosts(const Config& config);

// The record written when config.yaml is created.
Config DefaultConfig();

// A fresh Config, loaded from `path`.
base::Result<Config> Load(const std::string& path);

// Creates `path` with all missing parents (mode 0755); the platform's error
// unchanged.
base::Status EnsureDir(const std::string& path);

}  // namespace config

#endif  // TIDEWELL_CONFIG_CONFIG_H_
