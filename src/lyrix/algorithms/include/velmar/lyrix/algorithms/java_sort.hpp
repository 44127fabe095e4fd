/*
 * Sorts a vector in place by finding ordered runs, lengthening short ones by binary insertion and
 * merging neighbours. java_sort finishes lists below 32 elements with one run and one insertion
 * pass; longer ones go through RunMergeSort::sort, which stacks runs from left to right, collapses
 * the stack after each push and merges the remainder at the end. merge_at trims two adjacent runs
 * by galloping, then hands them to merge_lo or merge_hi, depending on which run is shorter. The
 * gallop threshold carries over from one merge to the next, so earlier merges influence which
 * comparisons later ones make.
 */
#pragma once

// `java_sort`: the stable sort whose every step the layered orderings
// depend on. Several comparators of the layered algorithm are not
// consistent (they cache earlier answers or record an error and answer
// "equal"), so the result must follow one fixed merge sort exactly: runs
// of at least a computed minimum length, a run stack collapsed by fixed
// rules, and galloping merges with an adaptive threshold. Two rules are easy
// to get wrong: two pending runs are never merged by the
// collapse, and leaving a gallop phase sets the threshold to the larger of
// its value before the pass's decrement and 2.
//
// Every index the sort touches is checked against the list and the
// scratch: an inconsistent comparator still yields a permutation of the
// input and never reads or writes outside them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::lyrix {

namespace java_sort_detail {

inline constexpr std::ptrdiff_t min_merge = 32;
// Serves twice: as the sorter's initial threshold for starting to gallop, and as the fixed block
// size below which a gallop phase ends.
inline constexpr std::ptrdiff_t min_gallop_start = 7;

// Run-stack capacity by list length.
inline std::size_t run_stack_capacity(std::size_t n) {
  // Sizes the reservation of the two stack vectors and has no effect on the order of the result.
  if (n < 120) return 5;
  if (n < 1542) return 10;
  if (n < 119151) return 24;
  return 49;
}

// Keeps the leading bits of n and adds 1 if a dropped bit was set, giving 16 to 32 for n of at
// least 32. This makes the number of runs a power of two or slightly less: n = 65 gives 16 + 1 =
// 17, hence runs of 17, 17, 17 and 14 when no longer natural runs occur.
inline std::ptrdiff_t min_run_length(std::ptrdiff_t n) {
  std::ptrdiff_t r = 0;
  while (n >= min_merge) {
    r |= n & 1;
    n >>= 1;
  }
  return n + r;
}

// Overlap-safe move of `count` elements inside one list.
template <typename T>
void move_within(std::vector<T>& a, std::ptrdiff_t from, std::ptrdiff_t to, std::ptrdiff_t count) {
  if (count <= 0 || from == to) return;
  if (to > from) {
    // Moving up, the copy starts at the top so that a source element is read before its slot is
    // overwritten; moving down needs the opposite direction.
    for (std::ptrdiff_t i = count - 1; i >= 0; --i) a[static_cast<std::size_t>(to + i)] = a[static_cast<std::size_t>(from + i)];
  } else {
    for (std::ptrdiff_t i = 0; i < count; ++i) a[static_cast<std::size_t>(to + i)] = a[static_cast<std::size_t>(from + i)];
  }
}

// The stacked runs are sorted and lie side by side: a run's base plus its length is the base of
// the next. Merging relies on this, so runs are pushed in list order and just neighbours are
// joined.
template <typename T, typename Compare>
class RunMergeSort {
 public:
  RunMergeSort(std::vector<T>& a, Compare& compare)
      : a_(a), compare_(compare), capacity_(run_stack_capacity(a.size())) {
    run_base_.reserve(capacity_);
    run_len_.reserve(capacity_);
  }

  void sort() {
    const auto n = static_cast<std::ptrdiff_t>(a_.size());
    const std::ptrdiff_t min_run = min_run_length(n);
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t remaining = n;
    while (remaining > 0) {
      std::ptrdiff_t len = count_run(lo, n);
      if (len < min_run) {
        // The tail of the list may be shorter than min_run, so the forced length is capped by what
        // remains.
        const std::ptrdiff_t force = std::min(remaining, min_run);
        // The first len elements are already in order, so insertion starts right after them.
        binary_sort(lo, lo + force, lo + len);
        len = force;
      }
      push_run(lo, len);
      merge_collapse();
      lo += len;
      remaining -= len;
    }
    merge_force_collapse();
  }

