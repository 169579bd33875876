#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "support/support.h"

namespace config {
namespace {

using testsupport::TempHome;

// The folders and loads of a program run under the current HOME.
std::string ConfigDir() { return ResolveFolders().config; }
std::string DataDir() { return ResolveFolders().data; }
std::string ConfigPath() { return ResolveFolders().ConfigPath(); }
base::Result<Config> Load() { return config::Load(ConfigPath()); }

const char kDefaultFile[] =
    "rsshub:\n"
    "    base_url: https://rsshub.app\n"
    "    sync_interval_minutes: 60\n"
    "github: {}\n"
    "feed:\n"
    "    sync_interval_minutes: 30\n"
    "    daemon: false\n"
    "    log_level: info\n"
    "proxy:\n"
    "    enabled: false\n";

TEST(Folders, UnderHome) {
  TempHome home;
  EXPECT_EQ(ConfigDir(), home.path() + "/.config/tidewell");
  EXPECT_EQ(DataDir(), home.path() + "/.local/share/tidewell");
  EXPECT_EQ(ConfigPath(), home.path() + "/.config/tidewell/config.yaml");
  EXPECT_FALSE(home.Exists(".config"));  // computing a path creates nothing
}

// Runs in a temporary current folder with HOME empty: the folders become
// relative to the current folder.
TEST(Folders, UnknownHomeMeansCurrentFolder) {
  TempHome home;
  ::setenv("HOME", "", 1);
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  EXPECT_EQ(ConfigDir(), ".config/tidewell");
  EXPECT_EQ(DataDir(), ".local/share/tidewell");
  EXPECT_EQ(ConfigPath(), ".config/tidewell/config.yaml");
  base::Result<Config> loaded = Load();
  EXPECT_THAT(loaded, IsOk());
  const bool written = home.Exists(".config/tidewell/config.yaml");
  ASSERT_EQ(::chdir(old_cwd), 0);
  EXPECT_TRUE(written);
}

TEST(Load, FirstLoadWritesDefaultsOnce) {
  TempHome home;
  base::Result<Config> loaded = Load();
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(home.Read(".config/tidewell/config.yaml"), kDefaultFile);
  base::Result<base::FileInfo> info = base::Stat(ConfigPath());
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->mode, 0644u);
  base::Result<base::FileInfo> dir = base::Stat(ConfigDir());
  ASSERT_THAT(dir, IsOk());
  EXPECT_EQ(dir->mode, 0755u);

  EXPECT_EQ(loaded->rsshub.base_url, "https://rsshub.app");
  EXPECT_EQ(loaded->rsshub.sync_interval, 60);
  EXPECT_EQ(loaded->rsshub.external_api, "");
  EXPECT_EQ(loaded->github.token, "");
  EXPECT_EQ(loaded->feed.sync_interval, 30);
  EXPECT_FALSE(loaded->feed.daemon);
  EXPECT_EQ(loaded->feed.log_level, "info");
  EXPECT_FALSE(loaded->proxy.enabled);

  // Edited by hand afterwards: later loads read it and never write it.
  const std::string edited = "rsshub:\n  base_url: http://127.0.0.1:1200/\n";
  home.Write(".config/tidewell/config.yaml", edited);
  base::Result<Config> again = Load();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->rsshub.base_url, "http://127.0.0.1:1200/");
  EXPECT_EQ(again->rsshub.sync_interval, 0);  // no defaults for existing files
  EXPECT_EQ(again->feed.log_level, "");
  EXPECT_EQ(home.Read(".config/tidewell/config.yaml"), edited);
}

