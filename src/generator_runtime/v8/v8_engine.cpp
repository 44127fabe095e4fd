// The WebAssembly engine on V8, built as the shared library the generator
// runtime loads on first use. V8 is initialised once per process with fixed
// flags; every run gets an isolate and a context of its own, and every
// compiled module is shared between them.

#include <libplatform/libplatform.h>
#include <v8.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/engine_api.hpp"

namespace velmar::generator_runtime::v8_engine {
namespace {

namespace api = velmar::generator_runtime::engine;

// Every function compiled by the optimising tier at once (no baseline tier,
// no lazy compilation): runs start at full speed, and a compiled module is
// complete when it is serialised for the cache.
constexpr const char* kFlags = "--no-liftoff --no-wasm-lazy-compilation --no-wasm-tier-up";
// Worker threads of the platform, which V8 uses for background work such as compilation; the
// threads that execute guests are not among them.
constexpr int kPlatformThreads = 2;

// Both objects are used by every isolate, so they must outlive all of them.
struct Process {
  std::unique_ptr<v8::Platform> platform;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
};

// The static's initialiser runs once even when several threads arrive together; later callers get
// the same instance.
Process& process() {
  // Never torn down: V8 cannot be initialised twice in one process, and its
  // worker threads may still run at exit.
  static Process* instance = [] {
    auto* p = new Process;
    // Flags come first because V8 reads them while it initialises, and the platform must be in
    // place before `Initialize`.
    v8::V8::SetFlagsFromString(kFlags);
    p->platform = v8::platform::NewDefaultPlatform(kPlatformThreads);
    v8::V8::InitializePlatform(p->platform.get());
    v8::V8::Initialize();
    p->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    return p;
  }();
  return *instance;
}

// Gives an empty string for an empty handle and for a value whose conversion to a string throws,
// so callers need no check of their own.
std::string to_text(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return {};
  v8::String::Utf8Value utf8(isolate, value);
  return *utf8 ? std::string(*utf8, static_cast<std::size_t>(utf8.length())) : std::string();
}

// The length is passed explicitly, so the view needs no terminating zero. `ToLocalChecked` ends
// the process if V8 cannot make the string, so this suits short names, not guest data.
v8::Local<v8::String> v8_text(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

// The error of a failed call, from its try-catch.
api::EngineError caught_error(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::TryCatch& try_catch,
                              api::EngineError::Kind fallback) {
  // A termination is not an ordinary exception and has no `name` to inspect, so it is answered
  // before the exception is read.
  if (try_catch.HasTerminated()) return {api::EngineError::Kind::Terminated, "execution terminated"};
  v8::Local<v8::Value> exception = try_catch.Exception();
  api::EngineError error{fallback, to_text(isolate, exception)};
  if (error.message.empty()) error.message = "unknown engine error";
  if (exception.IsEmpty() || !exception->IsObject()) return error;
  // Traps are WebAssembly.RuntimeError objects; a guest stack overflow is a RangeError.
  v8::Local<v8::Value> name;
  // The kind follows the exception's `name`: "RuntimeError" gives Trap and "CompileError" gives
  // Compile, while another name, such as "LinkError", keeps the caller's fallback.
  if (exception.As<v8::Object>()->Get(context, v8_text(isolate, "name")).ToLocal(&name)) {
    std::string text = to_text(isolate, name);
    if (text == "RuntimeError" || text == "RangeError") error.kind = api::EngineError::Kind::Trap;
    if (text == "CompileError") error.kind = api::EngineError::Kind::Compile;
  }
  return error;
}

// Owns one isolate from creation to disposal. It is not copyable, since two holders would dispose
// of the same isolate twice, and every scope and handle on the isolate must be gone before the
// holder is.
class IsolateHolder {
 public:
  explicit IsolateHolder(std::size_t heap_bytes, std::uintptr_t stack_limit = 0) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = process().allocator.get();
    // The first argument is the initial heap size, left to V8 as 0; the second is the maximum.
    params.constraints.ConfigureDefaultsFromHeapSize(0, heap_bytes);
    // A limit of 0 keeps V8's default. V8 takes the limit as a pointer, hence the cast from an
    // address.
    if (stack_limit != 0) params.constraints.set_stack_limit(reinterpret_cast<std::uint32_t*>(stack_limit));
    isolate_ = v8::Isolate::New(params);
  }
  ~IsolateHolder() { isolate_->Dispose(); }
  IsolateHolder(const IsolateHolder&) = delete;
  IsolateHolder& operator=(const IsolateHolder&) = delete;
  v8::Isolate* get() const { return isolate_; }

 private:
  v8::Isolate* isolate_ = nullptr;
};

// Keeps the compiled code apart from any isolate, which is how a module made in a short-lived
// isolate can be instantiated later in the isolate of a run.
class V8Module final : public api::EngineModule {
 public:
  explicit V8Module(v8::CompiledWasmModule compiled) : compiled_(std::move(compiled)) {}
  v8::CompiledWasmModule& compiled() { return compiled_; }