  std::ptrdiff_t count_run(std::ptrdiff_t lo, std::ptrdiff_t hi) { return count_run_and_reverse(a_, compare_, lo, hi); }
  void binary_sort(std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t start) {
    binary_insertion_sort(a_, compare_, lo, hi, start);
  }

  // Returns the length of the run starting at lo and leaves it ascending. A descending run must be
  // strict, because reversing equal elements would swap them and lose stability: 5 3 3 yields the
  // run 5 3, reversed to 3 5, with length 2. Needs lo < hi.
  static std::ptrdiff_t count_run_and_reverse(std::vector<T>& a, Compare& compare, std::ptrdiff_t lo,
                                              std::ptrdiff_t hi) {
    std::ptrdiff_t run_hi = lo + 1;
    if (run_hi >= hi) return 1;
    if (compare(at(a, run_hi++), at(a, lo)) < 0) {
      while (run_hi < hi && compare(at(a, run_hi), at(a, run_hi - 1)) < 0) ++run_hi;
      std::reverse(a.begin() + lo, a.begin() + run_hi);
    } else {
      while (run_hi < hi && compare(at(a, run_hi), at(a, run_hi - 1)) >= 0) ++run_hi;
    }
    return run_hi - lo;
  }

  // Expects [lo, start) to be sorted already and inserts the elements from start up to hi one by
  // one.
  static void binary_insertion_sort(std::vector<T>& a, Compare& compare, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                    std::ptrdiff_t start) {
    if (start == lo) ++start;
    for (; start < hi; ++start) {
      // A copy, since the shift below overwrites the pivot's slot.
      const T pivot = at(a, start);
      std::ptrdiff_t left = lo;
      std::ptrdiff_t right = start;
      while (left < right) {
        const std::ptrdiff_t mid = (left + right) >> 1;
        // An equal element sends the search to the right, so the pivot lands behind its equals and
        // keeps the input order.
        if (compare(pivot, at(a, mid)) < 0) {
          right = mid;
        } else {
          left = mid + 1;
        }
      }
      move_within(a, left, left + 1, start - left);
      a[static_cast<std::size_t>(left)] = pivot;
    }
  }

  std::size_t stack_size() const { return run_len_.size(); }
  const std::vector<std::ptrdiff_t>& run_lengths() const { return run_len_; }

 private:
  static const T& at(const std::vector<T>& a, std::ptrdiff_t i) { return a[static_cast<std::size_t>(i)]; }

  void push_run(std::ptrdiff_t base, std::ptrdiff_t len) {
    // The collapse rules keep the stack within its capacity for any
    // comparator; the vector grows past it rather than overflow.
    run_base_.push_back(base);
    run_len_.push_back(len);
  }

  // Merges until, from the top down, z < y, y + z < x and x + y is below the run under x, or until
  // two runs are left. Lengths 40, 30, 20 merge into 40, 50 and stop there, although 40 is not
  // above 50; merge_force_collapse joins that pair later.
  void merge_collapse() {
    while (run_len_.size() > 1) {
      if (run_len_.size() == 2) return;
      std::ptrdiff_t k = static_cast<std::ptrdiff_t>(run_len_.size()) - 2;
      const std::ptrdiff_t x = run_len_[static_cast<std::size_t>(k - 1)];
      const std::ptrdiff_t y = run_len_[static_cast<std::size_t>(k)];
      const std::ptrdiff_t z = run_len_[static_cast<std::size_t>(k + 1)];
      // The second test looks one run deeper, since a merge at the top can break the rule further
      // down; k > 1 guards that index.
      if (x <= y + z || (k > 1 && run_len_[static_cast<std::size_t>(k - 2)] <= x + y)) {
        // The middle run joins the smaller of its neighbours, which keeps merged lengths balanced.
        if (x < z) --k;
        merge_at(k);
      } else if (y > z) {
        return;
      } else {
        merge_at(k);
      }
    }
  }

