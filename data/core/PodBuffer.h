#pragma once
// A growable array of plain values kept in one block. Growing and shrinking remap the
// pages of a large block instead of copying them, so a result of a million rows is built
// without copying it again and again.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The blocks' memory. A small block comes from malloc; from blockMappedFrom bytes on (on
// Linux) a block is mapped on its own and asks for transparent huge pages: a large result
// is written into 2 MB pages, with one page fault where 4 kB pages take 512, and page
// faults are most of what filling fresh memory costs.
namespace podblock
{
// `block` holds `oldBytes` (none: nullptr), of which the first `keptBytes` are kept.
// Returns the new block, or nullptr when there is no memory (`block` is then as it was).
void *resize(void *block, std::size_t oldBytes, std::size_t keptBytes, std::size_t newBytes);
void release(void *block, std::size_t bytes) noexcept;
} // namespace podblock

template <class T> class PodBuffer
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    ~PodBuffer() { podblock::release(m_data, m_capacity * sizeof(T)); }
    PodBuffer(const PodBuffer &other) { assign(other.m_data, other.m_size); }
    PodBuffer &operator=(const PodBuffer &other)
    {
        if (this != &other) {
            m_size = 0;
            assign(other.m_data, other.m_size);
        }
        return *this;
    }
    PodBuffer(PodBuffer &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    PodBuffer &operator=(PodBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T &back() { return m_data[m_size - 1]; }

    // Appends `n` values left for the caller to set; returns the first of them.
    T *grow(std::size_t n)
    {
        if (m_size + n > m_capacity)
            reallocate(std::max(m_size + n, m_capacity < 4096 ? 4096 : m_capacity * 2));
        T *first = m_data + m_size;
        m_size += n;
        return first;
    }
    void append(const T *values, std::size_t n)
    {
        if (n)
            std::memcpy(grow(n), values, n * sizeof(T));
    }
    // Opens a gap of `n` values (left for the caller to set) at `pos`.
    void insertGap(std::size_t pos, std::size_t n)
    {
        grow(n);
        std::memmove(m_data + pos + n, m_data + pos, (m_size - n - pos) * sizeof(T));
    }
    void erase(std::size_t pos, std::size_t n)
    {
        std::memmove(m_data + pos, m_data + pos + n, (m_size - pos - n) * sizeof(T));
        m_size -= n;
    }
    void reserve(std::size_t n)
    {
        if (n > m_capacity)
            reallocate(n);
    }
    void shrinkToFit()
    {
        if (m_capacity > m_size)
            reallocate(m_size);
    }
    void release()
    {
        podblock::release(m_data, m_capacity * sizeof(T));
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

private:
    void assign(const T *values, std::size_t n)
    {
        reserve(n);
        if (n)
            std::memcpy(m_data, values, n * sizeof(T));
        m_size = n;
    }
    void reallocate(std::size_t capacity)
    {
        if (capacity == 0) {
            release();
            return;
        }
        void *moved =
            podblock::resize(m_data, m_capacity * sizeof(T), m_size * sizeof(T), capacity * sizeof(T));
        if (!moved)
            throw std::bad_alloc();
        m_data = static_cast<T *>(moved);
        m_capacity = capacity;
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
