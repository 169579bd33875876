#include "config/views.h"

#include "base/file.h"
#include "config/config.h"

namespace config {

void Describe(yaml::Mapper& m, ViewDefinition& v) {
  m.Field("name", v.name);
  m.Field("description", v.description, yaml::kOmitEmpty);
  m.Field("categories", v.categories, yaml::kOmitEmpty);
  m.Field("feeds", v.feeds, yaml::kOmitEmpty);
  m.Field("days", v.days, yaml::kOmitEmpty);
  m.Field("limit", v.limit, yaml::kOmitEmpty);
  m.Field("unread_only", v.unread_only, yaml::kOmitEmpty);
  m.Field("tags", v.tags, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, ViewsConfig& v) { m.Field("views", v.views); }

const ViewDefinition* ViewsConfig::GetView(const std::string& key) const {
  auto it = views.find(key);
  return it == views.end() ? nullptr : &it->second;
}

base::Result<ViewsConfig> LoadViews(const std::string& path) {
  base::Result<base::FileInfo> info = base::Stat(path);
  if (!info && info.error().Is(base::ErrorKind::kNotFound))
    return ViewsConfig{};
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) return base::WrapFail("read views config", text.error());
  base::Result<ViewsConfig> views = yaml::Decode<ViewsConfig>(*text);
  if (!views) return base::WrapFail("parse views config", views.error());
  for (auto& [key, view] : views->views) {
    if (view.days == 0) view.days = 1;
    if (view.limit == 0) view.limit = 20;
  }
  return views;
}

}  // namespace config
