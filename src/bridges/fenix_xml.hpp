#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// A display text that could not be read as XML. The message is the reader's own.
struct FenixScreenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The texts of one Fenix MCDU display document: the first title, every line in
// document order and the first scratchpad among the root's direct children. Each
// is the element's own text (before its first child element); a missing element
// or one without text gives "".
struct FenixXmlTexts {
  std::string title;
  std::vector<std::string> lines;
  std::string scratchpad;
};

// The one place that reads XML, so that a build without the XML library swaps
// only this function. Throws FenixScreenError when the text is not well-formed.
FenixXmlTexts read_fenix_xml(std::string_view xml);

}  // namespace kvx
