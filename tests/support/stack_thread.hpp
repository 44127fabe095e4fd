#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace velmar::testing {

// Runs `fn` on a thread of its own with a stack of exactly `bytes` bytes
// (rounded up to whole pages) below an inaccessible guard page; an
// exception that `fn` throws is thrown again here. The stack is mapped
// here rather than sized with pthread_attr_setstacksize, which may hand
// out a cached larger stack of an earlier thread of the process.
inline void run_on_thread_with_stack(std::size_t bytes, const std::function<void()>& fn) {
  struct Start {
    const std::function<void()>* fn;
    std::exception_ptr error;
  } start{&fn, nullptr};
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = (bytes + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  struct Unmap {
    void* at;
    std::size_t length;
    ~Unmap() { ::munmap(at, length); }
  } unmap{mapping, size + page};
  ASSERT_EQ(::mprotect(mapping, page, PROT_NONE), 0);
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, static_cast<char*>(mapping) + page, size), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* s = static_cast<Start*>(p);
                  try {
                    (*s->fn)();
                  } catch (...) {
                    s->error = std::current_exception();
                  }
                  return nullptr;
                },
                &start),
            0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  if (start.error) std::rethrow_exception(start.error);
}

}  // namespace velmar::testing