TEST(Load, EveryFieldReadsBack) {
  TempHome home;
  home.Write(".config/tidewell/config.yaml",
             "rsshub:\n"
             "    base_url: https://hub.example\n"
             "    sync_interval_minutes: 15\n"
             "    external_api: http://127.0.0.1:9/search\n"
             "github:\n"
             "    token: ghp_file\n"
             "feed:\n"
             "    sync_interval_minutes: 10\n"
             "    daemon: true\n"
             "    log_level: debug\n"
             "proxy:\n"
             "    enabled: true\n"
             "    http: http://proxy:8080\n"
             "    https: http://proxy:8443\n"
             "    no_proxy: localhost,.internal\n"
             "mcp:\n"
             "    allow_hosts:\n"
             "        - feeds.lan\n"
             "        - 192.168.1.5\n"
             "read:\n"
             "    format: markdown\n");
  base::Result<Config> c = Load();
  ASSERT_THAT(c, IsOk());
  EXPECT_EQ(c->read.format, "markdown");
  EXPECT_EQ(c->mcp.allow_hosts,
            (std::vector<std::string>{"feeds.lan", "192.168.1.5"}));
  // The configured instance is allowed too.
  EXPECT_EQ(
      McpAllowedHosts(*c),
      (std::vector<std::string>{"feeds.lan", "192.168.1.5", "hub.example"}));
  EXPECT_EQ(c->rsshub.base_url, "https://hub.example");
  EXPECT_EQ(c->rsshub.sync_interval, 15);
  EXPECT_EQ(c->rsshub.external_api, "http://127.0.0.1:9/search");
  EXPECT_EQ(c->github.token, "ghp_file");
  EXPECT_EQ(c->feed.sync_interval, 10);
  EXPECT_TRUE(c->feed.daemon);
  EXPECT_EQ(c->feed.log_level, "debug");
  EXPECT_TRUE(c->proxy.enabled);
  EXPECT_EQ(c->proxy.http, "http://proxy:8080");
  EXPECT_EQ(c->proxy.https, "http://proxy:8443");
  EXPECT_EQ(c->proxy.no_proxy, "localhost,.internal");
}

TEST(Load, GitHubTokenFromEnvironment) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no config.yaml
    const char* env;
    const char* want_token;
  };
  const Case cases[] = {
      {"env, no file", nullptr, "ghp_env", "ghp_env"},
      {"env over file", "github:\n    token: ghp_file\n", "ghp_env", "ghp_env"},
      {"empty env keeps file", "github:\n    token: ghp_file\n", "",
       "ghp_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.file != nullptr) home.Write(".config/tidewell/config.yaml", c.file);
    ::setenv("GITHUB_TOKEN", c.env, 1);
    base::Result<Config> loaded = Load();
    ::unsetenv("GITHUB_TOKEN");
    ASSERT_THAT(loaded, IsOk());
    EXPECT_EQ(loaded->github.token, c.want_token);
    // The variable is never written to the file.
    EXPECT_EQ(home.Read(".config/tidewell/config.yaml"),
              c.file ? c.file : kDefaultFile);
  }
}

TEST(Load, LenientFiles) {
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"comment only", "# nothing here\n"},
      {"unknown keys everywhere",
       "version: 3\n"
       "rsshub:\n"
       "    mirror: true\n"
       "    sync_interval_minutes: 0\n"
       "github:\n"
       "    user: someone\n"
       "extra:\n"
       "    - a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.Write(".config/tidewell/config.yaml", c.file);
    base::Result<Config> loaded = Load();
    ASSERT_THAT(loaded, IsOk());
    EXPECT_EQ(loaded->rsshub.base_url, "");
    EXPECT_EQ(loaded->rsshub.sync_interval, 0);
    EXPECT_EQ(loaded->github.token, "");
    EXPECT_EQ(loaded->feed.log_level, "");
    EXPECT_FALSE(loaded->proxy.enabled);
    EXPECT_EQ(home.Read(".config/tidewell/config.yaml"), c.file);
  }
}

