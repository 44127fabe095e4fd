/*
 * Turns the bytes of a generator module into a PreparedGeneratorModule, or into a failure that
 * names its kind and phase. The bytes pass a header check, are rewritten, and are compiled through
 * the cache when there is one; then the exports and imports are compared with what the host
 * expects. The digest is taken from the bytes as given, while the engine and the cache key get the
 * rewritten ones. No run is created here: the result carries the compiled module and its shape,
 * which run_generator needs later.
 */
#include <cstring>

#include "runtime/runtime_impl.hpp"
#include "velmar/common/sha256.hpp"

namespace velmar::generator_runtime {

namespace {

GenerationFailure preparation_failure(std::string message, GenerationFailureKind kind, GenerationPhase phase) {
  return GenerationFailure{std::move(message), kind, phase};
}

// Two i32 parameters and an i64 result read as "(i32, i32) -> (i64)"; an empty list reads as "()".
std::string signature_text(const ModuleSignature& signature) {
  auto list = [](const std::vector<std::string>& types) {
    std::string text = "(";
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + types[i];
    return text + ")";
  };
  return list(signature.params) + " -> " + list(signature.results);
}

// The pointer leads into the module's own export list, so it must not be used after that list
// changes.
const ModuleExport* find_export(const RewrittenModule& module, std::string_view name) {
  for (const ModuleExport& exported : module.exports) {
    if (exported.name == name) return &exported;
  }
  return nullptr;
}

// The first import the host cannot provide, described; none when all can.
std::optional<std::string> unresolvable_import(const RewrittenModule& module) {
  // Five i32 values each, matching the five arguments RunHostFunctions::host_call passes on; only
  // the query gives a value back.
  static const ModuleSignature query{{"i32", "i32", "i32", "i32", "i32"}, {"i64"}};
  static const ModuleSignature diagnostic{{"i32", "i32", "i32", "i32", "i32"}, {}};
  for (const ModuleImport& import : module.imports) {
    std::string what = "import `" + import.module + "::" + import.name + "`";
    // Name, then kind, then signature: the signature is compared only once the import is known to
    // be a function.
    if (import.module != engine::kHostImportModule || (import.name != "query" && import.name != "diagnostic")) {
      return what + " (" + std::string(module_item_kind_text(import.kind)) + ") is not provided by the host";
    }
    const ModuleSignature& expected = import.name == "query" ? query : diagnostic;
    if (import.kind != ModuleItemKind::Function) {
      return what + " is a " + std::string(module_item_kind_text(import.kind)) + ", the host provides a function";
    }
    if (import.signature != expected) {
      return what + " has type " + signature_text(import.signature) + ", the host provides " +
             signature_text(expected);
    }
  }
  return std::nullopt;
}

// Through the cache when there is one: a hit is an accepted entry, a miss
// a compilation that stored one.
engine::EngineResult<std::shared_ptr<engine::EngineModule>> compile_module(GeneratorRuntimeImpl& runtime,
                                                                          std::span<const std::uint8_t> bytes) {
  CompilationCache* cache = runtime.cache.get();
  std::string key;
  if (cache != nullptr) {
    // The bytes are the rewritten ones, so a module rewritten differently, say with fuel metering
    // on, gets an entry of its own.
    key = cache->key(runtime.engine->version(), bytes);
    if (std::optional<std::vector<std::uint8_t>> serialized = cache->load(key)) {
      // An entry can be intact and still be turned down by the engine. Control then falls through
      // to the compilation, whose store replaces that entry under the same key.
      if (std::shared_ptr<engine::EngineModule> module = runtime.engine->deserialize(*serialized, bytes)) {
        cache->count_hit();
        return module;
      }
    }
  }
  auto compiled = runtime.engine->compile(bytes);
  if (compiled && cache != nullptr) {
    cache->store(key, runtime.engine->serialize(*compiled.value()));
    // Counted only after a successful compilation, so a module that does not compile shows up as
    // neither hit nor miss.
    cache->count_miss();
  }
  return compiled;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return "sha256:" + common::sha256_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

GenerationResult<PreparedGeneratorModule> prepare_generator_module(const GeneratorRuntime& runtime,
                                                                  std::span<const std::uint8_t> bytes) {
  using Kind = GenerationFailureKind;
  using Phase = GenerationPhase;
  std::string digest = sha256_hex(bytes);

  static constexpr std::uint8_t kCoreHeader[8] = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  // The size test comes first, so that an empty or short input is not read past its end.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kCoreHeader, 8) != 0) {
    return preparation_failure("not a core WebAssembly module", Kind::ArtifactInvalid, Phase::ModuleValidation);
  }

  GeneratorRuntimeImpl& impl = runtime.impl();
  // The runtime's metering setting is fixed into the module here; run_generator relies on it when
  // it accepts a fuel limit.
  std::optional<RewrittenModule> rewritten = rewrite_generator_module(bytes, impl.fuel_metering);
  auto compile_failure = [](const engine::EngineError& error) {
    return preparation_failure("failed to compile WebAssembly module: " + error.message, Kind::ArtifactInvalid,
                               Phase::ModuleCompilation);
  };
  if (!rewritten) {
    // Unreadable for the pass: the engine says what is wrong with it.
    auto original = impl.engine->compile(bytes);
    if (!original) return compile_failure(original.error());
    // The engine takes the module but the pass could not rewrite it. It is still refused, since
    // only rewritten modules go on to run.
    return compile_failure(engine::EngineError{engine::EngineError::Kind::Compile,
                                               "the module uses features the generator host cannot sandbox"});
  }
  auto compiled = compile_module(impl, rewritten->bytes);
  if (!compiled) {
    // The error as it reads for the module's own bytes (offsets included).
    auto original = impl.engine->compile(bytes);
    // If the module compiles as given, there is no error of its own to show, and the one from the
    // rewritten bytes is reported.
    return compile_failure(original ? compiled.error() : original.error());
  }

  // The exports are looked at only after compilation, so a broken module is reported as
  // ArtifactInvalid and not as an incompatible API.
  const ModuleExport* memory = find_export(*rewritten, "memory");
  if (memory == nullptr) {
    return preparation_failure("module does not export `memory`", Kind::ApiIncompatible, Phase::ApiCompatibility);
  }
  if (memory->kind != ModuleItemKind::Memory) {
    return preparation_failure("module export `memory` is not WebAssembly memory", Kind::ApiIncompatible,
                               Phase::ApiCompatibility);
  }
  struct Expected {
    std::string_view name;
    ModuleSignature signature;
  };
  // run_generator calls these by name with i32 arguments and reads the first result, so the types
  // must match exactly. The i64 of `velmar_generate` holds an address and a length, which
  // run_generator splits.
  const Expected functions[] = {
      {"velmar_abi_version", {{}, {"i64"}}},
      {"velmar_alloc", {{"i32"}, {"i32"}}},
      {"velmar_generate", {{"i32", "i32"}, {"i64"}}},
  };
  for (const Expected& expected : functions) {
    const ModuleExport* found = find_export(*rewritten, expected.name);
    std::string name(expected.name);
    if (found == nullptr) {
      return preparation_failure("module does not export `" + name + "`", Kind::ApiIncompatible,
                                 Phase::ApiCompatibility);
    }
    if (found->kind != ModuleItemKind::Function) {
      return preparation_failure("module export `" + name + "` is not a function", Kind::ApiIncompatible,
                                 Phase::ApiCompatibility);
    }
    if (found->signature != expected.signature) {
      return preparation_failure("module export `" + name + "` has an incompatible function signature",
                                 Kind::ApiIncompatible, Phase::ApiCompatibility);
    }
  }
  // Checked last: a module with both a wrong export and an unknown import is reported for the
  // export.
  if (std::optional<std::string> import = unresolvable_import(*rewritten)) {
    return preparation_failure("module does not implement the Velmar generator ABI v" +
                                   std::to_string(kGeneratorAbiMajor) + ": " + *import,
                               Kind::ApiIncompatible, Phase::ApiCompatibility);
  }

  auto generator = std::make_shared<CompiledGenerator>();
  generator->module = std::move(compiled.value());
  // The engine module is built, so the bytes are freed before the shape is kept; otherwise each
  // prepared generator would hold them for its whole life.
  rewritten->bytes.clear();
  rewritten->bytes.shrink_to_fit();
  generator->shape = std::move(*rewritten);
  return PreparedGeneratorModule{std::move(digest), std::move(generator)};
}

}  // namespace velmar::generator_runtime
