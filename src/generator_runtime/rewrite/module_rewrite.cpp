/*
 * Reads a WebAssembly binary into wabt's module tree, notes its exports and imports, edits the
 * tree and writes it back as a new binary. The order of the edits matters: the shape is recorded
 * before the pass adds exports of its own, and fuel is charged before memory.grow turns into a
 * call, so neither the helper nor the replacement changes what a function costs. New globals,
 * types and functions go at the end of their index spaces, which keeps the indices already used in
 * the module valid. The caller gets the names of the added exports along with the bytes.
 */
#include "rewrite/module_rewrite.hpp"

#include <wabt/binary-reader-ir.h>
#include <wabt/binary-reader.h>
#include <wabt/binary-writer.h>
#include <wabt/cast.h>
#include <wabt/error.h>
#include <wabt/feature.h>
#include <wabt/ir.h>
#include <wabt/stream.h>

#include <algorithm>
#include <set>

#include "engine/engine_api.hpp"

namespace velmar::generator_runtime {

namespace {

std::string value_type_text(wabt::Type type) {
  switch (type) {
    case wabt::Type::I32: return "i32";
    case wabt::Type::I64: return "i64";
    case wabt::Type::F32: return "f32";
    case wabt::Type::F64: return "f64";
    case wabt::Type::V128: return "v128";
    case wabt::Type::FuncRef: return "funcref";
    case wabt::Type::ExternRef: return "externref";
    default: return type.GetName();
  }
}

ModuleSignature signature_of(const wabt::FuncSignature& sig) {
  ModuleSignature signature;
  for (wabt::Type type : sig.param_types) signature.params.push_back(value_type_text(type));
  for (wabt::Type type : sig.result_types) signature.results.push_back(value_type_text(type));
  return signature;
}

ModuleItemKind item_kind(wabt::ExternalKind kind) {
  switch (kind) {
    case wabt::ExternalKind::Func: return ModuleItemKind::Function;
    case wabt::ExternalKind::Table: return ModuleItemKind::Table;
    case wabt::ExternalKind::Memory: return ModuleItemKind::Memory;
    case wabt::ExternalKind::Global: return ModuleItemKind::Global;
    case wabt::ExternalKind::Tag: return ModuleItemKind::Tag;
  }
  return ModuleItemKind::Function;
}

// An export name no export of the module uses.
std::string unused_export_name(const wabt::Module& module, std::string base) {
  std::string name = base;
  // If the module already exports "velmar:fuel", the result is "velmar:fuel.1", then
  // "velmar:fuel.2" and so on. Exports added earlier by this pass count as used too.
  for (int suffix = 1; module.GetExport(name) != nullptr; ++suffix) name = base + "." + std::to_string(suffix);
  return name;
}

void add_export(wabt::Module& module, const std::string& name, wabt::ExternalKind kind, wabt::Index index) {
  auto field = std::make_unique<wabt::ExportModuleField>();
  field->export_.name = name;
  field->export_.kind = kind;
  field->export_.var = wabt::Var(index, wabt::Location());
  module.AppendField(std::move(field));
}

wabt::Index add_i64_global(wabt::Module& module, std::int64_t initial) {
  auto field = std::make_unique<wabt::GlobalModuleField>();
  field->global.type = wabt::Type::I64;
  field->global.mutable_ = true;
  field->global.init_expr.push_back(
      std::make_unique<wabt::ConstExpr>(wabt::Const::I64(static_cast<std::uint64_t>(initial))));
  // Taken before the append: the vector holds imported and defined globals together, so its size
  // is the index the new one receives.
  auto index = static_cast<wabt::Index>(module.globals.size());
  module.AppendField(std::move(field));
  return index;
}

wabt::Var index_var(wabt::Index index) { return wabt::Var(index, wabt::Location()); }

// Straight-line runs end after these: control transfers, calls, and the
// structured instructions (whose end starts a new run).
bool ends_straight_line_run(const wabt::Expr& expr) {
  switch (expr.type()) {
    case wabt::ExprType::Block:
    case wabt::ExprType::Loop:
    case wabt::ExprType::If:
    case wabt::ExprType::Try:
    case wabt::ExprType::Br:
    case wabt::ExprType::BrIf:
    case wabt::ExprType::BrTable:
    case wabt::ExprType::Return:
    case wabt::ExprType::Call:
    case wabt::ExprType::CallIndirect:
    case wabt::ExprType::CallRef:
    case wabt::ExprType::ReturnCall:
    case wabt::ExprType::ReturnCallIndirect:
    case wabt::ExprType::Throw:
    case wabt::ExprType::Rethrow:
    case wabt::ExprType::Unreachable:
      return true;
    default:
      return false;
  }
}

// Inserts fuel charges into function bodies. Each run of instructions is paid for in full before
// its first instruction executes, so a run that cannot be paid for does not start.
class FuelPass {
 public:
  explicit FuelPass(wabt::Index counter) : counter_(counter) {}

