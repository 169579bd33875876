#include "config/config.h"

#include "base/file.h"
#include "http/client.h"

namespace config {

std::string Folders::ConfigPath() const {
  return base::JoinPath({config, "config.yaml"});
}
std::string Folders::ViewsPath() const {
  return base::JoinPath({config, "views.yaml"});
}

Folders ResolveFolders() {
  std::string home = base::HomeDir();
  if (home.empty()) home = ".";
  return Folders{
      .config = base::JoinPath({home, ".config", "tidewell"}),
      .data = base::JoinPath({home, ".local", "share", "tidewell"}),
  };
}

void Describe(yaml::Mapper& m, RSSHubConfig& c) {
  m.Field("base_url", c.base_url);
  m.Field("sync_interval_minutes", c.sync_interval);
  m.Field("external_api", c.external_api, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, GitHubConfig& c) {
  m.Field("token", c.token, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, FeedConfig& c) {
  m.Field("sync_interval_minutes", c.sync_interval);
  m.Field("daemon", c.daemon);
  m.Field("log_level", c.log_level);
}

void Describe(yaml::Mapper& m, ProxyConfig& c) {
  m.Field("enabled", c.enabled);
  m.Field("http", c.http, yaml::kOmitEmpty);
  m.Field("https", c.https, yaml::kOmitEmpty);
  m.Field("no_proxy", c.no_proxy, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, McpConfig& c) {
  m.Field("allow_hosts", c.allow_hosts, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, ReadConfig& c) {
  m.Field("format", c.format, yaml::kOmitEmpty);
}

std::vector<std::string> McpAllowedHosts(const Config& config) {
  std::vector<std::string> hosts = config.mcp.allow_hosts;
  if (base::Result<http::Url> instance = http::ParseUrl(config.rsshub.base_url);
      instance && !instance->host.empty()) {
    hosts.push_back(instance->host);
  }
  return hosts;
}

void Describe(yaml::Mapper& m, Config& c) {
  m.Field("rsshub", c.rsshub);
  m.Field("github", c.github);
  m.Field("feed", c.feed);
  m.Field("proxy", c.proxy);
  m.Field("mcp", c.mcp, yaml::kOmitEmpty);
  m.Field("read", c.read, yaml::kOmitEmpty);
}

Config DefaultConfig() {
  Config c;
  c.rsshub.base_url = kDefaultRSSHubBaseURL;
  c.rsshub.sync_interval = 60;
  c.feed.sync_interval = 30;
  c.feed.daemon = false;
  c.feed.log_level = "info";
  c.proxy.enabled = false;
  return c;
}

base::Status Config::Load(const std::string& path) {
  base::Result<base::FileInfo> info = base::Stat(path);
  if (!info && info.error().Is(base::ErrorKind::kNotFound)) {
    *this = DefaultConfig();
    TW_TRY_STATUS(Save(path));
  } else {
    base::Result<std::string> text = base::ReadFile(path);
    if (!text) return base::WrapFail("read config", text.error());
    base::Result<Config> parsed = yaml::Decode<Config>(*text);
    if (!parsed) return base::WrapFail("parse config", parsed.error());
    *this = std::move(*parsed);
  }
  // The token from the environment lives in memory only.
  if (std::optional<std::string> token = base::GetEnv("GITHUB_TOKEN");
      token && !token->empty()) {
    github.token = *token;
  }
  return {};
}

base::Status Config::Save(const std::string& path) const {
  if (base::Status made = EnsureDir(base::DirName(path)); !made) {
    return base::WrapFail("create config dir", made.error());
  }
  base::Result<std::string> text = yaml::Encode(*this);
  if (!text) return base::WrapFail("marshal config", text.error());
  if (base::Status written = base::WriteFileAtomic(path, *text, 0644);
      !written) {
    return base::WrapFail("write config", written.error());
  }
  base::RemoveStaleTempFiles(base::DirName(path));
  return {};
}

base::Result<Config> Load(const std::string& path) {
  Config c;
  TW_TRY_STATUS(c.Load(path));
  return c;
}

base::Status EnsureDir(const std::string& path) {
  return base::MakeDirs(path, 0755);
}

}  // namespace config
