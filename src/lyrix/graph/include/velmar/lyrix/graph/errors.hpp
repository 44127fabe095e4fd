#pragma once

// The two ways a layout stops early. `LayoutError` is a condition that the
// input or its options can cause: one fixed sentence, handed to the caller
// unchanged. `InternalError` is a broken invariant of the engine itself (a
// missing link, a cell of the wrong kind); it is caught only at the entry
// that turns a layout request into a reply.

#include <stdexcept>
#include <string>

namespace velmar::lyrix {

class LayoutError : public std::runtime_error {
 public:
  explicit LayoutError(const std::string& message) : std::runtime_error(message) {}
};

class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace velmar::lyrix
