#include "Buffer.h"

#include <algorithm>
#include <cstring>

void TBuffer::Clear() {
    std::lock_guard guard(lock_);
    text_.clear();
    head_ = 0;
}

void TBuffer::Read(char* Dest, std::uint32_t MaxCount, std::uint32_t& Count) {
    std::lock_guard guard(lock_);
    const std::size_t n = std::min<std::size_t>(MaxCount, text_.size() - head_);
    std::memcpy(Dest, text_.data() + head_, n);
    head_ += n;
    // Reading from the front must not cost a move of the whole rest each time.
    if (head_ == text_.size()) {
        text_.clear();
        head_ = 0;
    } else if (head_ > text_.size() / 2) {
        text_.erase(0, head_);
        head_ = 0;
    }
    Count = static_cast<std::uint32_t>(n);
}

void TBuffer::Write(const char* Text) {
    Write(std::string_view(Text ? Text : ""));
}

void TBuffer::Write(std::string_view Text) {
    Text = Text.substr(0, Text.find('\0'));
    {
        std::lock_guard guard(lock_);
        text_.append(Text);
    }
    if (OnData)
        OnData(std::string(Text));
}