  // Walks one instruction list and charges each run at its start, with the instruction that ends
  // the run included. For local.get, i32.const, i32.add, call, drop it puts a charge of 4 before
  // local.get and a charge of 1 before drop. A block counts as 1 in the list that holds it; its
  // contents are charged inside it.
  void instrument(wabt::ExprList& list) {
    auto run_start = list.begin();
    std::int64_t count = 0;
    for (auto it = list.begin(); it != list.end();) {
      wabt::Expr& expr = *it;
      ++count;
      instrument_nested(expr);
      ++it;
      if (ends_straight_line_run(expr)) {
        charge(list, run_start, count);
        // The next run starts at an instruction not yet visited. Its charge will be inserted
        // before that point, behind the walk, so the inserted instructions are never counted
        // themselves.
        run_start = it;
        count = 0;
      }
    }
    // The tail of a list that does not end in a control transfer still has to be paid for; an
    // empty list gets no charge.
    if (count > 0) charge(list, run_start, count);
  }

 private:
  void instrument_nested(wabt::Expr& expr) {
    switch (expr.type()) {
      case wabt::ExprType::Block:
        instrument(wabt::cast<wabt::BlockExpr>(&expr)->block.exprs);
        break;
      case wabt::ExprType::Loop:
        // The charge lands inside the loop body, so a branch back to the loop pays again on each
        // iteration.
        instrument(wabt::cast<wabt::LoopExpr>(&expr)->block.exprs);
        break;
      case wabt::ExprType::If: {
        auto* if_expr = wabt::cast<wabt::IfExpr>(&expr);
        // Each arm is charged on its own, so only the arm taken costs fuel.
        instrument(if_expr->true_.exprs);
        instrument(if_expr->false_);
        break;
      }
      case wabt::ExprType::Try: {
        auto* try_expr = wabt::cast<wabt::TryExpr>(&expr);
        instrument(try_expr->block.exprs);
        for (wabt::Catch& handler : try_expr->catches) instrument(handler.exprs);
        break;
      }
      default:
        break;
    }
  }

  // counter -= count; if (counter < 0) unreachable;
  void charge(wabt::ExprList& list, wabt::ExprList::iterator before, std::int64_t count) {
    // The sequence leaves the operand stack as it found it, so it can stand between instructions
    // that have values waiting there. With 5 left, a charge of 4 leaves 1 and goes on; another
    // charge of 4 gives -3 and traps. A counter of exactly 0 does not trap.
    list.insert(before, std::make_unique<wabt::GlobalGetExpr>(index_var(counter_)));
    list.insert(before, std::make_unique<wabt::ConstExpr>(wabt::Const::I64(static_cast<std::uint64_t>(count))));
    list.insert(before, std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I64Sub));
    list.insert(before, std::make_unique<wabt::GlobalSetExpr>(index_var(counter_)));
    list.insert(before, std::make_unique<wabt::GlobalGetExpr>(index_var(counter_)));
    list.insert(before, std::make_unique<wabt::ConstExpr>(wabt::Const::I64(0)));
    list.insert(before, std::make_unique<wabt::CompareExpr>(wabt::Opcode::I64LtS));
    auto trap = std::make_unique<wabt::IfExpr>();
    trap->true_.exprs.push_back(std::make_unique<wabt::UnreachableExpr>());
    list.insert(before, std::move(trap));
  }

  wabt::Index counter_;
};

// Replaces memory.grow in a list and in the lists nested in it. The helper takes and returns an
// i32 just as memory.grow does, so the call fits in the same place with the same operands.
void replace_memory_grow(wabt::ExprList& list, wabt::Index helper) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    switch (it->type()) {
      case wabt::ExprType::MemoryGrow: {
        // The successor is fetched first because erasing destroys the node the iterator points at.
        // Afterwards the iterator stands on the new call, and the loop steps past it.
        auto next = std::next(it);
        list.erase(it);
        it = list.insert(next, std::make_unique<wabt::CallExpr>(index_var(helper)));
        break;
      }
      case wabt::ExprType::Block:
        replace_memory_grow(wabt::cast<wabt::BlockExpr>(&*it)->block.exprs, helper);
        break;
      case wabt::ExprType::Loop:
        replace_memory_grow(wabt::cast<wabt::LoopExpr>(&*it)->block.exprs, helper);
        break;
      case wabt::ExprType::If: {
        auto* if_expr = wabt::cast<wabt::IfExpr>(&*it);
        replace_memory_grow(if_expr->true_.exprs, helper);
        replace_memory_grow(if_expr->false_, helper);
        break;
      }
      case wabt::ExprType::Try: {
        auto* try_expr = wabt::cast<wabt::TryExpr>(&*it);
        replace_memory_grow(try_expr->block.exprs, helper);
        for (wabt::Catch& handler : try_expr->catches) replace_memory_grow(handler.exprs, helper);
        break;
      }
      default:
        break;
    }
  }
}