  void merge_force_collapse() {
    while (run_len_.size() > 1) {
      std::ptrdiff_t k = static_cast<std::ptrdiff_t>(run_len_.size()) - 2;
      // Same choice of the smaller neighbour, but without length rules, so the loop ends with a
      // single run.
      if (k > 0 && run_len_[static_cast<std::size_t>(k - 1)] < run_len_[static_cast<std::size_t>(k + 1)]) --k;
      merge_at(k);
    }
  }

  // Merges stack entries i and i + 1. The stack is updated before any element moves, so the early
  // returns below leave it correct.
  void merge_at(std::ptrdiff_t i) {
    const auto ui = static_cast<std::size_t>(i);
    std::ptrdiff_t base1 = run_base_[ui];
    std::ptrdiff_t len1 = run_len_[ui];
    const std::ptrdiff_t base2 = run_base_[ui + 1];
    std::ptrdiff_t len2 = run_len_[ui + 1];
    run_len_[ui] = len1 + len2;
    run_base_.erase(run_base_.begin() + i + 1);
    run_len_.erase(run_len_.begin() + i + 1);

    // Skips the front of run 1 that already belongs before run 2, equal elements included. For 1 3
    // 5 7 and 4 6 8 9 this drops 1 3, and the gallop_left below drops 8 9, leaving 5 7 and 4 6 to
    // merge.
    const std::ptrdiff_t k = gallop_right(at(a_, base2), a_, base1, len1, 0);
    base1 += k;
    len1 -= k;
    if (len1 <= 0) return;
    // After both trims, run 2 starts with the smallest remaining element and run 1 ends with the
    // largest, given a consistent comparator. Both merges use this to move their first element
    // without comparing.
    len2 = gallop_left(at(a_, base1 + len1 - 1), a_, base2, len2, len2 - 1);
    if (len2 <= 0) return;
    // The shorter run goes to the scratch copy, which bounds the extra memory by half of the
    // merged range.
    if (len1 <= len2) {
      merge_lo(base1, len1, base2, len2);
    } else {
      merge_hi(base1, len1, base2, len2);
    }
  }

  static std::ptrdiff_t grow(std::ptrdiff_t ofs, std::ptrdiff_t max_ofs) {
    // Offsets are 32-bit quantities: past that, the cap.
    const std::ptrdiff_t next = (ofs << 1) + 1;
    return next > std::ptrdiff_t{INT32_MAX} ? max_ofs : next;
  }

  // Leftmost insertion point of key in [base, base + len).
  std::ptrdiff_t gallop_left(const T& key_ref, const std::vector<T>& a, std::ptrdiff_t base, std::ptrdiff_t len,
                             std::ptrdiff_t hint) {
    const T key = key_ref;
    std::ptrdiff_t last = 0;
    std::ptrdiff_t ofs = 1;
    // Brackets the position by doubling steps away from hint, which must lie in [0, len), then
    // narrows it by binary search. Key 10 in 1 3 5 7 9 11 13 15 from hint 0 probes offsets 1, 3
    // and 7, then searches indexes 4 to 6 and returns 5.
    if (compare_(key, at(a, base + hint)) > 0) {
      const std::ptrdiff_t max_ofs = len - hint;
      while (ofs < max_ofs && compare_(key, at(a, base + hint + ofs)) > 0) {
        last = ofs;
        ofs = grow(ofs, max_ofs);
      }
      if (ofs > max_ofs) ofs = max_ofs;
      last += hint;
      ofs += hint;
    } else {
      const std::ptrdiff_t max_ofs = hint + 1;
      while (ofs < max_ofs && compare_(key, at(a, base + hint - ofs)) <= 0) {
        last = ofs;
        ofs = grow(ofs, max_ofs);
      }
      if (ofs > max_ofs) ofs = max_ofs;
      // The offsets were counted leftwards from hint, so turning them into indexes swaps the lower
      // and upper bound.
      const std::ptrdiff_t tmp = last;
      last = hint - ofs;
      ofs = hint - tmp;
    }
    // The element at last is known to be below the key, or last is -1, so the search begins one
    // further on.
    ++last;
    while (last < ofs) {
      const std::ptrdiff_t m = last + ((ofs - last) >> 1);
      if (compare_(key, at(a, base + m)) > 0) {
        last = m + 1;
      } else {
        ofs = m;
      }
    }
    return ofs;
  }

