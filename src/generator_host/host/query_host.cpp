// The "query" import: the entry test, the request out of guest memory,
// the one-entry response cache, the sixteen operations on the run's query
// context, and the response into the guest's buffer (or the size it needs).

#include <algorithm>

#include "velmar/generator_host/host/host_functions.hpp"
#include "velmar/generator_host/transfer/records.hpp"

namespace velmar::generator_host {

namespace {

using Op = api::GeneratorQueryOperation;

// std::get throws std::bad_variant_access on any other alternative, so call this just for
// operations whose request decodes to a handle. The reference lives as long as the request.
const std::string& request_handle(const QueryRequest& request) { return std::get<HandleRequest>(request).handle; }

// Runs one decoded operation and encodes its response.
std::vector<std::uint8_t> answer_query(const api::GeneratorQueryContext& context, Op operation,
                                       const QueryRequest& request) {
  // The operation also decides which alternative of the request is read, so these cases and
  // decode_query_request must agree. A failed query is no stop: its error text is encoded as an
  // ordinary response that starts with 1.
  switch (operation) {
    case Op::ModelInfo: {
      api::GeneratorModelInfo info{context.model_digest(), context.velmar_version(), std::string(kGeneratorApiVersion)};
      return encode_query_response(api::QueryResult<api::GeneratorModelInfo>(std::move(info)));
    }
    case Op::RootElements:
      return encode_query_response(api::query_root_elements(context));
    case Op::ElementsByMetaclass: {
      const auto& name = std::get<MetaclassRequest>(request).metaclass;
      // The view borrows the name held by the request, which outlives this call.
      return encode_query_response(api::query_elements_by_metaclass(
          context, name ? std::optional<std::string_view>(*name) : std::nullopt));
    }
    case Op::ChildElements:
      return encode_query_response(api::query_child_elements(context, request_handle(request)));
    case Op::ElementInspection:
      return encode_query_response(api::query_element_inspection(context, request_handle(request)));
    case Op::DirectTyping:
      return encode_query_response(api::query_direct_typing(context, request_handle(request)));
    case Op::ElementRelationships:
      return encode_query_response(api::query_element_relationships(context, request_handle(request)));
    case Op::EffectiveFeatures:
      return encode_query_response(api::query_effective_features(context, request_handle(request)));
    case Op::RequirementTyping:
      return encode_query_response(api::query_requirement_typing(context, request_handle(request)));
    case Op::SatisfyRelationships:
      return encode_query_response(api::query_satisfy_relationships(context));
    case Op::RequirementVerifications:
      return encode_query_response(api::query_requirement_verifications(context));
    case Op::DiagramViewCatalog:
      return encode_query_response(api::query_diagram_view_catalog(context));
    case Op::DiagramView:
      return encode_query_response(api::query_diagram_view_unexpanded(context, request_handle(request)));
    case Op::DerivationRelationships:
      return encode_query_response(api::query_derivation_relationships(context));
    case Op::ElementExpression:
      return encode_query_response(api::query_element_expression(context, request_handle(request)));
    case Op::ElementConnectors:
      return encode_query_response(api::query_element_connectors(context, request_handle(request)));
  }
  return {};
}

}  // namespace

HostResult<std::vector<std::uint8_t>> serve_generator_query(GeneratorStoreState& state, std::uint32_t operation,
                                                           std::span<const std::uint8_t> request) {
  // Compared before decoding: an entry is stored just for a request that was answered, so a hit
  // needs no checks. This serves a guest's second try: a 300-byte response offered 100 bytes
  // yields -300, and the same query with room for 300 is then answered from here, with query_count
  // raised once for both calls.
  if (const auto& cached = state.response_cache;
      cached && cached->operation == operation && std::ranges::equal(cached->request, request)) {
    return cached->response;
  }
  // Counted before the checks below, so an unknown operation or a request that fails to decode
  // counts too.
  state.query_count = saturating_add(state.query_count, 1);
  const auto op = api::generator_query_operation(operation);
  if (!op) {
    return HostStop(AbiViolation{
        api::UnknownGuestValue{"query operation", static_cast<std::int32_t>(operation)}.to_string()});
  }
  auto decoded = decode_query_request(*op, request);
  if (!decoded) {
    return HostStop(AbiViolation{"invalid Velmar query request: " + decode_error_text(decoded.error())});
  }
  // A HostError, not an AbiViolation, because the guest broke no rule. Tested after decoding, so a
  // malformed request is reported first.
  if (!state.query_context) return HostStop(HostError{"generator query context is missing"});
  std::vector<std::uint8_t> response = answer_query(*state.query_context, *op, *decoded);
  // The span belongs to the caller, so the request is copied. It is kept whole: bytes after the
  // record, which decoding ignores, still make a request differ. Failed calls return earlier and
  // leave the old entry.
  state.response_cache = CachedQueryResponse{operation, std::vector<std::uint8_t>(request.begin(), request.end()),
                                             response};
  return response;
}

HostResult<std::int64_t> query_host_function(GeneratorStoreState& state, GuestCaller& caller,
                                             std::int32_t operation, std::int32_t request_pointer,
                                             std::int32_t request_length, std::int32_t response_pointer,
                                             std::int32_t response_capacity) {
  // Tested before guest memory is read, so a cancelled or late run stops even when the cache could
  // answer.
  if (auto interrupt = check_run_interrupt(state)) return HostStop(*interrupt);
  auto request = read_guest_bytes(caller, request_pointer, request_length);
  if (!request) return HostStop(std::move(request).error());
  // A negative operation becomes a large unsigned number, -1 becoming 4294967295, and is then
  // refused as unknown.
  auto response = serve_generator_query(state, static_cast<std::uint32_t>(operation), *request);
  if (!response) return common::failure(std::move(response).error());
  auto written = write_query_response(caller, response_pointer, response_capacity, *response);
  if (!written) return HostStop(std::move(written).error());
  return *written;
}

}  // namespace velmar::generator_host
