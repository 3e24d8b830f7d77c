#include "support/list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<int> Items(const List<int>& l) {
  std::vector<int> v;
  for (int x : l) v.push_back(x);
  return v;
}
double Identity(const int& x) { return x; }
double Distance(const int& x, int from) { return std::abs(x - from); }
}  // namespace

TEST(List, InsertAtOnEmptyListIsHeadAndTail) {
  List<int> l;
  int a = 5;
  EXPECT_EQ(l.InsertAt(1, &a), 1);
  EXPECT_EQ(l.Add(7), 2);
  EXPECT_EQ(Items(l), (std::vector<int>{5, 7}));
  EXPECT_EQ(l.Tail()->data, 7);
}

TEST(List, InsertAtPositions) {
  List<int> l;
  for (int x : {1, 2, 3}) l.Add(x);
  int v = 9;
  EXPECT_EQ(l.InsertAt(5, &v), -1);  // count + 2
  EXPECT_EQ(l.InsertAt(0, &v), -1);
  EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l.InsertAt(2, &v), 4);
  EXPECT_EQ(l.InsertAt(5, &v), 5);  // count + 1 appends
  EXPECT_EQ(l.InsertAt(1, &v), 6);
  EXPECT_EQ(Items(l), (std::vector<int>{9, 1, 9, 2, 3, 9}));
}

TEST(List, DeleteAndReuse) {
  List<int> l;
  l.Add(1);
  EXPECT_EQ(l.Delete(1), 0);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Delete(1), -1);
  l.Add(2);
  l.Add(3);
  EXPECT_EQ(Items(l), (std::vector<int>{2, 3}));
  EXPECT_EQ(l.Delete(2), 1);  // removing the tail moves the tail back
  l.Add(4);
  EXPECT_EQ(Items(l), (std::vector<int>{2, 4}));
  EXPECT_EQ(l.Delete(3), -1);
}

TEST(List, CursorWalk) {
  List<int> l;
  for (int x : {10, 20, 30}) l.Add(x);
  EXPECT_EQ(l.First()->data, 10);
  EXPECT_EQ(l.Next()->data, 20);
  EXPECT_EQ(l.Next()->data, 30);
  EXPECT_EQ(l.Next(), nullptr);
  EXPECT_EQ(l.Get(2)->data, 20);
  EXPECT_EQ(l.Next()->data, 20);  // Get leaves the cursor on the node it returns
  EXPECT_EQ(l.Get(0)->data, 10);
}

TEST(List, RemoveNode) {
  List<int> l;
  for (int x : {1, 2, 3, 4}) l.Add(x);
  l.Remove(l.Get(4));
  l.Remove(l.Get(1));
  EXPECT_EQ(Items(l), (std::vector<int>{2, 3}));
  l.Add(5);
  EXPECT_EQ(Items(l), (std::vector<int>{2, 3, 5}));
}

TEST(List, FindMinFirstOfEqualKeysAndDefaultHead) {
  List<int> l;
  for (int x : {7, 3, 9, 3}) l.Add(x);
  EXPECT_EQ(l.FindMin(Distance, 4), 3);
  EXPECT_EQ(&l.Get(2)->data, &l.Get(2)->data);
  // Equal keys: the earlier element wins. Distance to 5 of 7 and 3 are both 2.
  List<int> m;
  for (int x : {7, 3}) m.Add(x);
  EXPECT_EQ(m.FindMin(Distance, 5), 7);
  // Every key at or above 1e10 returns the head.
  List<double> big;
  big.Add(2e10);
  big.Add(3e10);
  EXPECT_EQ(big.FindMin([](const double& v) { return v; }), 2e10);
}

TEST(List, SortByBothDirections) {
  List<int> l;
  for (int x : {4, 1, 3, 2}) l.Add(x);
  l.SortBy(Identity, 1);
  EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3, 4}));
  l.SortBy(Identity, -1);
  EXPECT_EQ(Items(l), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(l.Tail()->data, 1);
}

TEST(List, ClearAndRefillReusesNodesInOrder) {
  List<int> l;
  for (int i = 0; i < 200; ++i) l.Add(i);
  std::vector<const void*> nodes;
  for (auto* p = l.Head(); p; p = p->next) nodes.push_back(p);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Head(), nullptr);
  for (int i = 0; i < 200; ++i) l.Add(i);
  int k = 0;
  for (auto* p = l.Head(); p; p = p->next) EXPECT_EQ(p, nodes[k++]);
}

TEST(List, CopiesAreIndependent) {
  List<int> a;
  a.Add(1);
  List<int> b = a;
  b.Add(2);
  a.Front() = 5;
  EXPECT_EQ(Items(a), (std::vector<int>{5}));
  EXPECT_EQ(Items(b), (std::vector<int>{1, 2}));
  EXPECT_EQ(a.Assign(b), 2);
  EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));
}

// A list whose pool cannot grow (one chunk of 64 nodes, as when memory runs out after it): each
// kind of addition fails with -1 and changes nothing; the list keeps the first failure, through
// Clear(), and recycled nodes still serve.
TEST(List, AdditionWithoutMemoryFailsKeepsTheListAndReportsTheFirstFailure) {
  struct Case {
    const char* name;
    int (*add)(List<int>&, int);
    const char* message;
  };
  const Case cases[] = {
      {"Add", [](List<int>& l, int x) { return l.Add(x); }, "# Error: List::Add, Allocate error\n"},
      {"InsertAt head", [](List<int>& l, int x) { return l.InsertAt(1, x); },
       "# Error: List::InsertAt, Allocate error\n"},
      {"InsertAt middle", [](List<int>& l, int x) { return l.InsertAt(30, x); },
       "# Error: List::InsertAt, Allocate error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List<int> l(1);
    std::vector<int> expected;
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(l.Add(i), i + 1);
      expected.push_back(i);
    }
    EXPECT_FALSE(l.AllocationError());
    EXPECT_EQ(c.add(l, 99), -1);
    EXPECT_EQ(l.Count(), 64);
    EXPECT_EQ(Items(l), expected);
    EXPECT_EQ(l.Tail()->data, 63);
    EXPECT_EQ(l.InsertAt(65, 7), -1);  // a second failure, of the other kind: the first stays
    EXPECT_EQ(l.Add(7), -1);
    ASSERT_TRUE(l.AllocationError());
    EXPECT_EQ(l.AllocationError()->Status, 302);
    EXPECT_EQ(l.AllocationError()->Message, c.message);

    l.Delete(64);
    EXPECT_EQ(l.Add(5), 64);  // the freed node
    l.Clear();
    EXPECT_TRUE(l.AllocationFailed());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(l.Add(i), i + 1);
    List<int> moved = std::move(l);  // the failure goes with the nodes
    EXPECT_EQ(moved.AllocationError()->Message, c.message);
    EXPECT_EQ(moved.Add(1), -1);
  }
}