 private:
  v8::CompiledWasmModule compiled_;
};

// The data one cache load hands to the streaming callback.
struct StreamingInput {
  std::span<const std::uint8_t> serialized;
  std::span<const std::uint8_t> wire;
  // Stays false until V8 takes the serialised bytes; `deserialize` reads it afterwards to tell a
  // real load from a fresh compilation.
  bool accepted = false;
};

// Runs when `compileStreaming` asks for its source. It finds its input through the isolate's data
// slot 0, because `info.Data()` already carries the streaming object.
void streaming_callback(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  auto* input = static_cast<StreamingInput*>(isolate->GetData(0));
  std::shared_ptr<v8::WasmStreaming> streaming = v8::WasmStreaming::Unpack(isolate, info.Data());
  // The serialised module must be offered before any wire bytes arrive. If V8 refuses it, the wire
  // bytes below make V8 compile the module anew, and `deserialize` discards that result.
  input->accepted = streaming->SetCompiledModuleBytes(input->serialized.data(), input->serialized.size());
  streaming->OnBytesReceived(input->wire.data(), input->wire.size());
  streaming->Finish();
}

class V8Run;

// The host functions' data: which import and which run.
struct ImportBinding {
  V8Run* run = nullptr;
  api::RunHost::Import import = api::RunHost::Import::Query;
};

// One guest instance in its own isolate. `instantiate` must succeed before the export methods find
// anything, because they all look names up in `exports_`. The run stops early in three ways:
// `terminate` from another thread, a host call that gives no result, or the heap limit;
// `error_from` turns these into the error kind.
class V8Run final : public api::EngineRun {
 public:
  V8Run(std::shared_ptr<api::EngineModule> module, const api::RunConfig& config)
      : module_(std::move(module)), config_(config),
        isolate_holder_(config.heap_bytes, stack_limit(config.stack_bytes)) {
    v8::Isolate* isolate = isolate_holder_.get();
    // Registered before the context is made, so that allocation is covered too. V8 keeps `this`,
    // so the object must not move.
    isolate->AddNearHeapLimitCallback(&V8Run::near_heap_limit, this);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    // A persistent handle keeps the context alive after this HandleScope closes; `Scope` opens it
    // again for each method.
    context_.Reset(isolate, v8::Context::New(isolate));
  }

  ~V8Run() override {
    {
      // Taking the mutex waits for a `terminate` in progress, so the isolate is not disposed of
      // while another thread is using it. Later calls see `alive_` false and do nothing.
      std::lock_guard lock(terminate_mutex_);
      alive_ = false;
    }
    // Handles are released while the isolate still exists; `isolate_holder_`, a member, goes only
    // after this body.
    exports_.Reset();
    memory_object_.Reset();
    context_.Reset();
  }

