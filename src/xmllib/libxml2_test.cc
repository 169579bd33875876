#include "xmllib/libxml2.h"

#include <gtest/gtest.h>

namespace xmllib {
namespace {

TEST(Libxml2Test, LoadsOnceAndCallsThroughTheTable) {
  base::Result<const Libxml2Api*> first = Libxml2();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, *Libxml2());

  const htmlEntityDesc* nbsp =
      (*first)->htmlEntityLookup(reinterpret_cast<const xmlChar*>("nbsp"));
  ASSERT_NE(nbsp, nullptr);
  EXPECT_EQ(nbsp->value, 160u);

  const char doc[] = "<a href=\"x\">text</a>";
  xmlDocPtr parsed = (*first)->xmlReadMemory(doc, sizeof doc - 1, nullptr,
                                             nullptr, XML_PARSE_NONET);
  ASSERT_NE(parsed, nullptr);
  xmlNodePtr root = (*first)->xmlDocGetRootElement(parsed);
  xmlChar* href =
      (*first)->xmlGetProp(root, reinterpret_cast<const xmlChar*>("href"));
  ASSERT_NE(href, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(href), "x");
  (*first)->Free(href);
  (*first)->xmlFreeDoc(parsed);
}

}  // namespace
}  // namespace xmllib
