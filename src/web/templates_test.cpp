/*
 * Checks the template set and the browser libraries built into the program. The template tests
 * parse either the embedded files or small inline sources, then render or provoke errors; the
 * asset test looks libraries up by path and checks their content types.
 */
#include "web/templates.h"

#include <gtest/gtest.h>

#include "web/assets.h"
#include "web/embedded.h"

namespace orvane::web::internal {
namespace {

TEST(TemplatesTest, EveryEmbeddedTemplateParses) {
  auto templates = Templates::Parse();
  ASSERT_TRUE(templates.has_value()) << templates.error().Message();
  EXPECT_TRUE(templates->Has("dashboard"));
  EXPECT_TRUE(templates->Has("project-card"));
}

TEST(TemplatesTest, ValuesAreHtmlEscaped) {
  // The value appears once inside an attribute and once as text, because quotes matter in the
  // first place and angle brackets in both.
  auto templates = Templates::ParseSources({{"t", "<p title=\"{{v}}\">{{v}}</p>"}});
  ASSERT_TRUE(templates.has_value());
  mustache::data view;
  view.set("v", "<script>\"x\" & 'y'</script>");
  auto html = templates->Render("t", view);
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html,
            "<p title=\"&lt;script&gt;&quot;x&quot; &amp; &apos;y&apos;&lt;/script&gt;\">"
            "&lt;script&gt;&quot;x&quot; &amp; &apos;y&apos;&lt;/script&gt;</p>");
}

TEST(TemplatesTest, ErrorPaths) {
  auto broken = Templates::ParseSources({{"broken", "{{#open}} never closed"}});
  ASSERT_FALSE(broken.has_value());
  // Only the prefix is pinned, since the rest of the message is the engine's own wording.
  EXPECT_TRUE(broken.error().Message().starts_with("template broken: ")) << broken.error().Message();

  auto templates = Templates::ParseSources({{"t", "x"}});
  ASSERT_TRUE(templates.has_value());
  auto missing = templates->Render("nowhere", mustache::data());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "template nowhere: not defined");
}

TEST(EmbeddedAssetsTest, BrowserLibrariesAreCompiledIn) {
  auto htmx = FindAsset(kHtmxPath);
  ASSERT_TRUE(htmx.has_value());
  EXPECT_NE(htmx->find("htmx"), std::string_view::npos);
  // The CodeMirror constant is a base path, and each file name below is appended to it, whereas
  // kHtmxPath names a complete file.
  const std::string cm(kCodeMirrorPath);
  for (const char* file : {"/lib/codemirror.js", "/lib/codemirror.css", "/theme/material-darker.css",
                           "/mode/meta.js", "/mode/go/go.js", "/mode/javascript/javascript.js",
                           "/mode/python/python.js", "/mode/yaml/yaml.js", "/mode/markdown/markdown.js"}) {
    auto data = FindAsset(cm + file);
    ASSERT_TRUE(data.has_value()) << file;
    // The size check catches an entry that exists but is empty or holds only a stub.
    EXPECT_GT(data->size(), 1000u) << file;
  }
  EXPECT_FALSE(FindAsset("/assets/nothing.js").has_value());
  EXPECT_EQ(AssetContentType("x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(AssetContentType("x.css"), "text/css; charset=utf-8");
}

}  // namespace
}  // namespace orvane::web::internal
