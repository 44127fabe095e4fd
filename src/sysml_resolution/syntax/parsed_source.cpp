#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::syntax {

std::shared_ptr<const ParsedSource> ParsedSource::parse(std::string text, sysml_parser::Dialect dialect) {
  return std::make_shared<const ParsedSource>(sysml_parser::parse_source(std::move(text), dialect));
}

}  // namespace velmar::sysml_resolution::syntax
