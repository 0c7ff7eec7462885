#pragma once

// Readable names for the rows of parameterised GoogleTest tables that carry a `description`.

#include <cctype>
#include <string>
#include <string_view>

namespace tolvany::testing {

// The description as a test name: its words run together, each capitalised, with everything
// but letters and digits dropped ("a same-named plug-in" gives "ASameNamedPlugIn").
inline std::string testNameOf(std::string_view description) {
  std::string name;
  bool wordStart = true;
  for (char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(byte)) : c);
    wordStart = false;
  }
  return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over rows with a `description`.
struct NameByDescription {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return testNameOf(info.param.description);
  }
};

}  // namespace tolvany::testing
