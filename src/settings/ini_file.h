// A profile (INI) file held in memory: sections of "Key=Value" lines. Reading
// follows the profile-file rules: section and key names match without regard
// to ASCII case, blanks around names and values are dropped, one pair of
// matching quotes around a value is taken off, and the first occurrence of a
// key counts. Lines the file layer does not understand (comments, blank lines,
// text without '=') are kept as they are, and so are the sections and keys
// nobody asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

class TIniFile {
 public:
  static TIniFile Parse(std::string_view Text);

  // The value, or none when the section or key is missing.
  std::optional<std::string> ReadString(std::string_view Section, std::string_view Key) const;
  // Sets the value of the key's first occurrence, or appends the key to the
  // section (the section is appended to the file when missing).
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  // Removes every occurrence of the key from the section.
  void DeleteKey(std::string_view Section, std::string_view Key);

  // The file's text, one line per '\n'.
  std::string Text() const;

 private:
  struct Line {
    std::string Raw;  // the line as read, for lines that are not keys
    std::string Key;  // empty for raw lines
    std::string Value;
  };
  struct Section {
    std::string Name;  // empty for the lines before the first section
    std::string Header;  // the "[Name]" line as read
    std::vector<Line> Lines;
  };
  Section* FindSection(std::string_view Name);
  const Section* FindSection(std::string_view Name) const;

  std::vector<Section> sections_;
};

// Reads a profile integer: optional sign, then decimal digits, or hex digits
// after "$" or "0x". None for anything else or a value beyond 32 bits.
std::optional<int32_t> ParseProfileInt(std::string_view Text);

}  // namespace morvia
