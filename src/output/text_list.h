// A list of text lines kept in a few large pieces of text, each line
// followed by '\n': a line costs its bytes and one offset instead of a heap
// block of its own, the list grows a piece at a time without copying what it
// holds, and it is written out a piece at a time (ForEachPiece).
//
// Lines are read as string_views; they stay valid until the list changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvia {

class TTextList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const TTextList* L, size_t K) : list_(L), k_(K) {}
    std::string_view operator*() const { return (*list_)[k_]; }
    std::string_view operator[](difference_type N) const { return (*list_)[k_ + static_cast<size_t>(N)]; }
    const_iterator& operator++() { ++k_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++k_; return t; }
    const_iterator& operator--() { --k_; return *this; }
    const_iterator operator--(int) { const_iterator t = *this; --k_; return t; }
    const_iterator& operator+=(difference_type N) { k_ += static_cast<size_t>(N); return *this; }
    const_iterator& operator-=(difference_type N) { k_ -= static_cast<size_t>(N); return *this; }
    friend const_iterator operator+(const_iterator I, difference_type N) { return I += N; }
    friend const_iterator operator+(difference_type N, const_iterator I) { return I += N; }
    friend const_iterator operator-(const_iterator I, difference_type N) { return I -= N; }
    friend difference_type operator-(const_iterator A, const_iterator B) {
      return static_cast<difference_type>(A.k_) - static_cast<difference_type>(B.k_);
    }
    friend bool operator==(const_iterator A, const_iterator B) { return A.k_ == B.k_; }
    friend auto operator<=>(const_iterator A, const_iterator B) { return A.k_ <=> B.k_; }

   private:
    const TTextList* list_ = nullptr;
    size_t k_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = size_t;

  TTextList() = default;
  TTextList(std::initializer_list<std::string_view> Lines) {
    for (std::string_view l : Lines) push_back(l);
  }

  size_t size() const { return lines_; }
  bool empty() const { return lines_ == 0; }
  std::string_view operator[](size_t K) const {
    const TPiece& p = pieces_[PieceOfLine(K)];
    const size_t b = K > p.FirstLine ? ends_[K - 1] + size_t{1} : 0;
    return std::string_view(p.Text.data() + b, ends_[K] - b);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[lines_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, lines_); }

  // The bytes of all lines, each with its '\n'.
  size_t Bytes() const { return bytes_; }
  // Calls Fn with the text in order, in pieces of whole lines.
  template <class Fn>
  void ForEachPiece(Fn&& F) const {
    for (const TPiece& p : pieces_) F(std::string_view(p.Text));
  }

  void push_back(std::string_view Line) {
    char* at = Room(Line.size() + 1);
    if (!Line.empty()) std::memcpy(at, Line.data(), Line.size());
    EndLine(at + Line.size());
  }
  // Adds Indent blanks and then Body as one line; the result points at the
  // copy of Body in the list, which the caller may still patch in place.
  char* AddLine(size_t Indent, std::string_view Body) {
    char* at = Room(Indent + Body.size() + 1);
    if (Indent) std::memset(at, ' ', Indent);
    char* body = at + Indent;
    if (!Body.empty()) std::memcpy(body, Body.data(), Body.size());
    EndLine(body + Body.size());
    return body;
  }
  void pop_back() { Truncate(lines_ - 1); }
  // Keeps the first N lines.
  void Truncate(size_t N) {
    if (N >= lines_) return;
    if (N == 0) return clear();
    const size_t k = PieceOfLine(N - 1);
    pieces_.resize(k + 1);
    ends_.resize(N);
    pieces_[k].Text.Shorten(ends_[N - 1] + size_t{1});
    lines_ = N;
    bytes_ = 0;
    for (const TPiece& q : pieces_) bytes_ += q.Text.size();
  }
  // Drops the first N lines: whole pieces, then the front of the piece they
  // end in, whose other lines move down (the later pieces stay where they are).
  void EraseFront(size_t N) {
    if (N == 0) return;
    if (N >= lines_) return clear();
    size_t whole = 0;
    while (whole + 1 < pieces_.size() && pieces_[whole + 1].FirstLine <= N) bytes_ -= pieces_[whole++].Text.size();
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(whole));
    TPiece& first = pieces_[0];
    if (N > first.FirstLine) {
      const uint32_t cut = ends_[N - 1] + 1;
      std::memmove(first.Text.data(), first.Text.data() + cut, first.Text.size() - cut);
      first.Text.Shorten(first.Text.size() - cut);
      for (size_t k = N; k < LinesEnd(0); ++k) ends_[k] -= cut;
      bytes_ -= cut;
    }
    ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(N));
    first.FirstLine = N;
    for (TPiece& p : pieces_) p.FirstLine -= N;
    lines_ -= N;
  }
  // Gives each piece's text to Convert(Out, Text), which writes another form
  // of it into Out and says true, or says false to leave the piece as it is.
  // The other form has the same line breaks: it changes lines, not their
  // number.
  template <class Fn>
  void ConvertPieces(Fn&& Convert) {
    std::string out;
    for (size_t k = 0; k < pieces_.size(); ++k) {
      TPiece& p = pieces_[k];
      out.clear();
      if (!Convert(out, std::string_view(p.Text))) continue;
      size_t line = p.FirstLine;
      const size_t lines = LinesEnd(k);
      const char* text = out.data();
      const char* end = text + out.size();
      for (const char* q = text; line < lines; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
        if (!q) break;
        ends_[line++] = static_cast<uint32_t>(q - text);
      }
      if (line != lines || out.size() > UINT32_MAX) throw std::logic_error("text conversion changed the lines");
      bytes_ = bytes_ - p.Text.size() + out.size();
      p.Text = TPieceText(out.size());
      std::memcpy(p.Text.Extend(out.size()), out.data(), out.size());
    }
  }
  // The bytes of line K, to be changed in place (its length stays).
  char* MutableLine(size_t K) {
    TPiece& p = pieces_[PieceOfLine(K)];
    return p.Text.data() + (K > p.FirstLine ? ends_[K - 1] + size_t{1} : 0);
  }
  // Keeps the room of the first piece, as a cleared vector keeps its own.
  void clear() {
    if (pieces_.size() > 1) pieces_.resize(1);
    if (!pieces_.empty()) pieces_[0].Text.Shorten(0);
    ends_.clear();
    lines_ = 0;
    bytes_ = 0;
  }
  void reserve(size_t Lines, size_t Bytes) {
    if (pieces_.empty()) NewPiece(Bytes);
    ends_.reserve(Lines);
  }
  void swap(TTextList& Other) noexcept {
    pieces_.swap(Other.pieces_);
    ends_.swap(Other.ends_);
    std::swap(lines_, Other.lines_);
    std::swap(bytes_, Other.bytes_);
  }

  friend bool operator==(const TTextList& A, const TTextList& B) {
    if (A.size() != B.size() || A.bytes_ != B.bytes_) return false;
    for (size_t k = 0; k < A.size(); ++k)
      if (A[k] != B[k]) return false;
    return true;
  }

 private:
  static constexpr size_t kFirstPieceBytes = 256;
  static constexpr size_t kPieceBytes = size_t{64} << 10;

  // A piece never grows past its capacity, so the lines in it stay put; its
  // bytes are written before they are read, never cleared first.
  class TPieceText {
   public:
    TPieceText() = default;
    explicit TPieceText(size_t Capacity) : bytes_(new char[Capacity]), capacity_(Capacity) {}
    TPieceText(const TPieceText& Other) : bytes_(new char[Other.size_]), size_(Other.size_), capacity_(Other.size_) {
      if (size_) std::memcpy(bytes_.get(), Other.bytes_.get(), size_);
    }
    TPieceText(TPieceText&&) noexcept = default;
    TPieceText& operator=(const TPieceText& Other) {
      if (this != &Other) *this = TPieceText(Other);
      return *this;
    }
    TPieceText& operator=(TPieceText&&) noexcept = default;

    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    operator std::string_view() const { return std::string_view(bytes_.get(), size_); }
    // N more bytes at the end, to be written by the caller; they fit.
    char* Extend(size_t N) {
      char* at = bytes_.get() + size_;
      size_ += N;
      return at;
    }
    void Shorten(size_t N) { size_ = N < size_ ? N : size_; }

   private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  struct TPiece {
    TPieceText Text;
    size_t FirstLine = 0;  // index of the first line that begins here
  };

  // The pieces double from a small first one up to kPieceBytes: a short
  // list stays small, a long one wastes little at the end of each piece.
  void NewPiece(size_t AtLeast) {
    // A line's end is kept as a 32-bit offset in its piece.
    if (AtLeast > UINT32_MAX) throw std::length_error("text line too long");
    size_t room = pieces_.empty() ? kFirstPieceBytes : pieces_.back().Text.capacity() * 2;
    if (room > kPieceBytes) room = kPieceBytes;
    if (room < AtLeast) room = AtLeast;
    TPiece p;
    p.FirstLine = lines_;
    p.Text = TPieceText(room);
    pieces_.push_back(std::move(p));
  }
  // N bytes for one line at the end of the last piece.
  char* Room(size_t N) {
    if (pieces_.empty() || pieces_.back().Text.capacity() - pieces_.back().Text.size() < N) NewPiece(N);
    bytes_ += N;
    return pieces_.back().Text.Extend(N);
  }
  void EndLine(char* Newline) {
    *Newline = '\n';
    ends_.push_back(static_cast<uint32_t>(Newline - pieces_.back().Text.data()));
    ++lines_;
  }
  // The last piece whose first line is at or before line K.
  size_t PieceOfLine(size_t K) const {
    size_t lo = 0, hi = pieces_.size();
    if (pieces_.back().FirstLine <= K) return hi - 1;
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (pieces_[mid].FirstLine <= K)
        lo = mid;
      else
        hi = mid;
    }
    return lo;
  }

  // The end of the lines of piece K: the first line of the next piece.
  size_t LinesEnd(size_t K) const { return K + 1 < pieces_.size() ? pieces_[K + 1].FirstLine : lines_; }

  std::vector<TPiece> pieces_;
  // The offset of each line's '\n' in its piece, for all lines in one
  // vector: it grows once for the list, not once for each piece.
  std::vector<uint32_t> ends_;
  size_t lines_ = 0;
  size_t bytes_ = 0;
};

}  // namespace morvia