  api::EngineResult<bool> instantiate(api::RunHost& host) override {
    // Set first, because the module's start function can call a host import before this method
    // returns.
    host_ = &host;
    Scope scope(*this);
    v8::Isolate* isolate = scope.isolate;
    v8::Local<v8::Context> context = scope.context;
    v8::TryCatch try_catch(isolate);
    // Captures the try-catch by reference, so each early return reports the exception that is
    // pending at that moment.
    auto fail = [&] { return api::EngineResult<bool>(error_from(try_catch, api::EngineError::Kind::Other)); };

    v8::Local<v8::Object> wasm;
    v8::Local<v8::Value> value;
    if (!context->Global()->Get(context, v8_text(isolate, "WebAssembly")).ToLocal(&value)) return fail();
    wasm = value.As<v8::Object>();

    // Binds the shared compiled module to this run's isolate without compiling it again. The cast
    // relies on the module having come from this engine.
    v8::Local<v8::WasmModuleObject> module_object;
    if (!v8::WasmModuleObject::FromCompiledModule(isolate, static_cast<V8Module&>(*module_).compiled())
             .ToLocal(&module_object)) {
      return fail();
    }

    v8::Local<v8::Object> imports = v8::Object::New(isolate);
    v8::Local<v8::Object> host_module = v8::Object::New(isolate);
    // Filled in before the functions are made, since each function is given the address of its
    // entry. The order matches `names`: 0 is "query", 1 is "diagnostic".
    bindings_[0] = {this, api::RunHost::Import::Query};
    bindings_[1] = {this, api::RunHost::Import::Diagnostic};
    const char* names[2] = {"query", "diagnostic"};
    for (int i = 0; i < 2; ++i) {
      v8::Local<v8::Function> function;
      // The 5 is the function's declared parameter count, which matches the five slots that
      // `host_function` reads.
      if (!v8::Function::New(context, &V8Run::host_function, v8::External::New(isolate, &bindings_[i]), 5)
               .ToLocal(&function) ||
          host_module->Set(context, v8_text(isolate, names[i]), function).IsNothing()) {
        return fail();
      }
    }
    if (imports->Set(context, v8_text(isolate, api::kHostImportModule), host_module).IsNothing()) return fail();

    // A memory is built only when the configuration asks for one, and its limits are counted in
    // WebAssembly pages of 64 KiB: 16 initial pages make 1 MiB.
    if (config_.memory) {
      v8::Local<v8::Object> descriptor = v8::Object::New(isolate);
      if (descriptor->Set(context, v8_text(isolate, "initial"), v8::Integer::NewFromUnsigned(isolate, config_.memory->initial_pages))
              .IsNothing()) {
        return fail();
      }
      // Without a maximum the property is left out altogether, and growth is then bounded by the
      // engine's own limit.
      if (config_.memory->maximum_pages &&
          descriptor
              ->Set(context, v8_text(isolate, "maximum"),
                    v8::Integer::NewFromUnsigned(isolate, *config_.memory->maximum_pages))
              .IsNothing()) {
        return fail();
      }
      v8::Local<v8::Value> memory_class;
      v8::Local<v8::Value> argv[1] = {descriptor};
      v8::Local<v8::Object> memory;
      if (!wasm->Get(context, v8_text(isolate, "Memory")).ToLocal(&memory_class) ||
          !memory_class.As<v8::Function>()->NewInstance(context, 1, argv).ToLocal(&memory)) {
        return fail();
      }
      v8::Local<v8::Object> sandbox = v8::Object::New(isolate);
      if (sandbox->Set(context, v8_text(isolate, api::kMemoryImportName), memory).IsNothing() ||
          imports->Set(context, v8_text(isolate, api::kMemoryImportModule), sandbox).IsNothing()) {
        return fail();
      }
    }

    // The synchronous constructor links the imports and runs the start function, so an import
    // mismatch, a trap or a termination all surface here through `fail`.
    v8::Local<v8::Value> instance_class;
    v8::Local<v8::Value> argv[2] = {module_object, imports};
    v8::Local<v8::Object> instance;
    if (!wasm->Get(context, v8_text(isolate, "Instance")).ToLocal(&instance_class) ||
        !instance_class.As<v8::Function>()->NewInstance(context, 2, argv).ToLocal(&instance)) {
      return fail();
    }
    v8::Local<v8::Value> exports;
    if (!instance->Get(context, v8_text(isolate, "exports")).ToLocal(&exports) || !exports->IsObject()) return fail();
    // Stored only after full success. Until then `exports_` is empty, and `call`, `export_kind`,
    // `memory`, `global` and `set_global` answer as if the export did not exist.
    exports_.Reset(isolate, exports.As<v8::Object>());
    return true;
  }

