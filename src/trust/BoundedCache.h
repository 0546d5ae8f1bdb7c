#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace Tessel {

// A small process-wide table of values by key: at most capacity entries, the
// oldest goes first when a new key comes in. Safe to use from several
// threads; readers share the lock. SameKey(a, b) tells keys apart.
template <typename Key, typename Value, typename SameKey>
class BoundedCache {
public:
    explicit BoundedCache(size_t capacity) noexcept : capacity_(capacity) {}
    BoundedCache(const BoundedCache&) = delete;
    BoundedCache& operator=(const BoundedCache&) = delete;

    std::optional<Value> find(const Key& key) const
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (SameKey()(entry.first, key)) {
                return entry.second;
            }
        }
        return std::nullopt;
    }

    // Replaces the value of the same key.
    void insert(const Key& key, Value value)
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        eraseLocked(key);
        if (capacity_ == 0) {
            return;
        }
        if (entries_.size() == capacity_) {
            entries_.pop_front();
        }
        entries_.emplace_back(key, std::move(value));
    }

    void erase(const Key& key)
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        eraseLocked(key);
    }

    size_t size() const
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return entries_.size();
    }

private:
    void eraseLocked(const Key& key)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (SameKey()(it->first, key)) {
                entries_.erase(it);
                return;
            }
        }
    }

    mutable std::shared_mutex mutex_;
    size_t capacity_;
    std::deque<std::pair<Key, Value>> entries_;  // oldest first
};

}  // namespace Tessel
