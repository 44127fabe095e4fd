// Parse time of structure models: nested part usages (plain and with
// relationship clauses after their bodies, which ordered choices try several
// times per level) and a generated model of parts, ports and connections.

#include <benchmark/benchmark.h>

#include <string>

#include "velmar/sysml_parser/parse.hpp"

namespace {

using velmar::sysml_parser::Dialect;
using velmar::sysml_parser::parse_source;

std::string nested(std::int64_t depth, const std::string& open, const std::string& close) {
  std::string text = "part top {\n";
  for (std::int64_t i = 0; i < depth; ++i) text += open + std::to_string(i) + " : P {\n  port q" + std::to_string(i) + ";\n";
  text += "part leaf;\n";
  for (std::int64_t i = 0; i < depth; ++i) text += "}" + close + "\n";
  return text + "}\n";
}

// "ref part p { ... } :> x" at every level: the part usage is tried twice
// and the reference usage once per level; the time must grow linearly.
void BM_ParseNestedReferencePartsWithTrailingClauses(benchmark::State& state) {
  const std::string text = nested(state.range(0), "ref part p", " :> x");
  for (auto _ : state) benchmark::DoNotOptimize(parse_source(text, Dialect::SysML));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseNestedReferencePartsWithTrailingClauses)
    ->DenseRange(3, 15, 3)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_ParseNestedParts(benchmark::State& state) {
  const std::string text = nested(state.range(0), "part p", "");
  for (auto _ : state) benchmark::DoNotOptimize(parse_source(text, Dialect::SysML));
  state.SetComplexityN(state.range(0));
}
// Up to the deepest nesting a document may have (the outer part included).
BENCHMARK(BM_ParseNestedParts)->DenseRange(6, 30, 6)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// About 1 MiB of part usages with ports, references, connections,
// interfaces, bindings and flows.
const std::string& structure_model() {
  static const std::string text = [] {
    std::string out = "package Model {\n";
    for (int i = 0; out.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      out += "  part system" + n + " : System [1] {\n";
      out += "    port power" + n + " : ~PowerPort;\n";
      out += "    ref part operator" + n + " : Person;\n";
      out += "    part engine : Engine { port shaft : DrivePort; }\n";
      out += "    part gearbox : Gearbox { port input : ~DrivePort; }\n";
      out += "    connect engine.shaft to gearbox.input;\n";
      out += "    connection link : Link connect engine to gearbox;\n";
      out += "    interface drive : DriveInterface connect engine.shaft to gearbox.input;\n";
      out += "    bind engine.speed = gearbox.speed;\n";
      out += "    message start of Start;\n";
      out += "  }\n";
    }
    return out + "}\n";
  }();
  return text;
}

void BM_ParseStructureModel(benchmark::State& state) {
  const std::string& text = structure_model();
  for (auto _ : state) benchmark::DoNotOptimize(parse_source(text, Dialect::SysML));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStructureModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