// (func (param $delta i32) (result i32) (local $asked i64)
//   asked = u64(memory.size) + u64(delta); if asked > peak: peak = asked
//   memory.grow(delta))
wabt::Index add_grow_helper(wabt::Module& module, wabt::Index peak) {
  auto type_field = std::make_unique<wabt::TypeModuleField>();
  auto type = std::make_unique<wabt::FuncType>();
  type->sig.param_types = {wabt::Type::I32};
  type->sig.result_types = {wabt::Type::I32};
  // Copied before the type is moved into its field, since the function's declaration needs the
  // same signature.
  wabt::FuncSignature sig = type->sig;
  type_field->type = std::move(type);
  auto type_index = static_cast<wabt::Index>(module.types.size());
  module.AppendField(std::move(type_field));

  auto field = std::make_unique<wabt::FuncModuleField>();
  wabt::Func& func = field->func;
  func.decl.has_func_type = true;
  func.decl.type_var = index_var(type_index);
  func.decl.sig = sig;
  // Parameters and locals share one index space: 0 is the delta and 1 is this i64.
  func.local_types.Set(wabt::TypeVector{wabt::Type::I64});
  wabt::ExprList& body = func.exprs;
  body.push_back(std::make_unique<wabt::MemorySizeExpr>(index_var(0)));
  // Both operands are widened as unsigned, because a 32-bit sum could wrap for a huge delta and
  // record a small size. At 17 pages a request for 4 more gives 21.
  body.push_back(std::make_unique<wabt::ConvertExpr>(wabt::Opcode::I64ExtendI32U));
  body.push_back(std::make_unique<wabt::LocalGetExpr>(index_var(0)));
  body.push_back(std::make_unique<wabt::ConvertExpr>(wabt::Opcode::I64ExtendI32U));
  body.push_back(std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I64Add));
  body.push_back(std::make_unique<wabt::LocalTeeExpr>(index_var(1)));
  body.push_back(std::make_unique<wabt::GlobalGetExpr>(index_var(peak)));
  body.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I64GtU));
  // The peak is raised before the growth is tried, so it also shows a request that then fails with
  // -1.
  auto raise = std::make_unique<wabt::IfExpr>();
  raise->true_.exprs.push_back(std::make_unique<wabt::LocalGetExpr>(index_var(1)));
  raise->true_.exprs.push_back(std::make_unique<wabt::GlobalSetExpr>(index_var(peak)));
  body.push_back(std::move(raise));
  body.push_back(std::make_unique<wabt::LocalGetExpr>(index_var(0)));
  body.push_back(std::make_unique<wabt::MemoryGrowExpr>(index_var(0)));
  auto index = static_cast<wabt::Index>(module.funcs.size());
  module.AppendField(std::move(field));
  return index;
}

}  // namespace

std::string_view module_item_kind_text(ModuleItemKind kind) noexcept {
  switch (kind) {
    case ModuleItemKind::Function: return "function";
    case ModuleItemKind::Table: return "table";
    case ModuleItemKind::Memory: return "memory";
    case ModuleItemKind::Global: return "global";
    case ModuleItemKind::Tag: return "tag";
  }
  return "item";
}