  api::EngineResult<api::EngineValues> call(std::string_view export_name,
                                            std::span<const std::int32_t> arguments) override {
    Scope scope(*this);
    v8::Isolate* isolate = scope.isolate;
    v8::Local<v8::Context> context = scope.context;
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> function;
    // The emptiness test comes first, since the handle cannot be opened before `instantiate` has
    // succeeded. A missing export reads as undefined and so fails the function test.
    if (exports_.IsEmpty() ||
        !exports_.Get(isolate)->Get(context, v8_text(isolate, export_name)).ToLocal(&function) ||
        !function->IsFunction()) {
      return api::EngineError{api::EngineError::Kind::Other,
                              "export `" + std::string(export_name) + "` is not a function"};
    }
    std::vector<v8::Local<v8::Value>> argv;
    argv.reserve(arguments.size());
    // The arguments are passed as 32-bit integers, so a parameter of another type, such as i64,
    // makes the conversion throw and the call fail.
    for (std::int32_t argument : arguments) argv.push_back(v8::Integer::New(isolate, argument));
    v8::Local<v8::Value> result;
    if (!function.As<v8::Function>()
             ->Call(context, v8::Undefined(isolate), static_cast<int>(argv.size()), argv.data())
             .ToLocal(&result)) {
      return error_from(try_catch, api::EngineError::Kind::Other);
    }
    // V8 acts on a termination request only at certain points, so a short function can still
    // return normally after one. Its result is dropped here so that a stopped run never looks
    // successful.
    if (terminated()) return api::EngineError{api::EngineError::Kind::Terminated, "execution terminated"};
    // An i64 result arrives as a BigInt, an i32 as a 32-bit integer, and a function without a
    // result as undefined, which gives an empty list. A fraction such as 1.5 falls through to the
    // error.
    api::EngineValues values;
    if (result->IsBigInt()) {
      values.push_back(result.As<v8::BigInt>()->Int64Value());
    } else if (result->IsInt32()) {
      values.push_back(result.As<v8::Int32>()->Value());
    } else if (!result->IsUndefined()) {
      return api::EngineError{api::EngineError::Kind::Other,
                              "export `" + std::string(export_name) + "` returned an unexpected value"};
    }
    return values;
  }

  // The tests go from specific to general: functions and memories are objects too, so they must be
  // recognised before the probe for a `value` property.
  ExportKind export_kind(std::string_view name) override {
    Scope scope(*this);
    v8::Local<v8::Value> value;
    if (exports_.IsEmpty() ||
        !exports_.Get(scope.isolate)->Get(scope.context, v8_text(scope.isolate, name)).ToLocal(&value) ||
        value->IsUndefined()) {
      return ExportKind::None;
    }
    if (value->IsFunction()) return ExportKind::Function;
    if (value->IsWasmMemoryObject()) {
      // A shared memory is told apart by its buffer, which is a SharedArrayBuffer, as the memory
      // object has the same class in both cases.
      return value.As<v8::WasmMemoryObject>()->Buffer()->IsSharedArrayBuffer() ? ExportKind::SharedMemory
                                                                                 : ExportKind::Memory;
    }
    if (value->IsObject()) {
      // Despite its name, this local holds the export's `value` property. A table has no such
      // property and so ends as Other.
      v8::Local<v8::Value> constructor;
      // A WebAssembly.Global has a numeric `value`.
      if (value.As<v8::Object>()->Get(scope.context, v8_text(scope.isolate, "value")).ToLocal(&constructor) &&
          (constructor->IsNumber() || constructor->IsBigInt())) {
        return ExportKind::Global;
      }
    }
    return ExportKind::Other;
  }

  // Gives a direct view of the guest's bytes, not a copy. Growth replaces the buffer, so fetch the
  // view again after guest code has run. An empty span means there is no such memory.
  std::span<std::uint8_t> memory(std::string_view name) override {
    Scope scope(*this);
    v8::Local<v8::Value> value;
    if (exports_.IsEmpty() ||
        !exports_.Get(scope.isolate)->Get(scope.context, v8_text(scope.isolate, name)).ToLocal(&value) ||
        !value->IsWasmMemoryObject()) {
      return {};
    }
    return buffer_bytes(value.As<v8::WasmMemoryObject>());
  }

