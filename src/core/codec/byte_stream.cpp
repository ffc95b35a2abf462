#include "core/codec/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace rx350::shell {

size_t MemoryStream::Read(uint8_t* destination, size_t count) {
    if (position_ >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, bytes_.size() - position_);
    std::memcpy(destination, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

size_t MemoryStream::Write(const uint8_t* source, size_t count) {
    if (count == 0) return 0;
    if (position_ >= capacity_) return 0;
    const size_t n = std::min<uint64_t>(count, capacity_ - position_);
    const size_t end = static_cast<size_t>(position_) + n;
    // A position set past the end leaves a zero-filled gap, as a file would.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, source, n);
    position_ = end;
    return n;
}

}  // namespace rx350::shell
