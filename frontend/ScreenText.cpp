/*
 * Holds the transcript in 1 MiB blocks addressed by offsets counted since the last Clear(), so
 * dropping old text only moves Begin and frees whole blocks while the offsets of kept text stay
 * valid. Append grows the blocks and the sparse checkpoint index, then copies, and calls DropToFit
 * once Size() passes the limit. Readers turn shown offsets into stored ones by subtracting
 * MarkerSize and adding Begin, and find lines by a binary search over checkpoints followed by a
 * newline scan within one group.
 */
#include "ScreenText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Floor for any limit that is set: SetSizeLimit(0) gives 1024.
constexpr std::size_t MinimumSizeLimit = 1024;

// True for the 10xxxxxx bytes that continue a UTF-8 character, so a cut can skip them and start on
// a character's first byte.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

TScreenText::TScreenText(std::size_t sizeLimit) : Limit(std::max(sizeLimit, MinimumSizeLimit)) {}

void TScreenText::SetSizeLimit(std::size_t bytes) noexcept {
    Limit = std::max(bytes, MinimumSizeLimit);
}

void TScreenText::Append(std::string_view utf8) {
    if (utf8.empty())
        return;
    const std::uint64_t newEnd = End + utf8.size();
    const std::size_t oldBlocks = Blocks.size();
    const std::size_t oldCheckpoints = Checkpoints.size();
    // Lines are counted in a copy and stored only after the copy below, so a throw leaves Lines as
    // it was.
    std::uint64_t lines = Lines;
    // Everything that can fail comes first, and is undone when it does.
    try {
        while (BlocksBase + Blocks.size() * BlockBytes < newEnd) {
            // Not value-initialised: pages that are never written take no memory.
            std::unique_ptr<char[]> block(new char[BlockBytes]);
            Blocks.push_back(std::move(block));
        }
        Checkpoint last = Checkpoints.back();
        const char* const data = utf8.data();
        const char* at = data;
        const char* const stop = data + utf8.size();
        while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at))) {
            const char* newline = static_cast<const char*>(found);
            const std::uint64_t start = End + static_cast<std::uint64_t>(newline - data) + 1;
            const std::uint64_t line = lines++;
            // A line start opens a new group once it is 128 lines or 4096 bytes past the last
            // checkpoint, which bounds how far StoredLineStart and LinesBefore must scan.
            if (line - last.Line >= GroupLines || start - last.Offset >= GroupBytes) {
                last = Checkpoint{line, start};
                Checkpoints.push_back(last);
            }
            at = newline + 1;
        }
    } catch (...) {
        while (Checkpoints.size() > oldCheckpoints)
            Checkpoints.pop_back();
        while (Blocks.size() > oldBlocks)
            Blocks.pop_back();
        throw;
    }
    std::uint64_t at = End;
    std::size_t from = 0;
    while (from < utf8.size()) {
        const std::uint64_t inBlocks = at - BlocksBase;
        const std::size_t within = static_cast<std::size_t>(inBlocks % BlockBytes);
        // Each piece stops at a block's end: with `within` at 1,048,570 and 10 bytes to add, six
        // go to this block and four to the next.
        const std::size_t size = std::min(BlockBytes - within, utf8.size() - from);
        std::memcpy(Blocks[static_cast<std::size_t>(inBlocks / BlockBytes)].get() + within,
                    utf8.data() + from, size);
        from += size;
        at += size;
    }
    End = newEnd;
    Lines = lines;
    // Dropping comes after the new text is in, so the kept three quarters end with the newest
    // output.
    if (Size() > Limit)
        DropToFit();
}

void TScreenText::Clear() noexcept {
    Blocks.clear();
    BlocksBase = Begin = End = 0;
    Lines = 1;
    // Erasing keeps the deque's first node: nothing is allocated here.
    Checkpoints.erase(Checkpoints.begin() + 1, Checkpoints.end());
    Checkpoints.front() = Checkpoint{0, 0};
    Dropped = DropCount{};
    MarkerSize = 0;
}

std::size_t TScreenText::LineCount() const noexcept {
    // Lines below the front checkpoint are gone, so the count is the stored lines from it on plus
    // the marker's line.
    return (HasMarker() ? 1 : 0) + static_cast<std::size_t>(Lines - Checkpoints.front().Line);
}

std::size_t TScreenText::LineStart(std::size_t line) const noexcept {
    if (HasMarker()) {
        if (line == 0)
            return 0;
        --line;
    }
    const std::uint64_t stored = Checkpoints.front().Line + line;
    if (stored >= Lines)
        return Size();
    return MarkerSize + static_cast<std::size_t>(StoredLineStart(stored) - Begin);
}

std::size_t TScreenText::LineEnd(std::size_t line) const noexcept {
    return line + 1 < LineCount() ? LineStart(line + 1) - 1 : Size();
}

std::size_t TScreenText::LineOf(std::size_t offset) const noexcept {
    if (offset < MarkerSize)
        return 0;
    const std::uint64_t stored = Begin + std::min<std::uint64_t>(offset - MarkerSize, End - Begin);
    return (HasMarker() ? 1 : 0) +
           static_cast<std::size_t>(LinesBefore(stored) - Checkpoints.front().Line);
}

char TScreenText::At(std::size_t offset) const noexcept {
    return offset < MarkerSize ? Marker[offset] : StoredAt(Begin + (offset - MarkerSize));
}

std::string TScreenText::Copy(std::size_t from, std::size_t to) const {
    std::string out;
    out.reserve(to - from);
    ForEachPiece(from, to, [&out](std::string_view piece) { out += piece; });
    return out;
}