  std::optional<std::int64_t> global(std::string_view name) override {
    Scope scope(*this);
    v8::Local<v8::Value> global;
    v8::Local<v8::Value> value;
    if (exports_.IsEmpty() ||
        !exports_.Get(scope.isolate)->Get(scope.context, v8_text(scope.isolate, name)).ToLocal(&global) ||
        !global->IsObject() ||
        !global.As<v8::Object>()->Get(scope.context, v8_text(scope.isolate, "value")).ToLocal(&value)) {
      return std::nullopt;
    }
    // An i64 global reads as a BigInt and an i32 as a 32-bit integer. A value such as 1.5 fits
    // neither and gives nullopt, the same answer as for a missing global.
    if (value->IsBigInt()) return value.As<v8::BigInt>()->Int64Value();
    if (value->IsInt32()) return value.As<v8::Int32>()->Value();
    return std::nullopt;
  }

  bool set_global(std::string_view name, std::int64_t value) override {
    Scope scope(*this);
    v8::Local<v8::Value> global;
    if (exports_.IsEmpty() ||
        !exports_.Get(scope.isolate)->Get(scope.context, v8_text(scope.isolate, name)).ToLocal(&global) ||
        !global->IsObject()) {
      return false;
    }
    // Setting `value` throws when the global is immutable or does not take a BigInt, as an i32
    // does not. The try-catch absorbs the exception, and the empty result becomes false.
    v8::TryCatch try_catch(scope.isolate);
    return global.As<v8::Object>()
        ->Set(scope.context, v8_text(scope.isolate, "value"), v8::BigInt::New(scope.isolate, value))
        .FromMaybe(false);
  }

  // Meant for another thread, such as the ticker's: it enters no isolate scope, and
  // `TerminateExecution` is one of the few isolate calls that V8 allows from any thread.
  void terminate() override {
    std::lock_guard lock(terminate_mutex_);
    if (!alive_) return;
    // The flag goes up before the request, so that when the guest unwinds, `error_from` and `call`
    // already see that the stop was asked for.
    terminate_requested_.store(true, std::memory_order_release);
    isolate_holder_.get()->TerminateExecution();
  }

 private:
  // Enters the run's isolate and context for one method. Member order matters: the isolate is
  // entered first, the handle scope must exist before the local context handle, and destruction
  // undoes it all in reverse. Local handles made under it end with it, so methods return plain
  // values, spans or nothing.
  struct Scope {
    explicit Scope(V8Run& run)
        : isolate(run.isolate_holder_.get()), isolate_scope(isolate), handles(isolate),
          context(run.context_.Get(isolate)), context_scope(context) {}
    v8::Isolate* isolate;
    v8::Isolate::Scope isolate_scope;
    v8::HandleScope handles;
    v8::Local<v8::Context> context;
    v8::Context::Scope context_scope;
  };

  // The guest's stack ends this far below the frame that makes the run.
  static std::uintptr_t stack_limit(std::size_t stack_bytes) {
    char here = 0;
    auto position = reinterpret_cast<std::uintptr_t>(&here);
    return position > stack_bytes ? position - stack_bytes : 0;
  }

  // The local reference to the backing store ends on return, so the span owns nothing and relies
  // on the memory object to keep the bytes alive.
  static std::span<std::uint8_t> buffer_bytes(v8::Local<v8::WasmMemoryObject> memory) {
    std::shared_ptr<v8::BackingStore> store = memory->Buffer()->GetBackingStore();
    return {static_cast<std::uint8_t*>(store->Data()), store->ByteLength()};
  }

  bool terminated() const { return terminate_requested_.load(std::memory_order_acquire) || heap_limit_; }

  api::EngineError error_from(v8::TryCatch& try_catch, api::EngineError::Kind fallback) {
    v8::Isolate* isolate = isolate_holder_.get();
    // Tested first because `near_heap_limit` also terminates execution; in the other order,
    // running out of heap would be reported as a plain termination.
    if (heap_limit_) {
      return {api::EngineError::Kind::HeapLimit, "the generator's engine heap reached its limit"};
    }
    if (try_catch.HasTerminated() || terminate_requested_.load(std::memory_order_acquire)) {
      return {api::EngineError::Kind::Terminated, "execution terminated"};
    }
    return caught_error(isolate, isolate->GetCurrentContext(), try_catch, fallback);
  }

  // V8 calls this when the heap is about to reach its limit, and it would abort the whole process
  // if no larger limit came back. With a limit of 64 MiB the answer is 128 MiB, and the
  // termination request ends the guest while that extra room lasts.
  static std::size_t near_heap_limit(void* data, std::size_t current_limit, std::size_t) {
    auto* run = static_cast<V8Run*>(data);
    run->heap_limit_ = true;
    run->isolate_holder_.get()->TerminateExecution();
    // Room to unwind; the run ends at once.
    return current_limit * 2;
  }

