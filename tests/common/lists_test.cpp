/*
 * Checks NodeList's ownership rules and how WideText sizes and releases its wiped memory. Tracked
 * writes its name to a shared log when it is destroyed, which shows which values a list operation
 * deletes and in what order. WideTextTest installs ReleaseLog::Observe before each test and
 * removes it afterwards. Each block that reaches the observer is recorded with its size and
 * whether it was all zero.
 */
#include "common/node_list.h"
#include "common/secure_memory.h"
#include "common/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records the order in which values are destroyed.
struct Tracked {
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    // The destructor is virtual, so destruction through a base pointer still logs the name.
    virtual ~Tracked() { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(NodeList, KeepsAppendOrderAndDeletesOwnedValues) {
    std::vector<std::string> destroyed;
    NodeList<Tracked> list;
    for (const char* name : {"A", "B", "C"}) list.Append(new Tracked(destroyed, name));
    list.Append(nullptr); // DeleteValues skips empty slots

    std::vector<std::string> walked;
    for (Tracked* value : list)
        if (value != nullptr) walked.push_back(value->name);
    EXPECT_EQ(walked, (std::vector<std::string>{"A", "B", "C"}));
    // The null slot counts as an element, so the count is 4 although only three values were
    // walked.
    EXPECT_EQ(list.Count(), 4u);

    // Deletes the three values in list order and empties the list. After that, First() is the
    // sentinel itself.
    list.DestroyOwningList();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.IsSentinel(list.First()));
}

TEST(NodeList, RemoveAllLeavesValuesAlone) {
    std::vector<std::string> destroyed;
    Tracked kept(destroyed, "kept");
    NodeList<Tracked> list;
    // RemoveAll on an empty list must leave the count at 0 and the sentinel in place.
    list.RemoveAll(); // empty list: count stays 0, sentinel in place
    EXPECT_EQ(list.Count(), 0u);
    list.Append(&kept);
    // RemoveAll unlinks `kept` without deleting it. That matters because `kept` lives on the stack
    // and is destroyed at the end of the test.
    list.RemoveAll();
    EXPECT_TRUE(destroyed.empty());
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.FirstValue(), nullptr);
}

// Remembers whether every block released through WipeAndFree was all zero.
struct ReleaseLog {
    // The static storage is shared by every test, so SetUp clears it first.
    static inline std::vector<std::pair<std::size_t, bool>> blocks;
    static void Observe(const void* block, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(block);
        blocks.emplace_back(size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
    }
};

class WideTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseLog::blocks.clear();
        SetReleaseObserver(ReleaseLog::Observe);
    }
    // Removing the observer stops later tests from writing into the log.
    void TearDown() override { SetReleaseObserver(nullptr); }
};

TEST_F(WideTextTest, SizesIncludeTheTerminator) {
    WideText empty(nullptr);
    // A null source still gets a buffer holding one 2-byte terminator, so the size is 2, not 0.
    EXPECT_EQ(empty.ByteSize(), 2u);
    ASSERT_NE(empty.Text(), nullptr);
    EXPECT_EQ(empty.Text()[0], 0);

    WideText three(WIDE_TEXT("abc"));
    // Three characters plus the terminator, at 2 bytes each, give (3 + 1) * 2 = 8.
    EXPECT_EQ(three.ByteSize(), 8u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(three.Text())), u"abc");
}

TEST_F(WideTextTest, AssignWipesTheOldStringBeforeFreeingIt) {
    WideText text(WIDE_TEXT("secret"));
    ASSERT_EQ(text.Assign(WIDE_TEXT("x")), 0);
    ASSERT_EQ(ReleaseLog::blocks.size(), 1u);
    // The old "secret" block is (6 + 1) * 2 = 14 bytes. The flag records that it was zero when
    // released.
    EXPECT_EQ(ReleaseLog::blocks[0].first, 14u);
    EXPECT_TRUE(ReleaseLog::blocks[0].second);

    // Release hands back the current buffer, also wiped, and leaves a null text of size 0.
    text.Release();
    EXPECT_EQ(text.Text(), nullptr);
    EXPECT_EQ(text.ByteSize(), 0u);
    ASSERT_EQ(ReleaseLog::blocks.size(), 2u);
    EXPECT_TRUE(ReleaseLog::blocks[1].second);
}

} // namespace
