// Byte streams with a position: what compressed resources, payloads and firmware texts travel in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace rx350::shell {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to `count` bytes from the position on and advances it; returns how many it read.
    virtual size_t Read(uint8_t* destination, size_t count) = 0;
    // Writes at the position and advances it; returns how many bytes it accepted.
    virtual size_t Write(const uint8_t* source, size_t count) = 0;
    virtual uint64_t Position() const = 0;
    virtual void SetPosition(uint64_t position) = 0;
    virtual uint64_t Size() const = 0;
};

// A stream in memory. `capacity` caps its size: writes past it are refused, so a resource that
// claims an absurd decoded length ends in a failed write instead of exhausting memory.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(size_t capacity = std::numeric_limits<size_t>::max())
        : capacity_(capacity) {}
    MemoryStream(std::span<const uint8_t> bytes,
                 size_t capacity = std::numeric_limits<size_t>::max())
        : bytes_(bytes.begin(), bytes.end()), capacity_(capacity) {}

    size_t Read(uint8_t* destination, size_t count) override;
    size_t Write(const uint8_t* source, size_t count) override;
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t Size() const override { return bytes_.size(); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::span<const uint8_t> View() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    size_t capacity_;
};

}  // namespace rx350::shell
