#pragma once
// The list container of the simulator: a singly linked list of nodes holding their element by
// value, with positions counted from 1 and a built-in cursor for walking without iterators.
//
// Nodes come from a pool owned by the list and are recycled: Clear() and Delete() hand nodes back
// to the pool and later additions reuse them in the same order, so a list that is cleared and
// refilled every step (candidates, collided partners, nearby atoms) allocates nothing in steady
// state and keeps its nodes close together in memory. Copying a list copies its elements.
//
// When memory for more nodes runs out, an addition fails: it returns -1 and leaves the list as
// it was. The list keeps its first failure (status 302 with the message of the addition that
// failed: AllocationError) for its owner to report; nothing is allocated on that path.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "support/error.h"

template <typename E>
struct ListNode {
  ListNode* next = nullptr;
  E data{};
};

template <typename E>
class List {
 public:
  using Node = ListNode<E>;

  List() = default;
  // A list whose pool holds at most `chunkLimit` chunks of nodes: an addition beyond them fails
  // as it does when memory runs out (for tests of that failure).
  explicit List(std::size_t chunkLimit) : chunkLimit_(chunkLimit) {}
  List(const List& other) { CopyFrom(other); }
  List& operator=(const List& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  List(List&& other) noexcept { Swap(other); }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      List tmp(std::move(other));
      Swap(tmp);
    }
    return *this;
  }
  ~List() = default;

  // Appends a copy at the tail; returns the new count, or -1 when no node could be allocated.
  int Add(const E& e) {
    Node* n = NewNode(e, "# Error: List::Add, Allocate error\n");
    if (n == nullptr) return -1;
    if (count_ == 0) {
      head_ = tail_ = n;
    } else {
      tail_->next = n;
      tail_ = n;
    }
    return ++count_;
  }

  // Inserts a copy so that it becomes element n (1 <= n <= Count()+1) and returns the new
  // count; returns -1 when n is out of range or no node could be allocated.
  int InsertAt(int n, const E* e) {
    if (n < 1 || n > count_ + 1) return -1;
    Node* node = NewNode(*e, "# Error: List::InsertAt, Allocate error\n");
    if (node == nullptr) return -1;
    if (n == 1) {
      node->next = head_;
      head_ = node;
      if (count_ == 0) tail_ = node;
    } else if (n == count_ + 1) {
      tail_->next = node;
      tail_ = node;
    } else {
      Node* prev = Get(n - 1);
      node->next = prev->next;
      prev->next = node;
    }
    return ++count_;
  }
  int InsertAt(int n, const E& e) { return InsertAt(n, &e); }

  // Node of element n (n <= 1 gives the head); leaves the cursor on it. No range check.
  Node* Get(int n) {
    Node* p = head_;
    for (int i = 1; i < n && p != nullptr; ++i) p = p->next;
    cursor_ = p;
    return p;
  }

  // Returns the head and sets the cursor to the second node. The list must not be empty.
  Node* First() {
    cursor_ = head_ ? head_->next : nullptr;
    return head_;
  }

  // Returns the cursor node (null at the end) and advances the cursor.
  Node* Next() {
    Node* p = cursor_;
    if (p) cursor_ = p->next;
    return p;
  }

  // Removes element n; returns the new count, or -1 when n is out of range.
  int Delete(int n) {
    if (n < 1 || n > count_) return -1;
    Node* victim;
    if (n == 1) {
      victim = head_;
      head_ = head_->next;
    } else {
      Node* prev = Get(n - 1);
      victim = prev->next;
      prev->next = victim->next;
      if (victim == tail_) tail_ = prev;
    }
    if (cursor_ == victim) cursor_ = victim->next;
    Release(victim);
    if (--count_ == 0) head_ = tail_ = nullptr;
    return count_;
  }

  // Unlinks and frees the given node of this list.
  void Remove(Node* node) {
    if (node == nullptr || count_ == 0) return;
    Node* prev = nullptr;
    Node* p = head_;
    while (p != nullptr && p != node) {
      prev = p;
      p = p->next;
    }
    if (p == nullptr) return;
    if (prev == nullptr) {
      head_ = p->next;
    } else {
      prev->next = p->next;
    }
    if (p == tail_) tail_ = prev;
    if (cursor_ == p) cursor_ = p->next;
    Release(p);
    if (--count_ == 0) head_ = tail_ = nullptr;
  }

  // Frees all nodes (they return to the pool in list order, ready for reuse).
  int Clear() {
    if (count_ > 0) {
      tail_->next = free_;
      free_ = head_;
    }
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
    return 0;
  }

  int Count() const { return count_; }
  bool Empty() const { return count_ == 0; }

  // Whether an addition to this list failed for want of memory (it stays so: Clear() keeps it).
  bool AllocationFailed() const { return failure_ != nullptr; }
  // The first such failure: status 302 and the message of the addition that failed; or none.
  MaybeError AllocationError() const {
    if (failure_ == nullptr) return std::nullopt;
    return Error{kNoMemoryStatus, failure_};
  }

  // Clears this list and appends copies of all elements of `other` in order.
  int Assign(const List& other) {
    if (this == &other) return count_;
    Clear();
    for (const Node* p = other.head_; p != nullptr; p = p->next) Add(p->data);
    return count_;
  }

  // Copy of the element with the smallest key(element, args...); the running minimum starts at
  // 1e10 and only a strictly smaller key replaces the choice. The list must not be empty.
  template <typename Key, typename... Args>
  E FindMin(Key key, Args&&... args) const {
    double best = 1e10;
    const Node* choice = head_;
    for (const Node* p = head_; p != nullptr; p = p->next) {
      const double k = key(p->data, args...);
      if (k < best) {
        best = k;
        choice = p;
      }
    }
    return choice->data;
  }

  // Selection sort by key(element, args...): ascending, or descending when direction is -1.
  // Among equal keys the earliest element is taken first. Keys must be below 1e30.
  template <typename Key, typename... Args>
  void SortBy(Key key, int direction, Args&&... args) {
    std::vector<E> sorted;
    sorted.reserve(count_);
    while (count_ > 0) {
      double best = 1e30;
      Node* choice = head_;
      for (Node* p = head_; p != nullptr; p = p->next) {
        const double k = key(p->data, args...);
        if (k < best) {
          best = k;
          choice = p;
        }
      }
      sorted.push_back(choice->data);
      Remove(choice);
    }
    if (direction == -1) {
      for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) Add(*it);
    } else {
      for (const E& e : sorted) Add(e);
    }
  }

  Node* Head() { return head_; }
  const Node* Head() const { return head_; }
  Node* Tail() { return count_ > 0 ? tail_ : nullptr; }
  E& Front() { return head_->data; }
  const E& Front() const { return head_->data; }
  E& At(int n) { return Get(n)->data; }
  // Element n (1-based) of a list read only; the cursor stays. No range check.
  const E& At(int n) const {
    const Node* p = head_;
    for (int i = 1; i < n; ++i) p = p->next;
    return p->data;
  }

  // Range-for support over the elements, head to tail.
  template <typename NodeT, typename Ref>
  class Iter {
   public:
    explicit Iter(NodeT* p) : p_(p) {}
    Ref operator*() const { return p_->data; }
    Iter& operator++() {
      p_ = p_->next;
      return *this;
    }
    bool operator!=(const Iter& o) const { return p_ != o.p_; }

   private:
    NodeT* p_;
  };
  using iterator = Iter<Node, E&>;
  using const_iterator = Iter<const Node, const E&>;
  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(nullptr); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(nullptr); }

 private:
  static constexpr std::size_t kChunk = 64;
  static constexpr int kNoMemoryStatus = 302;

  // A node holding a copy of e: a recycled one, else a fresh one; null when none can be had.
  Node* NewNode(const E& e, const char* failure) {
    Node* n = free_;
    if (n != nullptr) {
      free_ = n->next;
    } else {
      n = FreshNode(failure);
      if (n == nullptr) return nullptr;
    }
    n->next = nullptr;
    n->data = e;
    return n;
  }

  // The next node never used, from a new chunk when the last one is full; null, with the
  // failure kept (the first one only), when no chunk can be allocated. Out of line: the lists
  // filled at every step take their nodes from the recycled ones.
  [[gnu::noinline, gnu::cold]] Node* FreshNode(const char* failure) {
    if (used_ == kChunk || chunks_.empty()) {
      std::unique_ptr<Node[]> chunk;
      if (chunks_.size() < chunkLimit_) chunk.reset(new (std::nothrow) Node[kChunk]);
      if (!chunk) {
        if (failure_ == nullptr) failure_ = failure;
        return nullptr;
      }
      chunks_.push_back(std::move(chunk));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }

  void Release(Node* n) {
    n->next = free_;
    free_ = n;
  }

  void CopyFrom(const List& other) {
    for (const Node* p = other.head_; p != nullptr; p = p->next) Add(p->data);
  }

  void Swap(List& o) noexcept {
    std::swap(count_, o.count_);
    std::swap(head_, o.head_);
    std::swap(tail_, o.tail_);
    std::swap(cursor_, o.cursor_);
    std::swap(free_, o.free_);
    std::swap(chunks_, o.chunks_);
    std::swap(used_, o.used_);
    std::swap(chunkLimit_, o.chunkLimit_);
    std::swap(failure_, o.failure_);
  }

  int count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
  Node* free_ = nullptr;
  std::vector<std::unique_ptr<Node[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t chunkLimit_ = static_cast<std::size_t>(-1);  // no limit but memory
  const char* failure_ = nullptr;  // message of the first addition that failed (a literal)
};