  // Rightmost insertion point of key in [base, base + len).
  std::ptrdiff_t gallop_right(const T& key_ref, const std::vector<T>& a, std::ptrdiff_t base, std::ptrdiff_t len,
                              std::ptrdiff_t hint) {
    const T key = key_ref;
    std::ptrdiff_t ofs = 1;
    std::ptrdiff_t last = 0;
    // Differs from gallop_left in how ties fall: key 5 in 3 5 5 8 gives 3 here and 1 there.
    if (compare_(key, at(a, base + hint)) < 0) {
      const std::ptrdiff_t max_ofs = hint + 1;
      while (ofs < max_ofs && compare_(key, at(a, base + hint - ofs)) < 0) {
        last = ofs;
        ofs = grow(ofs, max_ofs);
      }
      if (ofs > max_ofs) ofs = max_ofs;
      const std::ptrdiff_t tmp = last;
      last = hint - ofs;
      ofs = hint - tmp;
    } else {
      const std::ptrdiff_t max_ofs = len - hint;
      while (ofs < max_ofs && compare_(key, at(a, base + hint + ofs)) >= 0) {
        last = ofs;
        ofs = grow(ofs, max_ofs);
      }
      if (ofs > max_ofs) ofs = max_ofs;
      last += hint;
      ofs += hint;
    }
    ++last;
    while (last < ofs) {
      const std::ptrdiff_t m = last + ((ofs - last) >> 1);
      if (compare_(key, at(a, base + m)) < 0) {
        ofs = m;
      } else {
        last = m + 1;
      }
    }
    return ofs;
  }

  // The counts of a gallop step are clamped to what is left, so that an
  // inconsistent comparator cannot move more elements than a run holds.
  static std::ptrdiff_t clamp(std::ptrdiff_t value, std::ptrdiff_t low, std::ptrdiff_t high) {
    return std::max(low, std::min(value, high));
  }

