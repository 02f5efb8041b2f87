// TBuffer: a first-in, first-out store of 8-bit text that two threads share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// Every operation may be called from any thread; each holds the buffer's lock for
// exactly its own work and never while calling out.
class TBuffer final {
public:
    // Raised on the writing thread after each Write, with the text appended, once
    // the lock is released: a handler may use this buffer. Assign it before the
    // buffer is shared.
    std::function<void(const std::string& Text)> OnData;

    // Empties the text; raises nothing.
    void Clear();
    // Drops up to `Count` bytes from the front of the text.
    void Discard(std::size_t Count);
    // Bytes held.
    std::size_t Size() const;
    // Moves up to `MaxCount` bytes from the front of the text into `Dest`, which
    // has room for them; `Count` gets how many. Writes no terminator.
    void Read(char* Dest, std::uint32_t MaxCount, std::uint32_t& Count);
    // Appends the bytes in front of the first zero byte, then raises OnData with
    // them (also when there are none).
    void Write(const char* Text);
    void Write(std::string_view Text);

private:
    // The text lies in blocks, so that a long text grows without being copied
    // again and is read from the front without moving the rest.
    static constexpr std::size_t BlockSize = 64 * 1024;
    mutable std::mutex lock_;
    std::deque<std::string> blocks_;
    std::size_t head_ = 0; // bytes of the front block already read
    std::size_t size_ = 0; // bytes held in all
};
