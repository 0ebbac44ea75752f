#include "bridges/fenix_xml.hpp"

#ifdef KVX_NO_XML_LIBRARY

namespace kvx {

// Built without an XML library (the mingw cross-build): every display text is refused.
FenixXmlTexts read_fenix_xml(std::string_view) {
  throw FenixScreenError("XML reading not available in this build");
}

}  // namespace kvx

#else

#include <fmt/format.h>
#include <pugixml.hpp>

namespace kvx {

namespace {

// The element's own text: character data up to its first child element, with
// comments and processing instructions left out.
std::string own_text(const pugi::xml_node& el) {
  std::string text;
  for (pugi::xml_node n = el.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) break;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
  }
  return text;
}

bool is_blank(const char* s) {
  for (; *s; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  }
  return true;
}

}  // namespace

FenixXmlTexts read_fenix_xml(std::string_view xml) {
  pugi::xml_document doc;
  // Lines made only of spaces are screen content: keep white-space-only text.
  // Parsed as a fragment so that text beside the root element is seen and refused.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment;
  const pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
  if (!res) throw FenixScreenError(fmt::format("{} at offset {}", res.description(), res.offset));

  // A document has exactly one root element and no text beside it.
  pugi::xml_node root;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (root) throw FenixScreenError("junk after document element");
      root = n;
    } else if ((n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) && !is_blank(n.value())) {
      throw FenixScreenError("text outside the document element");
    }
  }
  if (!root) throw FenixScreenError("no element found");

  FenixXmlTexts out;
  bool have_title = false;
  bool have_scratchpad = false;
  for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = n.name();
    if (name == "line") {
      out.lines.push_back(own_text(n));
    } else if (name == "title" && !have_title) {
      have_title = true;
      out.title = own_text(n);
    } else if (name == "scratchpad" && !have_scratchpad) {
      have_scratchpad = true;
      out.scratchpad = own_text(n);
    }
  }
  return out;
}

}  // namespace kvx

#endif  // KVX_NO_XML_LIBRARY