char TScreenText::StoredAt(std::uint64_t offset) const noexcept {
    const std::uint64_t inBlocks = offset - BlocksBase;
    return Blocks[static_cast<std::size_t>(inBlocks / BlockBytes)]
                 [static_cast<std::size_t>(inBlocks % BlockBytes)];
}

std::uint64_t TScreenText::FindNewline(std::uint64_t from, std::uint64_t to) const noexcept {
    while (from < to) {
        const std::uint64_t inBlocks = from - BlocksBase;
        const std::size_t within = static_cast<std::size_t>(inBlocks % BlockBytes);
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockBytes - within, to - from));
        const char* base = Blocks[static_cast<std::size_t>(inBlocks / BlockBytes)].get() + within;
        if (const void* found = std::memchr(base, '\n', size))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(found) - base);
        from += size;
    }
    return to;
}

std::size_t TScreenText::CheckpointForLine(std::uint64_t line) const noexcept {
    const auto next =
        std::upper_bound(Checkpoints.begin(), Checkpoints.end(), line,
                         [](std::uint64_t value, const Checkpoint& c) { return value < c.Line; });
    return static_cast<std::size_t>(next - Checkpoints.begin()) - 1;
}

std::size_t TScreenText::CheckpointForOffset(std::uint64_t offset) const noexcept {
    const auto next =
        std::upper_bound(Checkpoints.begin(), Checkpoints.end(), offset,
                         [](std::uint64_t value, const Checkpoint& c) { return value < c.Offset; });
    return static_cast<std::size_t>(next - Checkpoints.begin()) - 1;
}

std::uint64_t TScreenText::StoredLineStart(std::uint64_t line) const noexcept {
    const Checkpoint& group = Checkpoints[CheckpointForLine(line)];
    // Every line start of the group lies within GroupBytes of its checkpoint.
    const std::uint64_t limit = std::min(End, group.Offset + GroupBytes);
    std::uint64_t start = group.Offset;
    // Steps one newline per line from the group's first line: at most 127 steps within 4096 bytes.
    for (std::uint64_t at = group.Line; at < line; ++at)
        start = FindNewline(start, limit) + 1;
    return start;
}

std::uint64_t TScreenText::LinesBefore(std::uint64_t offset) const noexcept {
    const Checkpoint& group = Checkpoints[CheckpointForOffset(offset)];
    // Counts newlines in [group.Offset, offset); no newline of the group lies past GroupBytes, so
    // the scan may stop there even when offset is further on in a long line.
    const std::uint64_t limit = std::min(offset, group.Offset + GroupBytes);
    std::uint64_t line = group.Line;
    for (std::uint64_t at = FindNewline(group.Offset, limit); at < limit;
         at = FindNewline(at + 1, limit))
        ++line;
    return line;
}

void TScreenText::DropToFit() noexcept {
    // Keeps three quarters of the limit so that several appends fit before the next drop: with
    // Limit 1024, keep is 768 and target is End - 768.
    const std::uint64_t keep = Limit - Limit / 4;
    const std::uint64_t target = End - std::min<std::uint64_t>(keep, End - Begin);
    // The first line start at or after `target`; else the line that holds it, cut there.
    const std::size_t index = CheckpointForOffset(target);
    const Checkpoint group = Checkpoints[index];
    const std::uint64_t limit = std::min(End, group.Offset + GroupBytes);
    std::uint64_t line = group.Line;
    std::uint64_t start = group.Offset;
    // Reaching the group's end (limit) means target lies in the group's last line.
    while (start < target) {
        const std::uint64_t newline = FindNewline(start, limit);
        if (newline == limit)
            break;
        start = newline + 1;
        ++line;
    }
    if (start < target) {
        // The next checkpoint is then the first line start after target; without one, the line
        // holding target is cut there, moved past continuation bytes to a character start.
        if (index + 1 < Checkpoints.size()) {
            line = Checkpoints[index + 1].Line;
            start = Checkpoints[index + 1].Offset;
        } else {
            start = target;
            while (start < End && IsContinuation(StoredAt(start)))
                ++start;
        }
    }
    Dropped.Lines += line - Checkpoints.front().Line;
    Dropped.Bytes += start - Begin;
    // Checkpoints at or before the new start are dropped, and the front becomes the new first line
    // so that lookups start there.
    while (Checkpoints.size() > 1 && Checkpoints[1].Offset <= start)
        Checkpoints.pop_front();
    Checkpoints.front() = Checkpoint{line, start};
    Begin = start;
    while (!Blocks.empty() && BlocksBase + BlockBytes <= Begin) {
        Blocks.pop_front();
        BlocksBase += BlockBytes;
    }
    WriteMarker();
}

void TScreenText::WriteMarker() noexcept {
    const int written = std::snprintf(
        Marker.data(), Marker.size(),
        "[earlier output dropped: %llu lines, %.1f MB; the screen keeps at most %.0f MB]\n",
        static_cast<unsigned long long>(Dropped.Lines), static_cast<double>(Dropped.Bytes) / 1e6,
        static_cast<double>(Limit) / 1e6);
    // snprintf returns the length it wanted, which may pass the 120 bytes; the size is clamped to
    // the array and the last byte set to "\n", so a shown marker ends its line even when cut.
    MarkerSize = written > 0 ? std::min(static_cast<std::size_t>(written), Marker.size() - 1) : 0;
    if (MarkerSize > 0)
        Marker[MarkerSize - 1] = '\n';
}