TEST(Load, Failures) {
  {
    TempHome home;
    home.Write(".config/tidewell/config.yaml",
               "rsshub:\n    base_url: x\n    sync_interval_minutes: abc\n");
    EXPECT_THAT(Load(), HasError("parse config: yaml: line 3: cannot unmarshal "
                                 "!!str `abc` into int"));
  }
  {
    TempHome home;
    home.Write(".config/tidewell/config.yaml", "rsshub: [\n");
    EXPECT_THAT(
        Load(),
        HasError(
            "parse config: yaml: line 2: did not find expected node content"));
  }
  {
    TempHome home;
    home.Write(".config/tidewell/config.yaml",
               "proxy:\n    enabled: true\n    enabled: false\n");
    EXPECT_THAT(
        Load(),
        HasError("parse config: yaml: line 3: mapping key \"enabled\" already "
                 "defined at line 2"));
  }
  {
    TempHome home;
    ASSERT_THAT(base::MakeDirs(ConfigPath()), IsOk());
    EXPECT_THAT(Load(), HasError("read config: read " + ConfigPath() +
                                 ": is a directory"));
  }
  {
    // A file where a folder should be: the status of config.yaml cannot be
    // read, which is not "missing", so it is read and fails.
    TempHome home;
    home.Write(".config", "not a folder");
    EXPECT_THAT(Load(),
                HasError("read config: open " + home.path() +
                         "/.config/tidewell/config.yaml: not a directory"));
  }
  {
    // Dangling links make the file missing but its folder impossible to create
    // (or, one level down, the file impossible to write).
    TempHome home;
    ASSERT_EQ(::symlink(home.Join("gone/deeper").c_str(),
                        home.Join(".config").c_str()),
              0);
    EXPECT_THAT(Load(),
                HasError("create config dir: mkdir " + home.path() +
                         "/.config/tidewell: no such file or directory"));
    EXPECT_FALSE(home.Exists("gone"));
  }
  {
    TempHome home;
    ASSERT_THAT(base::MakeDirs(home.Join(".config")), IsOk());
    ASSERT_EQ(::symlink(home.Join("gone").c_str(),
                        home.Join(".config/tidewell").c_str()),
              0);
    EXPECT_THAT(Load(), HasError("write config: open " + ConfigPath() +
                                 ": no such file or directory"));
  }
}

TEST(Save, WritesWholeRecordAndKeepsMode) {
  TempHome home;
  Config c = DefaultConfig();
  c.rsshub.external_api = "http://127.0.0.1:1/x";
  c.github.token = "t";
  c.proxy.enabled = true;
  c.proxy.no_proxy = "localhost";
  ASSERT_THAT(c.Save(ConfigPath()), IsOk());
  EXPECT_EQ(home.Read(".config/tidewell/config.yaml"),
            "rsshub:\n"
            "    base_url: https://rsshub.app\n"
            "    sync_interval_minutes: 60\n"
            "    external_api: http://127.0.0.1:1/x\n"
            "github:\n"
            "    token: t\n"
            "feed:\n"
            "    sync_interval_minutes: 30\n"
            "    daemon: false\n"
            "    log_level: info\n"
            "proxy:\n"
            "    enabled: true\n"
            "    no_proxy: localhost\n");
  ASSERT_EQ(::chmod(ConfigPath().c_str(), 0600), 0);
  ASSERT_THAT(DefaultConfig().Save(ConfigPath()), IsOk());
  EXPECT_EQ(home.Read(".config/tidewell/config.yaml"), kDefaultFile);
  EXPECT_EQ(base::Stat(ConfigPath())->mode, 0600u);
}

TEST(EnsureDir, CreatesParentsAndReportsPlatformError) {
  TempHome home;
  ASSERT_THAT(EnsureDir(home.Join("a/b/c")), IsOk());
  EXPECT_EQ(base::Stat(home.Join("a/b/c"))->mode, 0755u);
  ASSERT_THAT(EnsureDir(home.Join("a/b/c")), IsOk());
  home.Write("file", "");
  EXPECT_THAT(EnsureDir(home.Join("file/sub")),
              HasError("mkdir " + home.Join("file") + ": not a directory"));
}

}  // namespace
}  // namespace config
