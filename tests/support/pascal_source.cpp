/*
 * Turns Pascal source text into a list of declarations in two passes. The Lexer goes first: it
 * applies conditional directives as it meets them, drops the tokens of branches not taken and
 * stops at an active "implementation". The Parser then walks the finished token vector by
 * recursive descent, one declaration at a time, and appends to the result. Both keep a single
 * forward position, so a helper relies on its caller having left it at the right token. Text that
 * does not fit raises std::runtime_error with a line number, and there is no recovery after that.
 */
#include "support/pascal_source.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace morvia::testing {

namespace {

std::string Lower(std::string_view S) {
  std::string r(S);
  // The cast matters where char is signed: a byte above 127 would reach tolower as a negative
  // value, which is undefined.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Defines and directive names are compared in upper case, Boolean constants and keywords in lower
// case. A lookup with the wrong one of the two finds nothing.
std::string Upper(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool IdentStart(char C) { return std::isalpha(static_cast<unsigned char>(C)) || C == '_'; }
bool IdentChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// A default token is an End token. Keywords are plain Ident tokens, told apart by their text where
// the Parser needs it.
struct Token {
  enum TKind { Ident, Number, String, Symbol, End } Kind = End;
  std::string Text;  // strings: their bytes
  int Line = 0;
};

// The tokens of the active text up to the word "implementation", with the
// conditional directives applied.
class Lexer {
 public:
  // Defines and constants are copied, so a $DEFINE or a constant found in the source changes this
  // run and not the caller's conditions. The source is held as a view and must outlive the Lexer.
  Lexer(std::string_view Source, const PasConditions& C) : s_(Source), defines_(C.Defines) {
    version_ = C.CompilerVersion;
    consts_ = C.Constants;
  }

  // Text in a branch not taken is still split into tokens, so that a brace or a directive
  // look-alike inside a string there is not misread; Emit drops the results. Good for one call,
  // since the token vector is moved out at the end.
  std::vector<Token> Run(std::map<std::string, bool>& BoolConstants) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '{') {
        Comment(i_ + 1, "}");
      } else if (c == '(' && At(i_ + 1) == '*') {
        // The search for the close starts after the star, so "(*)" opens a comment and does not
        // also close it.
        Comment(i_ + 2, "*)");
      } else if (c == '/' && At(i_ + 1) == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (IdentStart(c)) {
        size_t b = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
        Emit(Token::Ident, std::string(s_.substr(b, i_ - b)));
        // Active() has to be tested first: it means that Emit has just stored this word. In a
        // dropped branch out_ may be empty or end with an older token. The word itself stays in
        // the output, and Unit stops at it.
        if (Active() && Lower(out_.back().Text) == "implementation") break;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '$' && std::isxdigit(static_cast<unsigned char>(At(i_ + 1))))) {
        Number();
      } else if (c == '\'' || c == '#') {
        String();
      } else {
        // Longer symbols win over single characters. In "1..5" Number stops before the first dot,
        // because no digit follows it, and the two dots then become one "..".
        static const char* const kPairs[] = {":=", "..", "<=", ">=", "<>"};
        std::string sym(1, c);
        for (const char* p : kPairs)
          if (c == p[0] && At(i_ + 1) == p[1]) sym = p;
        i_ += sym.size();
        Emit(Token::Symbol, sym);
      }
    }
    // The closing End token is what Peek returns for positions past the end, so the vector must
    // not be handed over without it.
    Token end;
    end.Line = line_;
    out_.push_back(end);
    // The map started from the caller's constants, so those come back too, along with the ones
    // found in the text.
    for (const auto& [name, value] : consts_) BoolConstants[name] = value;
    return std::move(out_);
  }

 private:
  // One open conditional block. Taken outlives Taking: it stays set after the branch ends, which
  // keeps later branches of the same block off.
  struct Frame {
    bool Outer;   // the text around the block is active
    bool Taking;  // this branch is active
    bool Taken;   // a branch of the block was taken
  };

  char At(size_t K) const { return K < s_.size() ? s_[K] : '\0'; }
  // The innermost frame is enough, because Outer recorded the state of all enclosing blocks when
  // the frame was pushed.
  bool Active() const { return frames_.empty() || (frames_.back().Outer && frames_.back().Taking); }

  void Emit(Token::TKind K, std::string Text) {
    if (!Active()) return;
    out_.push_back(Token{K, std::move(Text), line_});
    // "Name = True;", "Name = False;" or "Name = Other;" for a Boolean
    // constant: what later $IF expressions may name.
    const size_t n = out_.size();
    // This cannot wait for the Parser, which starts after the last directive has been decided.
    // With "A = True; B = A;" the first ";" stores a, and the second finds a and stores b as true.
    // A type alias has the same shape but normally names no known constant, so nothing is stored.
    if (n >= 4 && out_[n - 1].Text == ";" && out_[n - 3].Text == "=" && out_[n - 2].Kind == Token::Ident &&
        out_[n - 4].Kind == Token::Ident) {
      const std::string value = Lower(out_[n - 2].Text);
      std::optional<bool> b;
      if (value == "true") b = true;
      if (value == "false") b = false;
      if (auto it = consts_.find(value); it != consts_.end()) b = it->second;
      if (b) consts_[Lower(out_[n - 4].Text)] = *b;
    }
  }

