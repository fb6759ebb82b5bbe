// Counts the address indices of a unit being written as the reader hands
// them out (every uses block, import and named declaration, members and
// parameters included), and finds them again by name.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace morvia::testing {

class AddressCounter {
 public:
  uint32_t Next(const std::string& Name = std::string()) {
    ++last_;
    if (!Name.empty()) byName_.emplace(Name, last_);
    return last_;
  }
  uint32_t Of(const std::string& Name) const {
    auto it = byName_.find(Name);
    if (it == byName_.end()) throw std::invalid_argument("no declaration " + Name);
    return it->second;
  }
  bool Has(const std::string& Name) const { return byName_.count(Name) != 0; }
  void Alias(const std::string& Name, uint32_t Index) { byName_.emplace(Name, Index); }

 private:
  uint32_t last_ = 0;
  std::map<std::string, uint32_t> byName_;
};

}  // namespace morvia::testing
