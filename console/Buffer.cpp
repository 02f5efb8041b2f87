/*
 * Keeps text as a deque of blocks of at most BlockSize bytes: Write fills the last block, while
 * Read and Discard consume the front block from head_, dropping each used-up block and keeping
 * size_ the unread total, each under the lock.
 */
#include "Buffer.h"

#include <algorithm>
#include <cstring>

void TBuffer::Clear() {
    std::lock_guard guard(lock_);
    blocks_.clear();
    head_ = 0;
    size_ = 0;
}

void TBuffer::Discard(std::size_t Count) {
    std::lock_guard guard(lock_);
    while (Count > 0 && !blocks_.empty()) {
        // At most what the front block still holds: with 10 bytes, head_ 4 and Count 100, n is 6,
        // the block goes and 94 remain.
        const std::size_t n = std::min(Count, blocks_.front().size() - head_);
        Count -= n;
        size_ -= n;
        head_ += n;
        if (head_ == blocks_.front().size()) {
            blocks_.pop_front();
            head_ = 0;
        }
    }
}

std::size_t TBuffer::Size() const {
    std::lock_guard guard(lock_);
    return size_;
}

void TBuffer::Read(char* Dest, std::uint32_t MaxCount, std::uint32_t& Count) {
    std::lock_guard guard(lock_);
    std::size_t moved = 0;
    while (moved < MaxCount && !blocks_.empty()) {
        const std::string& front = blocks_.front();
        const std::size_t n = std::min<std::size_t>(MaxCount - moved, front.size() - head_);
        std::memcpy(Dest + moved, front.data() + head_, n);
        moved += n;
        head_ += n;
        if (head_ == front.size()) {
            blocks_.pop_front();
            head_ = 0;
        }
    }
    size_ -= moved;
    Count = static_cast<std::uint32_t>(moved);
}

void TBuffer::Write(const char* Text) {
    Write(std::string_view(Text ? Text : ""));
}

void TBuffer::Write(std::string_view Text) {
    // Without a zero byte find gives npos, so substr keeps the whole text.
    Text = Text.substr(0, Text.find('\0'));
    {
        std::lock_guard guard(lock_);
        std::string_view rest = Text;
        while (!rest.empty()) {
            if (blocks_.empty() || blocks_.back().size() >= BlockSize) {
                blocks_.emplace_back();
                blocks_.back().reserve(BlockSize);
            }
            std::string& back = blocks_.back();
            const std::size_t n = std::min(rest.size(), BlockSize - back.size());
            back.append(rest.substr(0, n));
            rest.remove_prefix(n);
            size_ += n;
        }
    }
    // Raised after the lock is released, even for empty text.
    if (OnData)
        OnData(std::string(Text));
}
