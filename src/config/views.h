// views.yaml: named filters over the unread articles, written by the user
// and only ever read here.
#ifndef TIDEWELL_CONFIG_VIEWS_H_
#define TIDEWELL_CONFIG_VIEWS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "yaml/yaml.h"

namespace config {

struct ViewDefinition {
  std::string name;
  std::string description;
  std::vector<std::string> categories;  // matched ignoring case; empty: all
  std::vector<std::string> feeds;       // matched ignoring case; empty: all
  int64_t days = 0;   // 1 after loading when the file gives 0 or nothing
  int64_t limit = 0;  // per category; 20 after loading for 0; negative: none
  bool unread_only = false;       // kept, selects nothing
  std::vector<std::string> tags;  // kept, selects nothing
};

struct ViewsConfig {
  std::map<std::string, ViewDefinition> views;  // by view key

  // The view with exactly this key (case counts), or nullptr.
  const ViewDefinition* GetView(const std::string& key) const;
};

void Describe(yaml::Mapper& m, ViewDefinition& v);
void Describe(yaml::Mapper& m, ViewsConfig& v);

// Loads views.yaml (Folders::ViewsPath) with days and limit defaults filled in.
// A missing file gives no views and writes nothing. Errors: "read views config:
// ...", "parse views config: ..." (names the line).
base::Result<ViewsConfig> LoadViews(const std::string& path);

}  // namespace config

#endif  // TIDEWELL_CONFIG_VIEWS_H_
