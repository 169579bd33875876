#include "config/views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "config/config.h"
#include "support/support.h"

namespace config {
namespace {

using testsupport::TempHome;

std::string ViewsPath() { return ResolveFolders().ViewsPath(); }
base::Result<ViewsConfig> LoadViews() { return config::LoadViews(ViewsPath()); }

TEST(Views, PathBesideConfig) {
  TempHome home;
  EXPECT_EQ(ViewsPath(), home.path() + "/.config/tidewell/views.yaml");
}

TEST(Views, MissingFileGivesNoViewsAndWritesNothing) {
  TempHome home;
  base::Result<ViewsConfig> views = LoadViews();
  ASSERT_THAT(views, IsOk());
  EXPECT_TRUE(views->views.empty());
  EXPECT_EQ(views->GetView("daily"), nullptr);
  EXPECT_FALSE(home.Exists(".config"));
}

TEST(Views, EmptyOrValuelessFiles) {
  for (const char* text :
       {"", "views:\n", "views: {}\n", "other: 1\n", "# none\n"}) {
    SCOPED_TRACE(text);
    TempHome home;
    home.Write(".config/tidewell/views.yaml", text);
    base::Result<ViewsConfig> views = LoadViews();
    ASSERT_THAT(views, IsOk());
    EXPECT_TRUE(views->views.empty());
  }
}

TEST(Views, FieldsDefaultsAndCaseDistinctKeys) {
  TempHome home;
  home.Write(".config/tidewell/views.yaml",
             "views:\n"
             "  daily:\n"
             "    name: Daily digest\n"
             "    description: What came in today\n"
             "    categories: [tech, AI]\n"
             "    feeds:\n"
             "      - Example Blog\n"
             "      - Second\n"
             "    days: 3\n"
             "    limit: 5\n"
             "    unread_only: true\n"
             "    tags: [x]\n"
             "    colour: red\n"
             "  minimal:\n"
             "    name: Only a name\n"
             "  zeros:\n"
             "    name: Zeros\n"
             "    days: 0\n"
             "    limit: 0\n"
             "  negative:\n"
             "    days: -2\n"
             "    limit: -5\n"
             "  Daily:\n"
             "    name: Capital\n"
             "settings:\n"
             "  theme: dark\n");
  base::Result<ViewsConfig> views = LoadViews();
  ASSERT_THAT(views, IsOk());
  EXPECT_EQ(views->views.size(), 5u);

  const ViewDefinition* daily = views->GetView("daily");
  ASSERT_NE(daily, nullptr);
  EXPECT_EQ(daily->name, "Daily digest");
  EXPECT_EQ(daily->description, "What came in today");
  EXPECT_EQ(daily->categories, (std::vector<std::string>{"tech", "AI"}));
  EXPECT_EQ(daily->feeds, (std::vector<std::string>{"Example Blog", "Second"}));
  EXPECT_EQ(daily->days, 3);
  EXPECT_EQ(daily->limit, 5);
  EXPECT_TRUE(daily->unread_only);
  EXPECT_EQ(daily->tags, std::vector<std::string>{"x"});

  const ViewDefinition* capital = views->GetView("Daily");
  ASSERT_NE(capital, nullptr);
  EXPECT_EQ(capital->name, "Capital");
  EXPECT_EQ(views->GetView("DAILY"), nullptr);

  for (const char* key : {"minimal", "zeros"}) {
    SCOPED_TRACE(key);
    const ViewDefinition* view = views->GetView(key);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->days, 1);
    EXPECT_EQ(view->limit, 20);
    EXPECT_TRUE(view->categories.empty());
    EXPECT_FALSE(view->unread_only);
  }
  const ViewDefinition* negative = views->GetView("negative");
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->days, -2);
  EXPECT_EQ(negative->limit, -5);
  EXPECT_EQ(negative->name, "");
}

TEST(Views, Failures) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"views:\n  a:\n    days: soon\n",
       "parse views config: yaml: line 3: cannot unmarshal !!str `soon` into "
       "int"},
      {"views:\n  a:\n    categories: tech\n",
       "parse views config: yaml: line 3: cannot unmarshal !!str `tech` into "
       "list"},
      {"views:\n  a:\n    name: A\n  a:\n    name: B\n",
       "parse views config: yaml: line 4: mapping key \"a\" already defined at "
       "line 2"},
      {"views: [a, b]\n",
       "parse views config: yaml: line 1: cannot unmarshal !!seq into mapping"},
      {"views:\n  a: {name: x\n",
       "parse views config: yaml: line 3: did not find expected ',' or '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempHome home;
    home.Write(".config/tidewell/views.yaml", c.text);
    EXPECT_THAT(LoadViews(), HasError(c.want));
  }
  TempHome home;
  ASSERT_THAT(base::MakeDirs(ViewsPath()), IsOk());
  EXPECT_THAT(LoadViews(), HasError("read views config: read " + ViewsPath() +
                                    ": is a directory"));
}

}  // namespace
}  // namespace config