// Gives none when reading or writing fails or an exported function cannot be found. wabt's
// validator is not called here, so a result does not mean that the module is valid.
std::optional<RewrittenModule> rewrite_generator_module(std::span<const std::uint8_t> bytes, bool meter_fuel) {
  wabt::Features features;
  features.EnableAll();
  // No log stream and no debug names; reading stops at the first error, but an error in a custom
  // section does not fail the module.
  wabt::ReadBinaryOptions read_options(features, nullptr, false, true, false);
  wabt::Errors errors;
  wabt::Module module;
  if (wabt::Failed(wabt::ReadBinaryIr("generator", bytes.data(), bytes.size(), read_options, &errors, &module))) {
    return std::nullopt;
  }

  RewrittenModule result;
  // Runs before any export is added, so the recorded list holds the module's own exports only.
  for (const wabt::Export* exported : module.exports) {
    ModuleExport entry{exported->name, item_kind(exported->kind), {}};
    if (exported->kind == wabt::ExternalKind::Func) {
      const wabt::Func* func = module.GetFunc(exported->var);
      if (func == nullptr) return std::nullopt;
      entry.signature = signature_of(func->decl.sig);
    }
    result.exports.push_back(std::move(entry));
  }
  for (const wabt::Import* imported : module.imports) {
    ModuleImport entry{imported->module_name, imported->field_name, item_kind(imported->kind()), {}};
    if (const auto* func = wabt::dyn_cast<wabt::FuncImport>(imported)) entry.signature = signature_of(func->func.decl.sig);
    result.imports.push_back(std::move(entry));
  }
  // Both counts include imported tables and memories.
  result.table_count = module.tables.size();
  result.memory_count = module.memories.size();

  // Only functions the module defines are metered; the pass's own helper comes after.
  if (meter_fuel) {
    // The counter starts at 0, so the first charge traps unless the host has set this global
    // through its export beforehand.
    wabt::Index counter = add_i64_global(module, 0);
    result.fuel_global = unused_export_name(module, "velmar:fuel");
    add_export(module, result.fuel_global, wabt::ExternalKind::Global, counter);
    FuelPass pass(counter);
    // Imported functions come first in the index space and have no body to charge.
    for (std::size_t i = module.num_func_imports; i < module.funcs.size(); ++i) pass.instrument(module.funcs[i]->exprs);
  }

  // The defined memory, when it is the only one, plain and 32-bit, becomes an import.
  if (module.num_memory_imports == 0 && module.memories.size() == 1 && !module.memories[0]->page_limits.is_shared &&
      !module.memories[0]->page_limits.is_64) {
    // Copied by value, because erasing the field below destroys the memory that owns these limits.
    wabt::Limits limits = module.memories[0]->page_limits;
    for (auto it = module.fields.begin(); it != module.fields.end(); ++it) {
      if (it->type() == wabt::ModuleFieldType::Memory) {
        module.fields.erase(it);
        break;
      }
    }
    // The vector holds plain pointers, and this one now points at a destroyed memory. Once it is
    // cleared, the appended import takes index 0, so loads, stores, data segments and exports that
    // name memory 0 still work.
    module.memories.clear();
    auto import = std::make_unique<wabt::MemoryImport>();
    import->module_name = std::string(engine::kMemoryImportModule);
    import->field_name = std::string(engine::kMemoryImportName);
    import->memory.page_limits = limits;
    module.AppendField(std::make_unique<wabt::ImportModuleField>(std::move(import)));
    result.memory_initial_pages = limits.initial;
    if (limits.has_max) result.memory_maximum_pages = limits.max;

    // Stays 0 in a run that never asks for growth; the initial pages are not recorded in it.
    wabt::Index peak = add_i64_global(module, 0);
    result.peak_global = unused_export_name(module, "velmar:peak");
    add_export(module, result.peak_global, wabt::ExternalKind::Global, peak);
    wabt::Index helper = add_grow_helper(module, peak);
    for (std::size_t i = module.num_func_imports; i < module.funcs.size(); ++i) {
      // The helper holds the one memory.grow that must remain; replacing it would make the helper
      // call itself without end.
      if (i != helper) replace_memory_grow(module.funcs[i]->exprs, helper);
    }
  }

  for (std::size_t i = module.num_table_imports; i < module.tables.size(); ++i) {
    wabt::Limits& limits = module.tables[i]->elem_limits;
    result.largest_table_minimum = std::max<std::uint64_t>(result.largest_table_minimum, limits.initial);
    // A table of 10 elements with no maximum, or with one of 2,000,000, gets 1,000,000; a maximum
    // of 500 stays. A table that starts above the cap is left alone, as its maximum would fall
    // below its minimum, and it shows in largest_table_minimum instead.
    if (limits.initial <= kMaxTableElements && (!limits.has_max || limits.max > kMaxTableElements)) {
      limits.max = kMaxTableElements;
      limits.has_max = true;
    }
  }

  if (!module.starts.empty()) {
    // Resolved before the start field is erased, because the variable it reads belongs to that
    // field.
    wabt::Index start = module.GetFuncIndex(*module.starts.front());
    for (auto it = module.fields.begin(); it != module.fields.end(); ++it) {
      if (it->type() == wabt::ModuleFieldType::Start) {
        module.fields.erase(it);
        break;
      }
    }
    // Drops the pointer to the erased field, so that the writer emits no start section.
    module.starts.clear();
    result.start_export = unused_export_name(module, "velmar:start");
    add_export(module, result.start_export, wabt::ExternalKind::Func, start);
  }

  wabt::MemoryStream stream;
  wabt::WriteBinaryOptions write_options(features, false, false, false);
  if (wabt::Failed(wabt::WriteBinaryModule(&stream, &module, write_options))) return std::nullopt;
  // Moves the buffer out of the stream, which is not used again.
  result.bytes = std::move(stream.output_buffer().data);
  return result;
}

}  // namespace velmar::generator_runtime