  // Shared entry point of both imports; the binding in `info.Data()` tells which one was called
  // and for which run. It needs no `Scope`, since V8 calls it with the isolate and context already
  // entered.
  static void host_function(const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto* binding = static_cast<ImportBinding*>(info.Data().As<v8::External>()->Value());
    V8Run& run = *binding->run;
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    std::int32_t arguments[5] = {0, 0, 0, 0, 0};
    // Arguments that are missing or cannot be converted become 0, so the host always receives five
    // values.
    for (int i = 0; i < 5 && i < info.Length(); ++i) arguments[i] = info[i]->Int32Value(context).FromMaybe(0);
    // Looked up on every call, because growth between two calls replaces the buffer. During the
    // start function `exports_` is still empty, so the host gets an empty span.
    std::span<std::uint8_t> memory;
    v8::Local<v8::Value> exported;
    if (!run.exports_.IsEmpty() &&
        run.exports_.Get(isolate)->Get(context, v8_text(isolate, "memory")).ToLocal(&exported) &&
        exported->IsWasmMemoryObject()) {
      memory = buffer_bytes(exported.As<v8::WasmMemoryObject>());
    }
    // No result means that the host wants the run to end. The guest may continue briefly until V8
    // acts on the request, so 0 stands in as a valid return value.
    std::optional<std::int64_t> result = run.host_->host_call(binding->import, arguments, memory);
    if (!result) {
      run.terminate_requested_.store(true, std::memory_order_release);
      isolate->TerminateExecution();
      result = 0;
    }
    // Query returns an i64 to the guest, which must be given as a BigInt. Diagnostic returns
    // nothing, so its return value stays undefined.
    if (binding->import == api::RunHost::Import::Query) {
      info.GetReturnValue().Set(v8::BigInt::New(isolate, *result));
    }
  }

  std::shared_ptr<api::EngineModule> module_;
  api::RunConfig config_;
  // Declared before the handles below, so it is destroyed after them and the isolate outlives
  // every handle into it.
  IsolateHolder isolate_holder_;
  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> exports_;
  v8::Global<v8::Object> memory_object_;
  api::RunHost* host_ = nullptr;
  ImportBinding bindings_[2];
  // Guards `alive_`, and keeps the isolate from going away during a `terminate` call.
  std::mutex terminate_mutex_;
  bool alive_ = true;
  std::atomic<bool> terminate_requested_{false};
  bool heap_limit_ = false;
};

class V8Engine final : public api::Engine {
 public:
  // The flags are part of the version text, so engines that generate code under different flags do
  // not report the same version. `process` must have run by then, as V8 is already in use.
  V8Engine() : version_(std::string("v8 ") + v8::V8::GetVersion() + " " + kFlags) {}

  std::string version() const override { return version_; }

  api::EngineResult<std::shared_ptr<api::EngineModule>> compile(std::span<const std::uint8_t> wire) override {
    // A small throwaway isolate is enough, since the compiled code is held outside its heap and
    // survives it through the `CompiledWasmModule`.
    IsolateHolder holder(16 * 1024 * 1024);
    v8::Isolate* isolate = holder.get();
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::WasmModuleObject> module;
    if (!v8::WasmModuleObject::Compile(isolate, v8::MemorySpan<const std::uint8_t>(wire.data(), wire.size()))
             .ToLocal(&module)) {
      api::EngineError error = caught_error(isolate, context, try_catch, api::EngineError::Kind::Compile);
      // Overrides the kind that `caught_error` chose: a RangeError during compilation would
      // otherwise count as a Trap, although no guest code has run.
      error.kind = api::EngineError::Kind::Compile;
      return error;
    }
    return std::shared_ptr<api::EngineModule>(std::make_shared<V8Module>(module->GetCompiledModule()));
  }

  std::vector<std::uint8_t> serialize(const api::EngineModule& module) override {
    // The cast away from const is needed only because `compiled` is a non-const accessor.
    auto& compiled = const_cast<V8Module&>(static_cast<const V8Module&>(module)).compiled();
    v8::OwnedBuffer buffer = compiled.Serialize();
    // Copies the bytes, as V8's buffer is freed on return. They do not include the wire bytes,
    // which is why `deserialize` asks for both.
    return {buffer.buffer.get(), buffer.buffer.get() + buffer.size};
  }

