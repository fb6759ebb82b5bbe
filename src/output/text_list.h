// A list of text lines kept in one buffer, each line followed by '\n': a
// line costs its bytes and one offset instead of a heap block of its own, and
// the whole list is written out in one piece (Text()).
//
// Lines are read as string_views; they stay valid until the list changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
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

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t K) const {
    const size_t b = K ? ends_[K - 1] + 1 : 0;
    return std::string_view(text_.data() + b, ends_[K] - b);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[ends_.size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, ends_.size()); }

  // Every line followed by '\n'.
  std::string_view Text() const { return text_; }

  void push_back(std::string_view Line) {
    text_.append(Line);
    text_.push_back('\n');
    ends_.push_back(text_.size() - 1);
  }
  // Adds Indent blanks and then Body as one line; the result points at the
  // copy of Body in the list, which the caller may still patch in place.
  char* AddLine(size_t Indent, std::string_view Body) {
    const size_t at = text_.size();
    text_.resize(at + Indent + Body.size() + 1, ' ');
    char* body = text_.data() + at + Indent;
    if (!Body.empty()) std::memcpy(body, Body.data(), Body.size());
    text_.back() = '\n';
    ends_.push_back(text_.size() - 1);
    return body;
  }
  void pop_back() {
    ends_.pop_back();
    text_.resize(ends_.empty() ? 0 : ends_.back() + 1);
  }
  // Keeps the first N lines.
  void Truncate(size_t N) {
    if (N >= ends_.size()) return;
    ends_.resize(N);
    text_.resize(N ? ends_.back() + 1 : 0);
  }
  // Drops the first N lines.
  void EraseFront(size_t N) {
    if (N == 0) return;
    if (N >= ends_.size()) return clear();
    const size_t cut = ends_[N - 1] + 1;
    text_.erase(0, cut);
    ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(N));
    for (size_t& e : ends_) e -= cut;
  }
  // The bytes of line K, to be changed in place (its length stays).
  char* MutableLine(size_t K) { return text_.data() + (K ? ends_[K - 1] + 1 : 0); }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void reserve(size_t Lines, size_t Bytes) {
    ends_.reserve(Lines);
    text_.reserve(Bytes);
  }
  void swap(TTextList& Other) noexcept {
    text_.swap(Other.text_);
    ends_.swap(Other.ends_);
  }
  // The bytes held, for memory accounting.
  size_t Capacity() const { return text_.capacity() + ends_.capacity() * sizeof(size_t); }

  friend bool operator==(const TTextList& A, const TTextList& B) { return A.ends_ == B.ends_ && A.text_ == B.text_; }

 private:
  std::string text_;
  std::vector<size_t> ends_;  // offset of each line's '\n'
};

}  // namespace morvia
