/*
 * Keeps an ini text as sections of lines and lets single keys be read, written or deleted. Each
 * line holds its raw text beside the parsed key and value, so Text can return comments, blank
 * lines and untouched entries as they were, apart from line endings. The first section collects
 * the lines ahead of any header; lookups skip it. A separate function parses integers written in
 * decimal or hex.
 */
#include "settings/ini_file.h"

#include <algorithm>

namespace morvia {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\f' || C == '\v'; }

std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return LowerAscii(X) == LowerAscii(Y);
         });
}

bool Quoted(std::string_view V) {
  return V.size() >= 2 && (V.front() == '"' || V.front() == '\'') && V.back() == V.front();
}

std::string Enclosed(char Open, std::string_view Text, char Close) {
  std::string s;
  s.reserve(Text.size() + 2);
  s.push_back(Open);
  s.append(Text);
  s.push_back(Close);
  return s;
}

// A value as the file holds it. Values that reading would change (blanks at
// either end, a pair of quotes around them) are put in double quotes, and a
// line break would start a new line of the file, so the value ends before it.
std::string Encoded(std::string_view Value) {
  // If neither break occurs, both searches give npos and substr takes the whole value; "a\r\nb"
  // becomes "a".
  Value = Value.substr(0, std::min(Value.find('\n'), Value.find('\r')));
  // A value that already has quotes gets a second pair, because Parse removes exactly one.
  if (!Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back()) || Quoted(Value)))
    return Enclosed('"', Value, '"');
  return std::string(Value);
}

}  // namespace

TIniFile TIniFile::Parse(std::string_view Text) {
  TIniFile ini;
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  // Lines before the first header need a section to go to, and the loop relies on back() being
  // valid.
  ini.sections_.push_back(Section{});
  while (!Text.empty()) {
    size_t end = Text.find('\n');
    std::string_view raw = Text.substr(0, end);
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view t = Trimmed(raw);
    // Text after the bracket stays in the header but not in the name: "[ A ] x" is section "A".
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
      ini.sections_.push_back(Section{std::string(Trimmed(t.substr(1, t.find(']') - 1))), std::string(raw), {}});
      continue;
    }
    Line line{std::string(raw), {}, {}};
    size_t eq = t.find('=');
    // Comments, lines without '=' and lines that start with it get no key, so they survive in Raw
    // but are not found by lookups.
    if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && eq > 0) {
      line.Key = std::string(Trimmed(t.substr(0, eq)));
      std::string_view v = Trimmed(t.substr(eq + 1));
      if (Quoted(v)) v = v.substr(1, v.size() - 2);
      line.Value = std::string(v);
    }
    ini.sections_.back().Lines.push_back(std::move(line));
  }
  return ini;
}

TIniFile::Section* TIniFile::FindSection(std::string_view Name) {
  // Starts at 1 to pass over the section without a header. Of several sections with the same name
  // the first is used.
  for (size_t k = 1; k < sections_.size(); ++k)
    if (SameName(sections_[k].Name, Name)) return &sections_[k];
  return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view Name) const {
  return const_cast<TIniFile*>(this)->FindSection(Name);
}

std::optional<std::string> TIniFile::ReadString(std::string_view SectionName, std::string_view Key) const {
  if (const Section* s = FindSection(SectionName))
    for (const Line& l : s->Lines)
      if (!l.Key.empty() && SameName(l.Key, Key)) return l.Value;
  return std::nullopt;
}

void TIniFile::WriteString(std::string_view SectionName, std::string_view Key, std::string_view Value) {
  Section* s = FindSection(SectionName);
  if (!s) {
    // A default-constructed object may lack the headerless section; without it the new section
    // would land at index 0, where FindSection doesn't look and Text writes no header.
    if (sections_.empty()) sections_.push_back(Section{});
    // A blank line between the last section and the new one.
    Section& last = sections_.back();
    bool empty = sections_.size() == 1 && last.Lines.empty();
    if (!empty && (last.Lines.empty() || !Trimmed(last.Lines.back().Raw).empty())) last.Lines.push_back(Line{});
    sections_.push_back(Section{std::string(SectionName), Enclosed('[', SectionName, ']'), {}});
    // Taken after push_back, which may move the sections and invalidate earlier pointers.
    s = &sections_.back();
  }
  std::string raw(Key);
  raw.push_back('=');
  raw.append(Encoded(Value));
  Line* line = nullptr;
  for (Line& l : s->Lines)
    if (!l.Key.empty() && SameName(l.Key, Key)) {
      line = &l;
      break;
    }
  if (!line) {
    // After the section's last key, before the blank lines that end it.
    auto at = s->Lines.end();
    while (at != s->Lines.begin() && Trimmed(std::prev(at)->Raw).empty()) --at;
    line = &*s->Lines.insert(at, Line{});
    line->Key = std::string(Key);
  }
  // The whole line is replaced, including its old spacing and spelling of the key. Value is stored
  // without the added quotes, so ReadString returns the same text now as after a new Parse.
  line->Raw = std::move(raw);
  line->Value = std::string(Value.substr(0, std::min(Value.find('\n'), Value.find('\r'))));
}

void TIniFile::DeleteKey(std::string_view SectionName, std::string_view Key) {
  // Duplicates go as well; otherwise the next one would become visible to ReadString.
  if (Section* s = FindSection(SectionName))
    std::erase_if(s->Lines, [&](const Line& l) { return !l.Key.empty() && SameName(l.Key, Key); });
}

std::string TIniFile::Text() const {
  std::string out;
  for (size_t k = 0; k < sections_.size(); ++k) {
    if (k > 0) out += sections_[k].Header + "\n";
    for (const Line& l : sections_[k].Lines) out += l.Raw + "\n";
  }
  return out;
}

// Accepts a sign, then decimal digits or hex after "$" or "0x". "$FFFFFFFF" gives -1,
// "-2147483648" is accepted and "2147483648" is not. A prefix without digits, a blank or another
// stray character gives nullopt.
std::optional<int32_t> ParseProfileInt(std::string_view Text) {
  bool negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  unsigned base = 10;
  if (!Text.empty() && Text[0] == '$') {
    base = 16;
    Text.remove_prefix(1);
  } else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  if (Text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : Text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
      d = static_cast<unsigned>(LowerAscii(c) - 'a' + 10);
    else
      return std::nullopt;
    v = v * base + d;
    // Checked after each digit, so v stays below 2^32 and the next multiplication fits in 64 bits.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  // Decimal numbers are signed 32-bit values; hex digits give the bit pattern.
  if (base == 10 && v > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  uint32_t bits = static_cast<uint32_t>(v);
  // Negating as unsigned is defined for 0x80000000 too, where a signed negation would overflow.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

}  // namespace morvia