  // Loads serialised code through the streaming interface, the public way to hand such bytes to
  // V8. Each failure gives nullptr and no error text, so a caller can simply compile from the wire
  // bytes instead.
  std::shared_ptr<api::EngineModule> deserialize(std::span<const std::uint8_t> serialized,
                                                 std::span<const std::uint8_t> wire) override {
    IsolateHolder holder(16 * 1024 * 1024);
    v8::Isolate* isolate = holder.get();
    // Lives on this stack frame and is reached by the callback through data slot 0, so it must be
    // set before `compileStreaming` is called and stay in place until the wait ends.
    StreamingInput input{serialized, wire, false};
    isolate->SetData(0, &input);
    isolate->SetWasmStreamingCallback(&streaming_callback);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> wasm;
    v8::Local<v8::Value> compile_streaming;
    v8::Local<v8::Value> promise_value;
    // The source argument can be undefined because the callback supplies the bytes itself.
    v8::Local<v8::Value> argv[1] = {v8::Undefined(isolate)};
    if (!context->Global()->Get(context, v8_text(isolate, "WebAssembly")).ToLocal(&wasm) ||
        !wasm.As<v8::Object>()->Get(context, v8_text(isolate, "compileStreaming")).ToLocal(&compile_streaming) ||
        !compile_streaming->IsFunction() ||
        !compile_streaming.As<v8::Function>()->Call(context, wasm, 1, argv).ToLocal(&promise_value) ||
        !promise_value->IsPromise()) {
      return nullptr;
    }
    auto promise = promise_value.As<v8::Promise>();
    // The module is finished by the platform's tasks; the promise settles
    // through the microtask queue.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Nothing else drives this isolate, so the loop runs its foreground tasks and then its
    // microtasks, and sleeps 50 microseconds only when no task was ready. After 60 seconds it
    // gives up, and the pending promise counts as a failure below.
    while (promise->State() == v8::Promise::kPending && std::chrono::steady_clock::now() < give_up) {
      if (!v8::platform::PumpMessageLoop(process().platform.get(), isolate)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      isolate->PerformMicrotaskCheckpoint();
    }
    // A fulfilled promise alone is not enough: when V8 refuses the serialised bytes it may still
    // compile the wire bytes and succeed, and that must not pass for a load.
    if (!input.accepted || promise->State() != v8::Promise::kFulfilled) return nullptr;
    v8::Local<v8::Value> result = promise->Result();
    if (!result->IsWasmModuleObject()) return nullptr;
    return std::make_shared<V8Module>(result.As<v8::WasmModuleObject>()->GetCompiledModule());
  }

  api::EngineResult<std::unique_ptr<api::EngineRun>> new_run(std::shared_ptr<api::EngineModule> module,
                                                             const api::RunConfig& config) override {
    // The V8Run constructor measures the stack from here, so the calling thread and its current
    // depth decide where the guest's stack ends.
    return std::unique_ptr<api::EngineRun>(std::make_unique<V8Run>(std::move(module), config));
  }

 private:
  std::string version_;
};

}  // namespace
}  // namespace velmar::generator_runtime::v8_engine

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the shared library.
extern "C" velmar::generator_runtime::engine::Engine* velmar_v8_engine_create(
    int api_version, std::string* error) {
  // Checked before V8 is touched, so a mismatch costs no initialisation and no `Engine` with a
  // different interface is handed out. The message is written only if the caller gave a string for
  // it.
  if (api_version != velmar::generator_runtime::engine::kEngineApiVersion) {
    if (error) *error = "the V8 engine library was built for another runtime";
    return nullptr;
  }
  static std::once_flag once;
  static velmar::generator_runtime::engine::Engine* engine = nullptr;
  // Every successful call returns the same engine, which is never deleted, so callers must not
  // delete it. `process` comes first because the V8Engine constructor already uses V8.
  std::call_once(once, [] {
    velmar::generator_runtime::v8_engine::process();
    engine = new velmar::generator_runtime::v8_engine::V8Engine;
  });
  return engine;
}