  // Merges from left to right with run 1 in scratch. Throughout, dest + len1 == c2: the gap before
  // the unread part of run 2 is as large as what scratch still holds, so no unread element is
  // overwritten.
  void merge_lo(std::ptrdiff_t base1, std::ptrdiff_t len1, std::ptrdiff_t base2, std::ptrdiff_t len2) {
    std::vector<T> tmp(a_.begin() + base1, a_.begin() + base1 + len1);
    std::ptrdiff_t c1 = 0;
    std::ptrdiff_t c2 = base2;
    std::ptrdiff_t dest = base1;
    a_[static_cast<std::size_t>(dest++)] = a_[static_cast<std::size_t>(c2++)];
    if (--len2 == 0) {
      std::copy(tmp.begin() + c1, tmp.begin() + c1 + len1, a_.begin() + dest);
      return;
    }
    // The last element of run 1 is the largest of all, so the rest of run 2 slides down and that
    // element follows it.
    if (len1 == 1) {
      move_within(a_, c2, dest, len2);
      a_[static_cast<std::size_t>(dest + len2)] = tmp[static_cast<std::size_t>(c1)];
      return;
    }
    std::ptrdiff_t mg = min_gallop_;
    bool done = false;
    while (!done) {
      // A move resets the other side's counter, so one of the two is zero and count1 | count2 is
      // the current winning streak. Reaching mg switches to galloping.
      std::ptrdiff_t count1 = 0;
      std::ptrdiff_t count2 = 0;
      // Straight phase.
      do {
        // On a tie the element of run 1 is taken first, which keeps the merge stable.
        if (compare_(at(a_, c2), tmp[static_cast<std::size_t>(c1)]) < 0) {
          a_[static_cast<std::size_t>(dest++)] = a_[static_cast<std::size_t>(c2++)];
          ++count2;
          count1 = 0;
          if (--len2 == 0) {
            done = true;
            break;
          }
        } else {
          a_[static_cast<std::size_t>(dest++)] = tmp[static_cast<std::size_t>(c1++)];
          ++count1;
          count2 = 0;
          // Stops at one rather than zero, because the last element of run 1 belongs after all of
          // run 2 and is placed at the end.
          if (--len1 == 1) {
            done = true;
            break;
          }
        }
      } while ((count1 | count2) < mg);
      if (done) break;
      // Gallop phase.
      // g: the threshold before the current pass's decrement.
      std::ptrdiff_t g = mg;
      do {
        g = mg;
        // Counts the elements of run 1 that go before the head of run 2, ties included, and copies
        // them as one block.
        count1 = clamp(gallop_right(at(a_, c2), tmp, c1, len1, 0), 0, len1);
        if (count1 != 0) {
          std::copy(tmp.begin() + c1, tmp.begin() + c1 + count1, a_.begin() + dest);
          dest += count1;
          c1 += count1;
          len1 -= count1;
          if (len1 <= 1) {
            done = true;
            break;
          }
        }
        a_[static_cast<std::size_t>(dest++)] = a_[static_cast<std::size_t>(c2++)];
        if (--len2 == 0) {
          done = true;
          break;
        }
        // Now the reverse: the elements of run 2 strictly below the head of run 1 move as a block,
        // so ties stay behind run 1.
        count2 = clamp(gallop_left(tmp[static_cast<std::size_t>(c1)], a_, c2, len2, 0), 0, len2);
        if (count2 != 0) {
          move_within(a_, c2, dest, count2);
          dest += count2;
          c2 += count2;
          len2 -= count2;
          if (len2 == 0) {
            done = true;
            break;
          }
        }
        a_[static_cast<std::size_t>(dest++)] = tmp[static_cast<std::size_t>(c1++)];
        if (--len1 == 1) {
          done = true;
          break;
        }
        // Every completed pass makes galloping easier to enter again.
        mg = std::max<std::ptrdiff_t>(g - 1, 0);
      } while (count1 >= min_gallop_start || count2 >= min_gallop_start);
      if (done) break;
      // Entering at 7 and leaving after two passes gives 6: the second pass began with g = 6, and
      // its own decrement to 5 is discarded.
      mg = std::max<std::ptrdiff_t>(g, 2);
    }
    // The decrement can bring mg down to 0; the stored threshold is kept at 1 or more.
    min_gallop_ = std::max<std::ptrdiff_t>(mg, 1);
    if (len1 == 1) {
      move_within(a_, c2, dest, len2);
      a_[static_cast<std::size_t>(dest + len2)] = tmp[static_cast<std::size_t>(c1)];
    } else if (len1 > 0) {
      // Run 2 is used up, so the rest of scratch fills the gap. With len1 at 0 there is nothing to
      // do, as dest has met c2 and the rest of run 2 is in place.
      std::copy(tmp.begin() + c1, tmp.begin() + c1 + len1, a_.begin() + dest);
    }
  }

