// Ordered list of object pointers: a circular doubly linked list with a sentinel node. The list
// never deletes the objects on its own; an owner calls DeleteValues first.
#pragma once

#include <cstdint>
#include <new>

template <typename T> class NodeList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* value;
    };

    NodeList() noexcept {
        sentinel_.next = &sentinel_;
        sentinel_.prev = &sentinel_;
        sentinel_.value = nullptr;
    }
    ~NodeList() { RemoveAll(); }
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // Inserts before the sentinel. False when no node could be allocated.
    bool Append(T* value) noexcept {
        Node* node = new (std::nothrow) Node{&sentinel_, sentinel_.prev, value};
        if (node == nullptr) return false;
        sentinel_.prev->next = node;
        sentinel_.prev = node;
        ++count_;
        return true;
    }

    // Unlinks and frees every node; the values are left alone.
    void RemoveAll() noexcept {
        Node* node = sentinel_.next;
        while (node != &sentinel_) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        sentinel_.next = &sentinel_;
        sentinel_.prev = &sentinel_;
        count_ = 0;
    }

    // Deletes every non-null value through its virtual destructor. The nodes stay, with dangling
    // pointers, so callers follow this at once with RemoveAll or the list's destruction.
    void DeleteValues() noexcept {
        for (Node* node = sentinel_.next; node != &sentinel_; node = node->next)
            if (node->value != nullptr) delete node->value;
    }

    void DestroyOwningList() noexcept {
        DeleteValues();
        RemoveAll();
    }

    std::uint32_t Count() const noexcept { return count_; }
    bool Empty() const noexcept { return count_ == 0; }
    Node* First() noexcept { return sentinel_.next; }
    Node* Last() noexcept { return sentinel_.prev; }
    const Node* Sentinel() const noexcept { return &sentinel_; }
    bool IsSentinel(const Node* node) const noexcept { return node == &sentinel_; }
    T* FirstValue() noexcept { return Empty() ? nullptr : sentinel_.next->value; }

    class Iterator {
    public:
        explicit Iterator(Node* node) : node_(node) {}
        T* operator*() const { return node_->value; }
        Iterator& operator++() {
            node_ = node_->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return node_ != other.node_; }

    private:
        Node* node_;
    };
    Iterator begin() noexcept { return Iterator(sentinel_.next); }
    Iterator end() noexcept { return Iterator(&sentinel_); }

private:
    Node sentinel_;
    std::uint32_t count_ = 0;
};
