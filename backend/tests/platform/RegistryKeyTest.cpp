/*
 * Checks what RegistryKey does on top of any Registry: who owns a handle, when it is closed, and
 * how names and peeks are handled. CountingRegistry stands in for a real backend, handing out
 * numbered handles and recording which are open. Keys opened from it pass their calls to its
 * `_impl` methods, and closing or destroying a key must end in one `close_key_impl`. The registry
 * is declared before its keys so that it outlives them.
 */
#include <platform/Registry.h>

#include <gtest/gtest.h>

#include <set>

namespace marl::platform {
namespace {

// Counts the handles it gives out and takes back, as a native registry would need them closed.
class CountingRegistry final : public Registry {
public:
    // A multiset, so that a number given out twice would count as two open handles and not be
    // hidden.
    std::multiset<Handle> open_handles;
    int closes { 0 };

protected:
    ErrorOr<Handle> open_key_impl(Hive, std::u16string_view path) const override
    {
        if (path == u"missing")
            return Error::from_string("no such key", ErrorKind::NotFound);
        return give_out();
    }
    ErrorOr<Handle> open_subkey_impl(Handle, std::u16string_view) const override { return give_out(); }
    ErrorOr<std::optional<std::u16string>> subkey_name_impl(Handle, std::uint32_t) const override
    {
        return std::optional<std::u16string> {};
    }
    // The only byte of the data is the length of the name in UTF-16 units, so "abc" yields 3 and a
    // test can see that its name arrived.
    ErrorOr<std::optional<RegistryValue>> query_value_impl(Handle, std::u16string_view name) const override
    {
        return std::optional<RegistryValue> { { ValueType::Binary,
            { static_cast<std::uint8_t>(name.size()) } } };
    }
    void close_key_impl(Handle handle) const override
    {
        // The overridden methods are const but have to keep count. Casting const away is allowed
        // because the tests create the registry as a non-const object.
        auto& self = const_cast<CountingRegistry&>(*this);
        auto found = self.open_handles.find(handle);
        // ASSERT returns from this function when it fails, so `erase` is never given the end
        // iterator.
        ASSERT_NE(found, self.open_handles.end()) << "closed a handle that is not open";
        self.open_handles.erase(found);
        ++self.closes;
    }

private:
    Handle give_out() const
    {
        auto& self = const_cast<CountingRegistry&>(*this);
        // Incremented before use, so the first handle is 1 and 0 is never given out.
        auto handle = ++self.m_next;
        self.open_handles.insert(handle);
        return handle;
    }
    Handle m_next { 0 };
};

TEST(RegistryKey, ClosesEveryHandleExactlyOnce)
{
    CountingRegistry registry;
    {
        auto root = registry.open_key(Hive::LocalMachine, "root");
        ASSERT_FALSE(root.is_error());
        auto child = root->open_subkey(u"child");
        ASSERT_FALSE(child.is_error());
        EXPECT_EQ(registry.open_handles.size(), 2u);

        // Moving hands the handle over; the moved-from key no longer owns it.
        RegistryKey moved = std::move(child.value());
        EXPECT_EQ(registry.open_handles.size(), 2u);
        auto closed = child->query_value("x");
        ASSERT_TRUE(closed.is_error());
        EXPECT_EQ(closed.error().message, "registry key is closed");
        EXPECT_EQ(moved.query_value("abc").value()->data, std::vector<std::uint8_t> { 3 });

        // Assigning over an open key closes the one it held.
        auto other = registry.open_key(Hive::CurrentUser, "other");
        ASSERT_FALSE(other.is_error());
        // Three handles are open before this line: root, child (now in `moved`) and other. The
        // assignment closes child's and takes over other's, leaving two.
        moved = std::move(other.value());
        EXPECT_EQ(registry.open_handles.size(), 2u);

        moved.close();
        // The second close must do nothing: the handle has already left `open_handles`, so passing
        // it on again would fail in `close_key_impl`.
        moved.close();
        EXPECT_EQ(registry.open_handles.size(), 1u);
        EXPECT_TRUE(registry.open_key(Hive::LocalMachine, "missing").is_error());
    }
    EXPECT_TRUE(registry.open_handles.empty());
    // Child was closed by the assignment, other by `close`, and root at the end of the block. The
    // failed open of "missing" gave out no handle and adds no close.
    EXPECT_EQ(registry.closes, 3);
}

TEST(RegistryKey, RefusesValueNamesThatAreNotUtf8)
{
    CountingRegistry registry;
    auto key = registry.open_key(Hive::LocalMachine, "root");
    ASSERT_FALSE(key.is_error());
    // These two bytes are an overlong encoding of NUL, which UTF-8 forbids, so a lenient decoder
    // would let them through.
    auto value = key->query_value("\xC0\x80");
    ASSERT_TRUE(value.is_error());
    EXPECT_EQ(value.error().message, "registry value name is not UTF-8");
    std::vector<std::uint8_t> scratch;
    auto peeked = key->peek_value("\xC0\x80", scratch);
    ASSERT_TRUE(peeked.is_error());
    EXPECT_EQ(peeked.error().message, "registry value name is not UTF-8");
}

// A registry that can only hand out copies has its peeks read into the caller's scratch buffer.
TEST(RegistryKey, PeekValueReadsACopyIntoTheScratchBuffer)
{
    CountingRegistry registry;
    auto key = registry.open_key(Hive::LocalMachine, "root");
    ASSERT_FALSE(key.is_error());
    std::vector<std::uint8_t> scratch;
    auto peeked = key->peek_value("four", scratch);
    ASSERT_FALSE(peeked.is_error());
    ASSERT_TRUE(peeked->has_value());
    EXPECT_EQ((*peeked)->type, ValueType::Binary);
    EXPECT_EQ(scratch, std::vector<std::uint8_t> { 4 });
    // The result points into `scratch` and owns nothing, so it is good only as long as the buffer
    // is left unchanged.
    EXPECT_EQ((*peeked)->data.data(), scratch.data());

    key->close();
    auto closed = key->peek_value("four", scratch);
    ASSERT_TRUE(closed.is_error());
    EXPECT_EQ(closed.error().message, "registry key is closed");
}

}
}