  // The mirror of merge_lo: run 2 sits in scratch and the range is filled from the right. Here
  // dest - c1 == len2 holds, which protects the unread part of run 1.
  void merge_hi(std::ptrdiff_t base1, std::ptrdiff_t len1, std::ptrdiff_t base2, std::ptrdiff_t len2) {
    std::vector<T> tmp(a_.begin() + base2, a_.begin() + base2 + len2);
    std::ptrdiff_t c1 = base1 + len1 - 1;
    std::ptrdiff_t c2 = len2 - 1;
    std::ptrdiff_t dest = base2 + len2 - 1;
    a_[static_cast<std::size_t>(dest--)] = a_[static_cast<std::size_t>(c1--)];
    if (--len1 == 0) {
      std::copy(tmp.begin(), tmp.begin() + len2, a_.begin() + (dest - (len2 - 1)));
      return;
    }
    // The one element left of run 2 is the smallest, so run 1 shifts up by one place and the
    // element goes in front.
    if (len2 == 1) {
      dest -= len1;
      c1 -= len1;
      move_within(a_, c1 + 1, dest + 1, len1);
      a_[static_cast<std::size_t>(dest)] = tmp[static_cast<std::size_t>(c2)];
      return;
    }
    std::ptrdiff_t mg = min_gallop_;
    bool done = false;
    while (!done) {
      std::ptrdiff_t count1 = 0;
      std::ptrdiff_t count2 = 0;
      do {
        // On a tie run 2's element is placed first, which in this direction means further right,
        // so run 1's equal element still precedes it.
        if (compare_(tmp[static_cast<std::size_t>(c2)], at(a_, c1)) < 0) {
          a_[static_cast<std::size_t>(dest--)] = a_[static_cast<std::size_t>(c1--)];
          ++count1;
          count2 = 0;
          if (--len1 == 0) {
            done = true;
            break;
          }
        } else {
          a_[static_cast<std::size_t>(dest--)] = tmp[static_cast<std::size_t>(c2--)];
          ++count2;
          count1 = 0;
          if (--len2 == 1) {
            done = true;
            break;
          }
        }
      } while ((count1 | count2) < mg);
      if (done) break;
      // g: the threshold before the current pass's decrement.
      std::ptrdiff_t g = mg;
      do {
        g = mg;
        // gallop_right counts what stays in front, so the difference is the tail of run 1 above
        // the key: with len1 = 6 and a result of 4, two elements move.
        count1 = clamp(len1 - gallop_right(tmp[static_cast<std::size_t>(c2)], a_, base1, len1, len1 - 1), 0, len1);
        if (count1 != 0) {
          dest -= count1;
          c1 -= count1;
          len1 -= count1;
          move_within(a_, c1 + 1, dest + 1, count1);
          if (len1 == 0) {
            done = true;
            break;
          }
        }
        a_[static_cast<std::size_t>(dest--)] = tmp[static_cast<std::size_t>(c2--)];
        if (--len2 == 1) {
          done = true;
          break;
        }
        // gallop_left puts elements equal to a[c1] into the moved tail, so they end up behind it.
        // The search base is 0 because scratch holds its unread elements at the front.
        count2 = clamp(len2 - gallop_left(at(a_, c1), tmp, 0, len2, len2 - 1), 0, len2);
        if (count2 != 0) {
          dest -= count2;
          c2 -= count2;
          len2 -= count2;
          std::copy(tmp.begin() + c2 + 1, tmp.begin() + c2 + 1 + count2, a_.begin() + dest + 1);
          if (len2 <= 1) {
            done = true;
            break;
          }
        }
        a_[static_cast<std::size_t>(dest--)] = a_[static_cast<std::size_t>(c1--)];
        if (--len1 == 0) {
          done = true;
          break;
        }
        mg = std::max<std::ptrdiff_t>(g - 1, 0);
      } while (count1 >= min_gallop_start || count2 >= min_gallop_start);
      if (done) break;
      mg = std::max<std::ptrdiff_t>(g, 2);
    }
    min_gallop_ = std::max<std::ptrdiff_t>(mg, 1);
    if (len2 == 1) {
      dest -= len1;
      c1 -= len1;
      move_within(a_, c1 + 1, dest + 1, len1);
      a_[static_cast<std::size_t>(dest)] = tmp[static_cast<std::size_t>(c2)];
    } else if (len2 > 0) {
      std::copy(tmp.begin(), tmp.begin() + len2, a_.begin() + (dest - (len2 - 1)));
    }
  }

 public:
  std::ptrdiff_t min_gallop() const { return min_gallop_; }

 private:
  // The list and the comparator are borrowed, so both must outlive the sorter; a comparator that
  // keeps state sees the calls of the whole sort through one object.
  std::vector<T>& a_;
  Compare& compare_;
  std::size_t capacity_;
  std::vector<std::ptrdiff_t> run_base_;
  std::vector<std::ptrdiff_t> run_len_;
  std::ptrdiff_t min_gallop_ = min_gallop_start;
};

}  // namespace java_sort_detail

// Sorts the list in place, stably; compare(x, y) answers negative, zero or
// positive. The comparator is called with elements of the list only.
template <typename T, typename Compare>
void java_sort(std::vector<T>& list, Compare compare) {
  const auto n = static_cast<std::ptrdiff_t>(list.size());
  // Lists of zero or one element return without a comparator call.
  if (n < 2) return;
  using Sorter = java_sort_detail::RunMergeSort<T, Compare>;
  // A short list needs neither a stack nor merges, so the static helpers work without a sorter
  // object.
  if (n < java_sort_detail::min_merge) {
    const std::ptrdiff_t run = Sorter::count_run_and_reverse(list, compare, 0, n);
    Sorter::binary_insertion_sort(list, compare, 0, n, run);
    return;
  }
  Sorter sorter(list, compare);
  sorter.sort();
}

}  // namespace velmar::lyrix
