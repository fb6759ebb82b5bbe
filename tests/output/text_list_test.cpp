/*
 * Checks that a list storing its lines joined in larger pieces cannot be told from a plain vector
 * of strings. Random operations are applied to both, and at intervals the lines, the joined pieces
 * and the byte count are compared; in the pieces every line ends with a line feed. Conversion,
 * copy and move are then tried on whatever the series left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "output/text_list.h"

namespace morvia {
namespace {

// The list against a plain vector of strings, under a fixed series of random
// changes that cross piece boundaries (lines up to twice a piece long).
TEST(TextList, BehavesAsAVectorOfLines) {
  // The fixed seed repeats the same series, so a failure can be reproduced.
  std::mt19937 rng(20261221);
  TTextList list;
  std::vector<std::string> model;
  auto check = [&] {
    ASSERT_EQ(list.size(), model.size());
    std::string joined, pieces;
    for (size_t k = 0; k < model.size(); ++k) {
      ASSERT_EQ(list[k], model[k]) << "line " << k;
      joined += model[k] + "\n";
    }
    list.ForEachPiece([&](std::string_view p) { pieces.append(p); });
    EXPECT_EQ(pieces, joined);
    EXPECT_EQ(list.Bytes(), joined.size());
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 100;
    // An empty model forces an addition, since the branches below pop a line or take a remainder
    // by the number of lines.
    if (op < 70 || model.empty()) {
      const size_t len = rng() % 8 == 0 ? rng() % (140 << 10) : rng() % 90;
      std::string line(len, static_cast<char>('a' + step % 26));
      if (op % 2) {
        const size_t indent = rng() % 32;
        char* body = list.AddLine(indent, line);
        if (!line.empty()) body[0] = '#';
        // The mark is set before the indentation is inserted, because AddLine returns the start of
        // the body, behind the blanks.
        if (!line.empty()) line[0] = '#';
        line.insert(0, indent, ' ');
      } else {
        list.push_back(line);
      }
      model.push_back(line);
    } else if (op < 80) {
      list.pop_back();
      model.pop_back();
    } else if (op < 88) {
      const size_t n = rng() % (model.size() + 1);
      list.Truncate(n);
      model.resize(n);
    } else if (op < 92) {
      // Now and then more lines than a piece holds.
      const size_t n = rng() % 4 == 0 ? rng() % 40 : rng() % 3;
      // The count may exceed the number of lines, which must simply empty the list; the model
      // needs std::min for that.
      list.EraseFront(n);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
    } else if (op < 97) {
      const size_t k = rng() % model.size();
      if (!model[k].empty()) {
        list.MutableLine(k)[model[k].size() - 1] = '!';
        model[k].back() = '!';
      }
    } else {
      list.clear();
      model.clear();
    }
    if (step % 50 == 0) check();
  }
  check();
  // A conversion that lengthens some pieces and leaves the others.
  list.ConvertPieces([](std::string& Out, std::string_view Text) {
    if (Text.find('#') == std::string_view::npos) return false;
    for (char c : Text) c == '#' ? Out.append("<#>") : Out.append(1, c);
    return true;
  });
  for (std::string& line : model)
    for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 3)) line.replace(at, 1, "<#>");
  check();
  const TTextList copy = list;
  EXPECT_TRUE(copy == list);
  TTextList moved = std::move(TTextList(copy));
  EXPECT_TRUE(moved == list);
}

}  // namespace
}  // namespace morvia
