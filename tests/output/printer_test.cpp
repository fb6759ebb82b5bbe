/*
 * Pins down how emitted text gathers in a current line and moves to a stored list when that line
 * is ended, flushed or broken for length. Break markers travel inside the text as zero bytes and
 * carry the nesting level in force when they were emitted; one not used for a break comes out as a
 * blank. Printer, settings and lists are global state. Tests therefore run their calls through
 * Printed and compare the result, or start with ResetOutput when they must look at the state
 * between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/printer.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::Joined;
using testing::Printed;
using testing::ResetOutput;

// Built from a count and a character, because the literal "\0" would convert to an empty string
// and the marker would be lost.
const std::string kMarker(1, '\0');

// "uses" stays at the margin although the level is already 2 when its line ends: EmitNewLine fixes
// the indentation of the line it opens. In the same way "next" gets level 0, set just before the
// line of "B;" is ended.
TEST(Printer, IndentationAppliesToTheLineAfterTheOneEnded) {
  std::string out = Printed([] {
    EmitText("uses");
    Printer.NestLevel = 2;
    EmitNewLine();
    EmitText("A,");
    EmitNewLine();
    EmitText("B;");
    Printer.NestLevel = 0;
    EmitNewLine();
    EmitText("next");
  });
  EXPECT_EQ(out, "uses\n  A,\n  B;\nnext");
}

TEST(Printer, BreaksAtTheMarkerWithItsLevel) {
  std::string out = Printed([] {
    EmitText(std::string(60, 'a'));
    Printer.NestLevel = 2;
    // The marker remembers level 2. The line becomes too long only with the b's, when the level is
    // 0 again, yet the continuation is indented by two.
    EmitSoftBreak();
    Printer.NestLevel = 0;
    EmitText(std::string(30, 'b'));
  });
  EXPECT_EQ(out, std::string(60, 'a') + "\n  " + std::string(30, 'b'));
}

TEST(Printer, PrefersTheOutermostLevelAndTheLatestMarker) {
  std::string out = Printed([] {
    EmitText("head");
    Printer.NestLevel = 2;
    // Unbroken, the line would be 90 characters. Breaking before y leaves 27 and 64, and the
    // markers before x and z turn into blanks.
    EmitText("," + kMarker + std::string(20, 'x'));
    EmitText("," + kMarker + std::string(20, 'y'));
    Printer.NestLevel = 4;
    EmitText("," + kMarker + std::string(40, 'z'));
  });
  // The line is too long; the level-2 marker before y wins over the level-4
  // marker further right.
  EXPECT_EQ(out, "head, " + std::string(20, 'x') + ",\n  " + std::string(20, 'y') + ", " + std::string(40, 'z'));
}

TEST(Printer, MarkerIsFoundAtEveryPlaceOfAWord) {
  // Texts of 1 to 19 bytes, some above 127, with the one marker at each
  // place: the line is too long, so it breaks exactly there.
  const std::string filler = "\x80!\xFFZ~\x9F";
  // Lengths up to 19 span two whole eight-byte words and a rest of three, so the marker is tried
  // in full words and in the tail.
  for (size_t n = 1; n < 20; ++n)
    for (size_t k = 0; k < n; ++k) {
      std::string text;
      // The filler holds no zero byte, so place k is the sole marker. For n = 3 and k = 1 the text
      // is 0x80, marker, 0xFF.
      for (size_t j = 0; j < n; ++j) text.push_back(j == k ? '\0' : filler[j % filler.size()]);
      const std::string head(100, 'a');
      const std::string out = Printed([&] { EmitText(head + text); });
      std::string expected = head + text.substr(0, k);
      expected.push_back('\n');
      // With the marker in the last place, k + 1 equals the length, which append accepts and adds
      // nothing; the expected text then ends with the line break.
      expected.append(text, k + 1);
      EXPECT_EQ(out, expected) << "length " << n << ", marker at " << k;
    }
}

TEST(Printer, MarkersOfShortTextsAreFoundFromAnyPlace) {
  // Texts of 1 to 19 bytes printed on their own after a long line, with two
  // markers: the first breaks the line, the second is looked for from just
  // after it and becomes a blank in the short line that follows.
  const std::string filler = "\x80!\xFFZ~\x9F";
  for (size_t n = 2; n < 20; ++n)
    for (size_t k = 0; k < n; ++k)
      for (size_t k2 = k + 1; k2 < n; ++k2) {
        std::string text;
        for (size_t j = 0; j < n; ++j) text.push_back(j == k || j == k2 ? '\0' : filler[j % filler.size()]);
        const std::string head(100, 'a');
        const std::string out = Printed([&] {
          // The head goes out in its own call, so the short text is searched from its own first
          // byte and not from somewhere inside a longer string.
          EmitText(head);
          EmitText(text);
        });
        // For n = 4, k = 0 and k2 = 2 this is the head, a line break, byte 1, a blank and byte 3.
        const std::string expected =
            head + text.substr(0, k) + "\n" + text.substr(k + 1, k2 - k - 1) + " " + text.substr(k2 + 1);
        EXPECT_EQ(out, expected) << "length " << n << ", markers at " << k << " and " << k2;
      }
}

TEST(Printer, MarkerInsideAFittingLineIsABlank) {
  EXPECT_EQ(Printed([] { EmitText("a," + kMarker + "b"); }), "a, b");
}

TEST(Printer, LongLinesAreNeverCut) {
  // Beyond the old 2047-byte buffer and the 255-character line.
  std::string longText(5000, 'q');
  std::string out = Printed([&] {
    Printer.NestLevel = 4;
    EmitNewLine();
    EmitText(longText);
    EmitText("end");
  });
  EXPECT_EQ(out, "\n    " + longText + "end");
  std::string wrapped = Printed([&] {
    for (int k = 0; k < 300; ++k) {
      EmitText(std::string(10, 'w'));
      EmitText("," + kMarker);
    }
  });
  // Counting the characters shows that wrapping loses and doubles none. The 3300 letters and
  // commas, at no more than 76 to a line, need at least 44 lines, which is why more than 40 are
  // expected.
  size_t letters = 0, commas = 0;
  for (std::string_view line : Lists.MainLines) {
    EXPECT_LE(line.size(), 76u);
    for (char c : line) {
      letters += c == 'w';
      commas += c == ',';
    }
  }
  EXPECT_EQ(letters, 3000u);
  EXPECT_EQ(commas, 300u);
  EXPECT_GT(Lists.MainLines.size(), 40u);
}

// The width is a setting of the printer: lines are fitted to it, 0 fits
// nothing, and a text capture keeps to the default whatever the listing's.
TEST(Printer, LinesAreFittedToTheWidthSet) {
  // The settings outlive the test, so they are saved here and restored at the end. The checks
  // between are EXPECT and not ASSERT, since a fatal one would return before the restore.
  const TPrinterSettings saved = PrinterSettings;
  auto words = [] {
    // The marker stands before the word, so a break leaves the comma at the end of the upper line.
    for (int k = 0; k < 40; ++k) EmitText(kMarker + "word" + std::to_string(k) + ",");
  };
  for (int32_t width : {20, 40, 75, 120, 0}) {
    PrinterSettings.LineWidth = width;
    const std::string out = Printed(words);
    size_t longest = 0;
    for (std::string_view line : Lists.MainLines) longest = std::max(longest, line.size());
    if (width == 0) {
      EXPECT_EQ(Lists.MainLines.size(), 1u);
    } else {
      EXPECT_LE(longest, static_cast<size_t>(width)) << width << "\n" << out;
      // The longest word, such as "word39,", takes 7 characters and its blank one more. A line is
      // broken only when these 8 no longer fit, so a full line is longer than the width less 8.
      EXPECT_GT(longest, static_cast<size_t>(width) - 8) << width << "\n" << out;
    }
    std::string captured;
    {
      TextCapture capture;
      words();
      captured = capture.Take();
    }
    // The capture has ended with its block, so a width it had changed and not put back would show
    // here.
    EXPECT_EQ(PrinterSettings.LineWidth, width);
    // The reference for the captured text is an ordinary print at the default width. The next
    // round sets its own width again.
    PrinterSettings.LineWidth = DefaultLineWidth;
    EXPECT_EQ(captured, Printed(words)) << width;
  }
  PrinterSettings = saved;
}

TEST(Printer, TextWithoutMarkersStaysOnOneLine) {
  EXPECT_EQ(Printed([] { EmitText(std::string(100, 'm')); }), std::string(100, 'm'));
}

// The second line is opened at level 6 but ended without text, so no trailing blanks are stored
// for it; the third line gets its six.
TEST(Printer, EmptyNewLineHasNoIndentation) {
  std::string out = Printed([] {
    Printer.NestLevel = 6;
    EmitNewLine();
    EmitNewLine();
    EmitText("x");
  });
  EXPECT_EQ(out, "\n\n      x");
}

TEST(Printer, QuietDepthSuppressesAllButFlushLine) {
  // Printed would give just the final text, while this test needs the list and the current line
  // while output is still quiet.
  ResetOutput();
  EmitText("kept");
  Printer.QuietDepth = 1;
  EmitText("hidden");
  EmitFormat("%d", {5});
  EmitSoftBreak();
  EmitNewLine();
  EXPECT_TRUE(Lists.MainLines.empty());
  // Still the four characters of "kept": neither the hidden text nor the soft break was added, and
  // the suppressed line end did not empty the line.
  EXPECT_EQ(CurrentLineLength(), 4);
  FlushLine();
  Printer.QuietDepth = 0;
  EXPECT_EQ(Joined(Lists.MainLines), "kept");
}

// The work overflows once, at the marker, so equal length and indentation afterwards mean that the
// dry run made the same break without storing a line.
TEST(Printer, DryRunConsumesLikeARealRun) {
  auto work = [] {
    EmitText(std::string(70, 'a'));
    Printer.NestLevel = 3;
    EmitText("," + kMarker + "tail");
    EmitText("more");
  };
  ResetOutput();
  Printer.DryRun = true;
  work();
  int32_t len = CurrentLineLength();
  int32_t indent = CurrentLineIndent();
  FlushLine();
  EXPECT_TRUE(Lists.MainLines.empty());
  Printer.DryRun = false;
  ResetOutput();
  work();
  EXPECT_EQ(CurrentLineLength(), len);
  EXPECT_EQ(CurrentLineIndent(), indent);
  // The stored line is the part before the marker; "tailmore" is still waiting in the current
  // line.
  EXPECT_EQ(Lists.MainLines.size(), 1u);
}

// EmitLine takes a short way for a text that starts a line; what it prints
// is EmitText and EmitNewLine's in every state.
TEST(Printer, EmitLineIsTextAndNewLine) {
  struct Case {
    const char* Name;
    std::string Before;  // text already on the line
    std::string Text;
    int32_t Level;
    int32_t Quiet;
  };
  const std::vector<Case> cases = {
      {"fresh line", "", "MOV   EAX,EDX", 3, 0},
      {"after text", "@@0012 : ", "RET", 2, 0},
      {"with a marker", "", std::string(50, 'a') + kMarker + std::string(40, 'b'), 4, 0},
      {"long, no marker", "", std::string(200, 'c'), 1, 0},
      {"empty", "", "", 2, 0},
      {"empty after text", "x", "", 2, 0},
      {"quiet", "", "hidden", 2, 1},
  };
  for (const Case& c : cases) {
    // The plain form is for texts without markers.
    const bool plain = c.Text.find(kMarker) == std::string::npos;
    for (bool dry : {false, true}) {
      // Form 0 is the reference, 1 is EmitLine and 2 is EmitPlainLine.
      auto run = [&](int Form) {
        return Printed([&] {
          Printer.DryRun = dry;
          // A line has to be ended after the level is set, or the tested line would not get the
          // indentation of the case.
          EmitText("start");
          Printer.NestLevel = c.Level;
          EmitNewLine();
          EmitText(c.Before);
          Printer.QuietDepth = c.Quiet;
          if (Form == 1) {
            EmitLine(c.Text);
          } else if (Form == 2) {
            EmitPlainLine(c.Text);
          } else {
            EmitText(c.Text);
            EmitNewLine();
          }
          // Both modes are switched off before "next", so a wrong length, indentation or line end
          // left behind by the short way shows in visible text.
          Printer.QuietDepth = 0;
          Printer.DryRun = false;
          EmitText("next");
          EmitNewLine();
        });
      };
      EXPECT_EQ(run(1), run(0)) << c.Name << (dry ? ", dry run" : "");
      if (plain) {
        EXPECT_EQ(run(2), run(0)) << c.Name << (dry ? ", dry run" : "") << ", plain";
      }
    }
  }
}

// Level 40 is cut to 31 blanks, both for a line opened by EmitNewLine and for one continued at a
// marker. The 80 y's make the line too long, so the soft break becomes a real one and z starts the
// third line.
TEST(Printer, DeepNestingIsClampedToMaxIndent) {
  std::string out = Printed([] {
    Printer.NestLevel = 40;
    EmitNewLine();
    EmitText("x");
    EmitText(std::string(80, 'y'));
    EmitSoftBreak();
    EmitText("z");
  });
  ASSERT_EQ(Lists.MainLines.size(), 3u);
  EXPECT_EQ(Lists.MainLines[1], std::string(31, ' ') + "x" + std::string(80, 'y'));
  EXPECT_EQ(Lists.MainLines[2], std::string(31, ' ') + "z");
}

TEST(Printer, TargetsAndDiscard) {
  ResetOutput();
  // Targets 0 to 3 have a list each; text for 7 must turn up in none of them.
  for (uint8_t t : {0, 1, 2, 3, 7}) {
    Printer.OutputTarget = t;
    EmitText(std::to_string(t));
    EmitNewLine();
  }
  Printer.OutputTarget = 0;
  EXPECT_EQ(Joined(Lists.MainLines), "0");
  EXPECT_EQ(Joined(Lists.AddrLines), "1");
  EXPECT_EQ(Joined(Lists.TypeLines), "2");
  EXPECT_EQ(Joined(Lists.FixupLines), "3");
}

TEST(Printer, PadToColumnCountsBufferBytes) {
  std::string out = Printed([] {
    Printer.NestLevel = 4;
    EmitNewLine();
    EmitText("AB");
    // "AB" fills two bytes, so three blanks follow. Were the four of indentation counted, column 5
    // would already be passed and none would be added.
    PadToColumn(5);
    EmitText("|");
    // The text is past column 2 by now, so nothing is added or removed.
    PadToColumn(2);
  });
  EXPECT_EQ(out, "\n    AB   |");
}

TEST(PrinterText, SmallRoutines) {
  const uint8_t two[] = {0x0A, 0xFF};
  EXPECT_EQ(HexBytes(two, 2), "0A FF");
  const uint8_t abc[] = {'A', 0x09, 'B'};
  EXPECT_EQ(CopyPrintable(abc, 3), "A.B");
  // Four digits are a minimum: 2A is filled up with zeros, while 12345 keeps its five.
  EXPECT_EQ(LabelName(0x2A), "@@002A");
  EXPECT_EQ(LabelName(0x12345), "@@12345");
  EXPECT_EQ(HexByte(0xC3), "C3");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
}

}  // namespace
}  // namespace morvia