  // Body is the first character after the opening mark, while i_ is still on the mark itself.
  // Directives are handled in dropped text too; otherwise a nested $IFDEF would go uncounted and
  // its $ENDIF would close the outer block.
  void Comment(size_t Body, std::string_view Close) {
    size_t end = s_.find(Close, Body);
    // A comment without a close runs to the end of the text. The min below then keeps i_ from
    // passing it.
    if (end == std::string_view::npos) end = s_.size();
    for (size_t k = i_; k < end; ++k) line_ += s_[k] == '\n';
    if (At(Body) == '$') Directive(s_.substr(Body + 1, end - Body - 1));
    i_ = std::min(s_.size(), end + Close.size());
  }

  void Number() {
    size_t b = i_;
    if (s_[i_] == '$') {
      ++i_;
      while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    } else {
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      // A dot belongs to the number only with a digit after it, which leaves ranges and member
      // access alone.
      if (At(i_) == '.' && std::isdigit(static_cast<unsigned char>(At(i_ + 1)))) {
        ++i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
      if ((At(i_) == 'e' || At(i_) == 'E') &&
          (std::isdigit(static_cast<unsigned char>(At(i_ + 1))) ||
           ((At(i_ + 1) == '+' || At(i_ + 1) == '-') && std::isdigit(static_cast<unsigned char>(At(i_ + 2)))))) {
        // Takes the "e" with the sign or first digit after it, both checked above. "1.5e-3" is one
        // token, while in "1e" the letter is left for the next token.
        i_ += 2;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
    }
    Emit(Token::Number, std::string(s_.substr(b, i_ - b)));
  }

  // Quoted pieces and #n characters written together make one string.
  void String() {
    // For example 'A'#66'C' gives the three bytes ABC. The loop goes on as long as a quote or a #
    // follows directly; a blank ends the string.
    std::string bytes;
    while (i_ < s_.size()) {
      if (s_[i_] == '\'') {
        ++i_;
        for (;;) {
          if (i_ >= s_.size() || s_[i_] == '\n')
            throw std::runtime_error("line " + std::to_string(line_) + ": open string");
          if (s_[i_] == '\'') {
            // A quote followed by another one stands for a single quote: the first is skipped and
            // the second stored, so 'it''s' gives it's. A quote on its own ends the piece.
            if (At(i_ + 1) != '\'') break;
            ++i_;
          }
          bytes.push_back(s_[i_++]);
        }
        ++i_;
      } else if (s_[i_] == '#') {
        ++i_;
        size_t b = i_;
        // A $ after the # means hexadecimal digits, so #$41 and #65 give the same byte.
        const bool hex = At(i_) == '$';
        if (hex) b = ++i_;
        while (i_ < s_.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s_[i_]))
                                      : std::isdigit(static_cast<unsigned char>(s_[i_]))))
          ++i_;
        bytes.push_back(
            static_cast<char>(std::strtol(std::string(s_.substr(b, i_ - b)).c_str(), nullptr, hex ? 16 : 10)));
      } else {
        break;
      }
    }
    Emit(Token::String, std::move(bytes));
  }

  void Directive(std::string_view Body) {
    size_t n = 0;
    while (n < Body.size() && std::isalpha(static_cast<unsigned char>(Body[n]))) ++n;
    // The name is the leading run of letters. One that matches no case below, such as a compiler
    // switch, is ignored.
    const std::string name = Upper(Body.substr(0, n));
    std::string_view rest = Body.substr(n);
    // The next identifier of the directive in upper case, or an empty string if there is none.
    auto word = [&] {
      size_t b = rest.find_first_not_of(" \t\r\n");
      if (b == std::string_view::npos) return std::string();
      size_t e = b;
      while (e < rest.size() && IdentChar(rest[e])) ++e;
      return Upper(rest.substr(b, e - b));
    };
    if (name == "IFDEF" || name == "IFNDEF") {
      bool on = defines_.count(word()) != 0;
      if (name == "IFNDEF") on = !on;
      // The define is looked up even inside a dropped block. That does no harm, as Outer is false
      // there and keeps the frame inactive.
      frames_.push_back(Frame{Active(), on, on});
    } else if (name == "IF") {
      const bool outer = Active();
      const bool on = outer && Eval(rest);
      frames_.push_back(Frame{outer, on, on});
    } else if (name == "IFOPT") {
      // Both flags are false, so an $ELSE of this block is taken.
      frames_.push_back(Frame{Active(), false, false});
    } else if (name == "ELSE" && !frames_.empty()) {
      // Inside a dropped block this may set Taking, but Outer still keeps the text inactive.
      frames_.back().Taking = !frames_.back().Taken;
      frames_.back().Taken = true;
    } else if (name == "ELSEIF" && !frames_.empty()) {
      Frame& f = frames_.back();
      // The expression is evaluated only if no earlier branch was taken. With a true $IF, a true
      // $ELSEIF and an $ELSE, Taken is set by the first, so the other two stay off.
      f.Taking = !f.Taken && f.Outer && Eval(rest);
      f.Taken = f.Taken || f.Taking;
    } else if ((name == "ENDIF" || name == "IFEND") && !frames_.empty()) {
      // Either word closes whichever block is innermost. With no block open, stray closing and
      // else directives are passed over.
      frames_.pop_back();
    } else if (name == "DEFINE" && Active()) {
      defines_.insert(word());
    } else if (name == "UNDEF" && Active()) {
      defines_.erase(word());
    }
  }

  // $IF expressions: a small recursive descent over their own tokens.
  bool Eval(std::string_view Expr) {
    // Splits the expression into e_, then evaluates it from ep_ on. A dot counts as part of a
    // word, so "CompilerVersion >= 23.5" becomes three tokens, the last being "23.5".
    e_.clear();
    for (size_t k = 0; k < Expr.size();) {
      char c = Expr[k];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++k;
      } else if (IdentChar(c) || c == '.') {
        size_t b = k;
        while (k < Expr.size() && (IdentChar(Expr[k]) || Expr[k] == '.')) ++k;
        e_.push_back(std::string(Expr.substr(b, k - b)));
      } else if ((c == '<' || c == '>') && k + 1 < Expr.size() && (Expr[k + 1] == '=' || Expr[k + 1] == '>')) {
        e_.push_back(std::string(Expr.substr(k, 2)));
        k += 2;
      } else {
        e_.push_back(std::string(1, c));
        ++k;
      }
    }
    ep_ = 0;
    return OrExpr() != 0;
  }
  // Past the last token this and EPeek give an empty string, so a cut-off expression ends with
  // some value and does not read out of range.
  std::string ENext() { return ep_ < e_.size() ? e_[ep_++] : std::string(); }
  std::string EPeek() const { return ep_ < e_.size() ? e_[ep_] : std::string(); }
  // Binding from loosest to tightest is or, and, comparison, not. Numbers and truth values share
  // the type double, with anything but zero counting as true.
  double OrExpr() {
    double v = AndExpr();
    while (Upper(EPeek()) == "OR") {
      ENext();
      // The right side is parsed even when the left already decides the result; its tokens have to
      // be consumed for the rest to be read correctly.
      double r = AndExpr();
      v = (v != 0 || r != 0) ? 1 : 0;
    }
    return v;
  }
  double AndExpr() {
    double v = Compare();
    while (Upper(EPeek()) == "AND") {
      ENext();
      double r = Compare();
      v = (v != 0 && r != 0) ? 1 : 0;
    }
    return v;
  }
  // Takes at most one comparison and gives 1 or 0 for it. Without an operator the operand passes
  // through unchanged.
  double Compare() {
    double v = Primary();
    const std::string op = EPeek();
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      ENext();
      double r = Primary();
      if (op == "=") return v == r;
      if (op == "<>") return v != r;
      if (op == "<") return v < r;
      if (op == ">") return v > r;
      if (op == "<=") return v <= r;
      return v >= r;
    }
    return v;
  }
  double Primary() {
    const std::string t = ENext();
    const std::string u = Upper(t);
    // Applies to the next operand alone: "not A = B" compares the negated A with B.
    if (u == "NOT") return Primary() == 0 ? 1 : 0;
    if (t == "(") {
      double v = OrExpr();
      ENext();
      return v;
    }
    if (u == "DEFINED" || u == "DECLARED") {
      // The three reads take the opening parenthesis, the name and the closing parenthesis.
      ENext();
      const std::string name = ENext();
      ENext();
      return u == "DEFINED" ? defines_.count(Upper(name)) != 0 : consts_.count(Lower(name)) != 0;
    }
    if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) return std::strtod(t.c_str(), nullptr);
    if (u == "COMPILERVERSION" || u == "RTLVERSION") return version_;
    if (u == "TRUE") return 1;
    // False needs no case of its own: like an unknown name, it is not found here and gives 0.
    auto it = consts_.find(Lower(t));
    return it != consts_.end() && it->second ? 1 : 0;
  }

  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1;
  std::set<std::string> defines_;
  double version_ = 0;
  std::map<std::string, bool> consts_;
  std::vector<Frame> frames_;
  std::vector<Token> out_;
  // Tokens of the expression being evaluated and the position in them, refilled by each Eval.
  std::vector<std::string> e_;
  size_t ep_ = 0;
};

