/*
 * Runs the label cleaning on literal form texts and compares the exact lists that come back.
 */
#include "storage/labels.h"

#include <gtest/gtest.h>

namespace orvane::storage {
namespace {

using Labels = std::vector<std::string>;

// The repeated "a" takes no place, so both long inputs end at "l". The 33 y's are dropped whole,
// not cut to 32.
TEST(NormalizeLabelsTest, CleansTheFormText) {
  const struct {
    std::string text;
    Labels expected;
  } cases[] = {
      {"", {}},
      {" , ,, ", {}},
      {"go, web ,api", {"go", "web", "api"}},
      {"Go,go,GO,gO", {"Go"}},
      {"Äpfel,äpfel,ÄPFEL", {"Äpfel"}},  // full Unicode lower-casing, first form wins
      {"a,b,c,d,e,f,g,h,i,j,k,l,m", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"a,a,b,c,d,e,f,g,h,i,j,k,l,m", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {std::string(32, 'x') + "," + std::string(33, 'y'), {std::string(32, 'x')}},
      {"\u00a0tab\t,\nnl", {"tab", "nl"}},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::normalizeLabels(c.text), c.expected) << c.text;
}

// 32 umlauts take 64 bytes in UTF-8 yet are kept, so a limit counted in bytes would fail here.
TEST(NormalizeLabelsTest, LengthIsCountedInCharacters) {
  std::string umlauts;
  for (int i = 0; i < 32; ++i) umlauts += "ö";
  std::string emoji;
  for (int i = 0; i < 33; ++i) emoji += "🚀";
  EXPECT_EQ(internal::normalizeLabels(umlauts + "," + emoji), Labels{umlauts});
}

}  // namespace
}  // namespace orvane::storage
