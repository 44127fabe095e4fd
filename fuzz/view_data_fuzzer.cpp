// Prepares arbitrary bytes read as JSON the way the draw entry does: as a
// diagram product first, as view data when it is none. Checks what must
// hold for every input: no crash, no exception, and the same prepared view
// twice. Seed it with the view-data fixtures:
//   build/fuzz/fuzz/view_data_fuzzer tests/diagram/fixtures/view-data

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/prepare/view_preparation.hpp"

namespace {

std::string prepared_text(const velmar::common::JsonValue& value) {
  velmar::diagram::PreparationOutcome outcome = velmar::diagram::prepare_view_from_product(value);
  if (outcome.status == velmar::diagram::PreparationStatus::Failed) return "failed: " + outcome.error;
  if (outcome.status == velmar::diagram::PreparationStatus::NotApplicable) outcome.view = velmar::diagram::prepare_view(value);
  return velmar::common::write_json_compact(outcome.view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = velmar::common::parse_json_value(text);
  if (!value) return 0;
  if (prepared_text(*value) != prepared_text(*value)) std::abort();
  return 0;
}