// Word must already be in lower case. The empty string that Parser::Word gives for other tokens
// matches none of the lists used here.
bool InList(const std::string& Word, std::initializer_list<const char*> List) {
  for (const char* w : List)
    if (Word == w) return true;
  return false;
}

bool IsHint(const std::string& W) { return InList(W, {"deprecated", "platform", "library"}); }

bool IsRoutineDirective(const std::string& W) {
  return IsHint(W) ||
         InList(W, {"abstract", "assembler", "cdecl",   "dispid",   "dynamic",  "export", "external", "far",
                    "forward",  "message",   "near",    "overload", "override", "pascal", "register", "reintroduce",
                    "safecall", "stdcall",   "varargs", "virtual",  "inline",   "local",  "static",   "final"});
}

// These words end an accessor in Property.
bool IsPropertySpecifier(const std::string& W) {
  return InList(
      W, {"read", "write", "stored", "default", "nodefault", "index", "implements", "readonly", "writeonly", "dispid"});
}

bool IsVisibility(const std::string& W) {
  return InList(W, {"private", "protected", "public", "published", "automated"});
}

// Keeps a reference to the tokens, and some methods hold pointers to them, so the vector must
// outlive the Parser and stay unchanged.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& T) : t_(T) {}

  void Unit(PasInterface& Out) {
    if (!Is(0, "unit")) Fail("not a unit");
    Next();
    Out.UnitName = QualifiedName();
    SkipTo(";");
    Next();
    if (!Is(0, "interface")) Fail("no interface part");
    Next();
    // The section keyword in force. It holds over many declarations, with each pass of the loop
    // reading one of them, until another keyword replaces it.
    std::string section;
    while (Peek().Kind != Token::End) {
      const std::string w = Word(0);
      if (w == "implementation") return;
      if (w == "uses" || w == "exports" || w == "label") {
        SkipTo(";");
        Next();
      } else if (InList(w, {"const", "resourcestring", "type", "var", "threadvar"})) {
        section = w;
        Next();
      } else if (w == "procedure" || w == "function") {
        PasDecl d = Heading(true);
        // Heading calls both kinds "method"; at the top level the keyword itself is the kind.
        d.Kind = w;
        if (IsSym(0, ";")) Next();
        Out.Decls.push_back(std::move(d));
        // After a routine a new section keyword is required; a bare name then fails below.
        section.clear();
      } else if (section == "const" || section == "resourcestring") {
        Out.Decls.push_back(Constant(section));
      } else if (section == "type") {
        // A forward declaration gives nothing, so a class is listed once, at its full declaration.
        if (std::optional<PasDecl> d = TypeDecl()) Out.Decls.push_back(std::move(*d));
      } else if (section == "var" || section == "threadvar") {
        Variables(Out.Decls, section);
      } else {
        Fail("unexpected '" + Peek().Text + "'");
      }
    }
  }

 private:
  const Token& Peek(size_t K = 0) const { return p_ + K < t_.size() ? t_[p_ + K] : t_.back(); }
  // Stays on the End token once there. A loop that calls this must therefore test for End or fail
  // on it, or it would never finish.
  void Next() {
    if (p_ + 1 < t_.size()) ++p_;
  }
  // Empty for anything but an identifier, so a string literal 'end' is not taken for the keyword.
  std::string Word(size_t K) const { return Peek(K).Kind == Token::Ident ? Lower(Peek(K).Text) : std::string(); }
  bool Is(size_t K, std::string_view W) const { return Word(K) == W; }
  bool IsSym(size_t K, std::string_view S) const { return Peek(K).Kind == Token::Symbol && Peek(K).Text == S; }
  [[noreturn]] void Fail(const std::string& What) const {
    throw std::runtime_error("line " + std::to_string(Peek().Line) + ": " + What);
  }
  // Accepts any identifier token, keywords included, so members named like a directive can be
  // read.
  std::string Ident() {
    if (Peek().Kind != Token::Ident) Fail("a name expected, not '" + Peek().Text + "'");
    std::string s = Peek().Text;
    Next();
    return s;
  }
  // "A, B, C": the names of a field or variable list.
  std::vector<std::string> IdentList() {
    std::vector<std::string> names{Ident()};
    while (IsSym(0, ",")) {
      Next();
      names.push_back(Ident());
    }
    return names;
  }
  void Expect(std::string_view S) {
    if (!IsSym(0, S)) Fail("'" + std::string(S) + "' expected, not '" + Peek().Text + "'");
    Next();
  }
  std::string QualifiedName() {
    std::string s = Ident();
    // The dot is consumed only with a name after it.
    while (IsSym(0, ".") && Peek(1).Kind == Token::Ident) {
      Next();
      s += "." + Ident();
    }
    return s;
  }
  // Moves to the next S outside brackets.
  void SkipTo(std::string_view S) {
    int depth = 0;
    while (Peek().Kind != Token::End) {
      // Tested before the depth is raised or lowered, which lets a caller already inside a bracket
      // skip to its "]". The found token is left for the caller.
      if (depth == 0 && IsSym(0, S)) return;
      if (IsSym(0, "(") || IsSym(0, "[")) ++depth;
      if ((IsSym(0, ")") || IsSym(0, "]")) && depth > 0) --depth;
      Next();
    }
    Fail("'" + std::string(S) + "' expected");
  }

  // The text of a type up to a token that Stop accepts outside brackets and
  // records; trailing hints are left out.
  template <class StopFn>
  std::string TypeText(StopFn&& Stop) {
    std::vector<const Token*> toks;
    int depth = 0;
    while (Peek().Kind != Token::End) {
      // Stop is asked at depth zero only: the semicolons and the "end" of a nested record belong
      // to the type.
      if (depth == 0 && Stop()) break;
      const Token& k = Peek();
      if (k.Kind == Token::Symbol && (k.Text == "(" || k.Text == "[")) ++depth;
      if (k.Kind == Token::Symbol && (k.Text == ")" || k.Text == "]")) --depth;
      if (Is(0, "record")) ++depth;
      if (Is(0, "end")) --depth;
      if (depth < 0) Fail("unbalanced type");
      toks.push_back(&k);
      Next();
    }
    while (!toks.empty() && toks.back()->Kind == Token::Ident && IsHint(Lower(toks.back()->Text))) toks.pop_back();
    std::string s;
    for (size_t k = 0; k < toks.size(); ++k) {
      const std::string& x = toks[k]->Text;
      // Decides where no blank goes before a token. The tokens of "array [0 .. 3] of Byte" come
      // out as "array[0..3] of Byte", whatever the spacing in the source.
      const bool tight = x == "." || x == ".." || x == "[" || x == "]" || x == "(" || x == ")" || x == "," ||
                         x == "^" ||
                         (k > 0 && (toks[k - 1]->Text == "." || toks[k - 1]->Text == ".." || toks[k - 1]->Text == "[" ||
                                    toks[k - 1]->Text == "(" || toks[k - 1]->Text == "^"));
      if (!s.empty() && !tight) s += ' ';
      if (x == ",") {
        s += ", ";
        continue;
      }
      // The token holds the bytes of a string without quotes, so they are put back here.
      s += toks[k]->Kind == Token::String ? "'" + x + "'" : x;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // Starts on the opening bracket and ends after Close. "(const A, B: Integer; var C)" gives three
  // entries: A and B with mode const and type Integer, and C with mode var and an empty type. If
  // the close is missing, IdentList fails at the End token.
  std::vector<PasParam> Params(std::string_view Close) {
    std::vector<PasParam> out;
    Next();  // the opening bracket
    while (!IsSym(0, Close)) {
      std::string mode;
      if (Is(0, "var") || Is(0, "const") || Is(0, "out")) {
        mode = Word(0);
        Next();
      }
      std::vector<std::string> names = IdentList();
      std::string type;
      if (IsSym(0, ":")) {
        Next();
        type = TypeText([&] { return IsSym(0, ";") || IsSym(0, Close) || IsSym(0, "="); });
      }
      if (IsSym(0, "=")) {  // a default value
        // The default value is skipped and not recorded. The depth keeps a bracketed value from
        // ending the parameter early.
        int depth = 0;
        while (Peek().Kind != Token::End && !(depth == 0 && (IsSym(0, ";") || IsSym(0, Close)))) {
          if (IsSym(0, "(") || IsSym(0, "[")) ++depth;
          if (IsSym(0, ")") || IsSym(0, "]")) --depth;
          Next();
        }
      }
      for (std::string& n : names) out.push_back(PasParam{std::move(n), mode, type});
      if (IsSym(0, ";")) Next();
    }
    Next();
    return out;
  }

  // A directive after a heading; not a name that a field, a constant or a
  // type declaration starts with.
  bool DirectiveAt(size_t K) const {
    // After a heading, "Message: string;" is the next field, while "message 5;" is a directive.
    return IsRoutineDirective(Word(K)) && !IsSym(K + 1, ":") && !IsSym(K + 1, ",") && !IsSym(K + 1, "=");
  }

  // Directives after a heading, each with its arguments; the ';' that ends
  // the last one is left.
  void Directives(std::vector<std::string>* Out = nullptr) {
    for (;;) {
      // Looks past a semicolon before consuming it. For "; virtual; abstract;" each of the first
      // two goes with the word after it, and the third stays because no directive follows.
      size_t at = 0;
      if (IsSym(0, ";")) at = 1;
      if (!DirectiveAt(at)) return;
      if (at) Next();
      const std::string w = Word(0);
      if (Out) Out->push_back(w);
      Next();
      // The arguments are free-form, so they are skipped up to the semicolon rather than parsed.
      if (InList(w, {"external", "message", "dispid"}))
        while (Peek().Kind != Token::End && !IsSym(0, ";") && !Is(0, "end")) Next();
    }
  }

  // The directives after a procedural type of a variable or field.
  void ProceduralDirectives(const std::string& Type) {
    // TypeText stops at the semicolon, so a calling convention after it would otherwise be read as
    // the next name. The first word is cut at a blank or bracket: "procedure(A: Integer)" gives
    // "procedure".
    const std::string first = Lower(Type.substr(0, Type.find_first_of(" (;")));
    if (first == "procedure" || first == "function") Directives();
  }

  // procedure/function/constructor/destructor, the name (Named), the
  // parameters, the result and the directives.
  PasDecl Heading(bool Named) {
    PasDecl d;
    d.Line = Peek().Line;
    const std::string w = Word(0);
    d.Kind = w == "procedure" || w == "function" ? "method" : w;
    Next();
    // Procedural types have no name between the keyword and the parameters.
    if (Named) d.Name = Ident();
    if (IsSym(0, "(")) d.Params = Params(")");
    if (IsSym(0, ":")) {
      Next();
      d.Result = QualifiedName();
    }
    if (Is(0, "of") && Is(1, "object")) {
      Next();
      Next();
      d.OfObject = true;
    }
    Directives(&d.Directives);
    return d;
  }

  PasDecl Property() {
    PasDecl d;
    d.Kind = "property";
    d.Line = Peek().Line;
    Next();
    d.Name = Ident();
    if (IsSym(0, "[")) d.Params = Params("]");
    if (IsSym(0, ":")) {
      Next();
      d.Type = QualifiedName();
    }
    while (Peek().Kind != Token::End && !IsSym(0, ";") && !Is(0, "end")) {
      const std::string w = Word(0);
      Next();
      // Other specifiers and their arguments are passed over one token at a time.
      if (w != "read" && w != "write") continue;
      std::string accessor;
      while (Peek().Kind != Token::End && !IsSym(0, ";") && !IsPropertySpecifier(Word(0))) {
        // Joins the tokens without blanks: "read FPos.X write SetX" gives Read "FPos.X" and Write
        // "SetX".
        accessor += Peek().Text;
        Next();
      }
      (w == "read" ? d.Read : d.Write) = accessor;
    }
    if (IsSym(0, ";")) Next();
    // This "default" stands after the property's own semicolon and marks the default array
    // property. The one that gives a default value was passed in the loop above.
    if (Is(0, "default") && IsSym(1, ";")) {
      Next();
      Next();
    }
    return d;
  }

  // Fields up to the "end" of a record (or the ")" of a variant part); in a
  // class, up to the next heading, property or visibility section too.
  void Fields(PasDecl& Owner, const std::string& Visibility, bool InVariant, bool InClass) {
    while (Peek().Kind != Token::End && !Is(0, "end") && !(InVariant && IsSym(0, ")"))) {
      if (InClass && (IsVisibility(Word(0)) ||
                      InList(Word(0), {"class", "procedure", "function", "constructor", "destructor", "property"})))
        return;
      if (Is(0, "case")) {
        Next();
        // A colon after the next token tells "case Tag: Integer of", whose tag is a real field,
        // from "case Integer of", where only a type is named and nothing is recorded.
        if (IsSym(1, ":")) {
          PasDecl tag;
          tag.Kind = "field";
          tag.Line = Peek().Line;
          tag.Name = Ident();
          Next();
          tag.Type = QualifiedName();
          tag.Visibility = Visibility;
          Owner.Members.push_back(std::move(tag));
        } else {
          QualifiedName();
        }
        if (!Is(0, "of")) Fail("'of' expected");
        Next();
        while (Peek().Kind != Token::End && !Is(0, "end") && !IsSym(0, ")")) {
          // Passes the labels of a branch, such as "0, 1:". The fields in its parentheses go into
          // the same Members list, so variants are flattened in source order.
          SkipTo(":");
          Next();
          Expect("(");
          Fields(Owner, Visibility, true, false);
          Expect(")");
          if (IsSym(0, ";")) Next();
        }
        // The variant part comes last, so the closing "end" or ")" is next and is left to the
        // caller.
        return;
      }
      const int line = Peek().Line;
      std::vector<std::string> names = IdentList();
      Expect(":");
      std::string type = TypeText([&] { return IsSym(0, ";") || Is(0, "end") || (InVariant && IsSym(0, ")")); });
      ProceduralDirectives(type);
      for (std::string& n : names) {
        PasDecl f;
        f.Kind = "field";
        f.Line = line;
        f.Name = std::move(n);
        f.Type = type;
        f.Visibility = Visibility;
        Owner.Members.push_back(std::move(f));
      }
      // The semicolon is optional before the closing token.
      if (IsSym(0, ";")) Next();
    }
  }

  // The members of a class, object or interface up to its "end".
  void Body(PasDecl& D) {
    std::string visibility;
    while (Peek().Kind != Token::End && !Is(0, "end")) {
      const std::string w = Word(0);
      if (IsVisibility(w)) {
        visibility = w;
        Next();
        continue;
      }
      bool classMethod = false;
      if (w == "class") {
        classMethod = true;
        Next();
      }
      const std::string m = Word(0);
      if (m == "procedure" || m == "function" || m == "constructor" || m == "destructor") {
        // In "function IFoo.Bar = Baz;" the dot is the third token. Such a clause declares no new
        // member and is skipped.
        if (IsSym(2, ".")) {  // a method resolution clause
          SkipTo(";");
          Next();
          continue;
        }
        PasDecl h = Heading(true);
        h.ClassMethod = classMethod;
        h.Visibility = visibility;
        if (IsSym(0, ";")) Next();
        D.Members.push_back(std::move(h));
      } else if (m == "property") {
        PasDecl p = Property();
        p.Visibility = visibility;
        D.Members.push_back(std::move(p));
      } else {
        if (classMethod) Fail("a heading expected after 'class'");
        // Fields comes back at the next heading, property or visibility word, and this loop
        // carries on from there.
        Fields(D, visibility, false, true);
      }
    }
    if (!Is(0, "end")) Fail("'end' expected");
    Next();
  }

  std::vector<std::string> NameList(std::string_view Close) {
    std::vector<std::string> names;
    Next();
    while (!IsSym(0, Close)) {
      names.push_back(QualifiedName());
      if (IsSym(0, ","))
        Next();
      else if (!IsSym(0, Close))
        Fail("',' expected");
    }
    Next();
    return names;
  }

  // A type declaration; none for a forward declaration.
  std::optional<PasDecl> TypeDecl() {
    PasDecl d;
    d.Kind = "type";
    d.Line = Peek().Line;
    d.Name = Ident();
    Expect("=");
    bool distinct = false;
    if (Is(0, "type")) {
      distinct = true;
      Next();
    }
    if (Is(0, "packed")) Next();
    const std::string w = Word(0);
    // Has to come before the plain class case, which would take "of" for the first member.
    if (w == "class" && Is(1, "of")) {
      Next();
      Next();
      d.TypeKind = "class reference";
      d.Type = QualifiedName();
    } else if (w == "class" || w == "object" || w == "interface" || w == "dispinterface") {
      Next();
      // "TFoo = class;" announces a type and has no body.
      if (IsSym(0, ";") && w != "object") {
        Next();
        return std::nullopt;
      }
      d.TypeKind = w;
      if (IsSym(0, "(")) {
        std::vector<std::string> list = NameList(")");
        if (!list.empty()) d.Parent = list[0];
        // In "(TBase, IFoo, IBar)" the first name is the Parent and the rest are Interfaces. The
        // offset is 0 for an empty list, where begin() + 1 would be out of range.
        d.Interfaces.assign(list.begin() + (list.empty() ? 0 : 1), list.end());
      }
      if (IsSym(0, "[")) {  // the GUID
        Next();
        SkipTo("]");
        Next();
      }
      // "EFoo = class(Exception);" ends at once, with neither members nor an "end".
      if (!IsSym(0, ";")) Body(d);
    } else if (w == "record") {
      Next();
      d.TypeKind = "record";
      Fields(d, "", false, false);
      if (!Is(0, "end")) Fail("'end' expected");
      Next();
    } else if (IsSym(0, "(")) {
      d.TypeKind = "enumeration";
      Next();
      while (!IsSym(0, ")")) {
        d.EnumNames.push_back(Ident());
        if (IsSym(0, "=")) {  // an explicit value
          int depth = 0;
          // Skips the value up to a comma or parenthesis at depth zero; only the names are kept.
          while (depth > 0 || !(IsSym(0, ",") || IsSym(0, ")"))) {
            if (Peek().Kind == Token::End) Fail("open enumeration");
            depth += IsSym(0, "(") ? 1 : IsSym(0, ")") ? -1 : 0;
            Next();
          }
        }
        if (IsSym(0, ","))
          Next();
        else if (!IsSym(0, ")"))
          Fail("',' expected in an enumeration");
      }
      Next();
    } else if (w == "procedure" || w == "function") {
      PasDecl h = Heading(false);
      d.TypeKind = "procedural";
      d.Params = std::move(h.Params);
      d.Result = std::move(h.Result);
      d.OfObject = h.OfObject;
      d.Directives = std::move(h.Directives);
    } else {
      d.Type = TypeText([&] { return IsSym(0, ";"); });
      // A single name has no blank, bracket, caret or quote and does not start with a digit. So
      // "Integer" passes, while "set of TFoo", "string[20]" and "0..5" become "other".
      const bool name = !d.Type.empty() && d.Type.find_first_of(" [(^'") == std::string::npos && IdentStart(d.Type[0]);
      d.TypeKind = !name ? "other" : distinct ? "distinct" : "alias";
    }
    while (IsHint(Word(0))) Next();
    Expect(";");
    return d;
  }

  // Turns the tokens of a constant's value into a literal. Anything beyond the forms below, such
  // as arithmetic or another constant's name, keeps the kind kNone.
  PasLiteral Literal(const std::vector<const Token*>& V) const {
    PasLiteral l;
    auto number = [&](const std::string& T, bool Negative) {
      // Hexadecimal comes first, because the E in "$1E" would otherwise look like an exponent.
      // Reading it as unsigned keeps all 64 bits: $FFFFFFFFFFFFFFFF becomes -1.
      if (T[0] == '$') {
        l.Kind = PasLiteral::kInteger;
        l.Int = static_cast<int64_t>(std::strtoull(T.c_str() + 1, nullptr, 16));
      } else if (T.find_first_of(".eE") != std::string::npos) {
        l.Kind = PasLiteral::kFloat;
        l.Float = std::strtold(T.c_str(), nullptr);
      } else {
        l.Kind = PasLiteral::kInteger;
        l.Int = static_cast<int64_t>(std::strtoull(T.c_str(), nullptr, 10));
      }
      if (Negative) {
        l.Int = -l.Int;
        l.Float = -l.Float;
      }
    };
    if (V.size() == 1 && V[0]->Kind == Token::Number) {
      number(V[0]->Text, false);
    } else if (V.size() == 2 && V[1]->Kind == Token::Number && (V[0]->Text == "-" || V[0]->Text == "+") &&
               V[0]->Kind == Token::Symbol) {
      number(V[1]->Text, V[0]->Text == "-");
    } else if (V.size() == 1 && V[0]->Kind == Token::Ident &&
               (Lower(V[0]->Text) == "true" || Lower(V[0]->Text) == "false")) {
      l.Kind = PasLiteral::kBoolean;
      l.Int = Lower(V[0]->Text) == "true";
    } else if (!V.empty() && V.size() % 2 == 1) {
      std::string bytes;
      for (size_t k = 0; k < V.size(); ++k) {
        // Strings must stand at the even places and "+" between them, so 'ab' + 'cd' gives abcd.
        // One other token makes the whole value no literal.
        if (k % 2 == 0 ? V[k]->Kind != Token::String : V[k]->Text != "+") return l;
        if (k % 2 == 0) bytes += V[k]->Text;
      }
      l.Kind = PasLiteral::kString;
      l.Bytes = std::move(bytes);
    }
    return l;
  }

  PasDecl Constant(const std::string& Section) {
    PasDecl d;
    d.Kind = Section;
    d.Line = Peek().Line;
    d.Name = Ident();
    if (IsSym(0, ":")) {
      Next();
      // A type turns either section's kind into this one.
      d.Kind = "typed const";
      d.Type = TypeText([&] { return IsSym(0, "="); });
    }
    Expect("=");
    std::vector<const Token*> value;
    int depth = 0;
    // Semicolons inside brackets separate the fields of a record constant, as in "(X: 1; Y: 2)",
    // and do not end the declaration.
    while (Peek().Kind != Token::End && !(depth == 0 && IsSym(0, ";"))) {
      if (IsSym(0, "(") || IsSym(0, "[")) ++depth;
      if (IsSym(0, ")") || IsSym(0, "]")) --depth;
      value.push_back(&Peek());
      Next();
    }
    while (!value.empty() && value.back()->Kind == Token::Ident && IsHint(Lower(value.back()->Text))) value.pop_back();
    d.Value = Literal(value);
    Expect(";");
    return d;
  }

  void Variables(std::vector<PasDecl>& Out, const std::string& Section) {
    const int line = Peek().Line;
    std::vector<std::string> names = IdentList();
    Expect(":");
    std::string type = TypeText([&] { return IsSym(0, ";") || IsSym(0, "=") || Is(0, "absolute"); });
    ProceduralDirectives(type);
    // Whether there is a value is all that is kept; the value itself, or an "absolute" clause, is
    // skipped next. One line, type and flag serve every name of the list.
    const bool initialized = IsSym(0, "=");
    SkipTo(";");
    Next();
    for (std::string& n : names) {
      PasDecl d;
      d.Kind = Section;
      d.Line = line;
      d.Name = std::move(n);
      d.Type = type;
      d.Initialized = initialized;
      Out.push_back(std::move(d));
    }
  }

  const std::vector<Token>& t_;
  size_t p_ = 0;
};

}  // namespace

PasInterface ReadInterfacePart(std::string_view Source, const PasConditions& Conditions) {
  PasInterface out;
  // The tokens need a variable of their own, because the Parser refers to them. Run also fills
  // BoolConstants, so the constants are complete before parsing starts.
  std::vector<Token> tokens = Lexer(Source, Conditions).Run(out.BoolConstants);
  Parser(tokens).Unit(out);
  return out;
}

}  // namespace morvia::testing
