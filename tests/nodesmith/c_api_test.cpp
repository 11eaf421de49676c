// The C functions as the host sees them: ownership of strings and arrays, null arguments.
#include "nodesmith/nodesmith.h"

#include "test_support.h"

namespace zm::testing {
namespace {

using CApiTest = NodesmithTest;

// Creates an array of the vector's size and copies each string in by index; the caller owns the
// result and releases it with NodesmithStringArrayFree.
NodesmithStringArray* MakeArray(const std::vector<std::string>& items) {
  NodesmithStringArray* a = NodesmithStringArrayCreate(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) NodesmithStringArraySet(a, static_cast<int>(i), items[i].c_str());
  return a;
}

// Copies the first count entries into a vector; the array must not be null.
std::vector<std::string> Items(const NodesmithStringArray* a) {
  std::vector<std::string> out;
  for (int i = 0; i < a->count; ++i) out.emplace_back(a->items[i]);
  return out;
}

// A new array starts with empty strings; an index outside 0..count-1 or a null string is refused
// and leaves the entry as it was. Freeing null is accepted, a negative count gives null and a
// count of 0 gives a usable empty array.
TEST_F(CApiTest, StringArrays) {
  NodesmithStringArray* a = NodesmithStringArrayCreate(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Items(a), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(NodesmithStringArraySet(a, 1, "b"));
  EXPECT_FALSE(NodesmithStringArraySet(a, 2, "x"));
  EXPECT_FALSE(NodesmithStringArraySet(a, -1, "x"));
  EXPECT_FALSE(NodesmithStringArraySet(a, 0, nullptr));
  EXPECT_EQ(Items(a), (std::vector<std::string>{"", "b"}));
  NodesmithStringArrayFree(a);
  NodesmithStringArrayFree(nullptr);
  EXPECT_EQ(NodesmithStringArrayCreate(-1), nullptr);
  NodesmithStringArray* empty = NodesmithStringArrayCreate(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  NodesmithStringArrayFree(empty);
}

TEST_F(CApiTest, ValueGettersHandBackDefaultsWhenNotFound) {
  _errorAlerts = std::make_unique<ErrorAlertOutline>(std::string("/p.zxml"));
  ASSERT_TRUE(::InitXMLTree("Root"));
  NodesmithStringArray* values = MakeArray({"x", "y"});
  ::CreateChildNodeWithValues("V", values);
  NodesmithStringArrayFree(values);
  ASSERT_TRUE(::SetParentAsActiveNode());

  NodesmithStringArray* defaults = MakeArray({"d0", "d1", "d2"});
  // Three values are expected: the node's two fill slots 0 and 1 and default "d2" fills slot 2, in
  // a new array that is freed apart from defaults.
  NodesmithStringArray* found = ::GetNextNodeValues("V", ".//Root/", defaults, 3);
  ASSERT_NE(found, defaults);
  EXPECT_EQ(Items(found), (std::vector<std::string>{"x", "y", "d2"}));
  NodesmithStringArrayFree(found);
  // On a miss or null names the defaults pointer itself comes back, untouched, so it is freed only
  // once.
  EXPECT_EQ(::GetNextSibValues("Nope", ".//Root/", defaults, 3), defaults);
  EXPECT_EQ(::GetNextNodeValues(nullptr, nullptr, defaults, 3), defaults);
  EXPECT_EQ(Items(defaults), (std::vector<std::string>{"d0", "d1", "d2"}));
  NodesmithStringArrayFree(defaults);
  // A null defaults array is an empty one.
  NodesmithStringArray* none = ::GetNextNodeValues("Nope", "", nullptr, 2);
  // With no defaults and no node there is nothing to hand back, so the result is null.
  EXPECT_EQ(none, nullptr);
}

TEST_F(CApiTest, ReturnedStringsAndNullArguments) {
  char* ext = ::GetPathExtension("/a/b.zxml");
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext, "zxml");
  NodesmithStringFree(ext);
  // A null path still yields an owned empty string that must be freed.
  char* parent = ::GetParentDirectory(nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_STREQ(parent, "");
  NodesmithStringFree(parent);
  // With no answer set the save panel counts as cancelled and gives null; once an answer is set
  // the open panel returns it as a new string.
  EXPECT_EQ(::StartSavePanel("zxml"), nullptr);  // cancelled
  panels.answer = "/x/y.zxml";
  char* chosen = ::StartOpenPanel(nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "/x/y.zxml");
  NodesmithStringFree(chosen);

  // Each null file or root name fails with false.
  EXPECT_FALSE(::InitXMLTree(nullptr));
  EXPECT_FALSE(::CreateXMLFile(nullptr));
  EXPECT_FALSE(::GetXMLDoc(nullptr));
  EXPECT_FALSE(::CreateFileIfNotExists(nullptr));
  EXPECT_FALSE(::WriteXMLConfigDir(nullptr));
  ASSERT_TRUE(::InitXMLTree("Root"));
  ::CreateCollChildNode(nullptr);
  ::CreateIntChildNode(nullptr, 1);
  ::CreateChildNodeWithValues("Null", nullptr);
  ::CreateCommentChildNode(nullptr);
  // The null-named collection and integer child add nothing; the null value array still adds an
  // empty element and the null comment an empty comment, so the level stays 1.
  EXPECT_EQ(::GetNumChildNodes(), 2);  // the empty value element and the empty comment
  EXPECT_EQ(::GetLevelOfActiveNode(), 1);
  ::ReleaseXMLTree();
}

}  // namespace
}  // namespace zm::testing
