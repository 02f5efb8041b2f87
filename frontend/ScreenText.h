// The screen's transcript: UTF-8 text that only grows at its end, with line breaks "\n".
//
// Memory: the text lies in fixed blocks, so growing never copies what is there and never
// needs room for the text twice; line starts are found through a sparse index (one entry per
// group of lines, a group spanning at most GroupLines lines and GroupBytes bytes), which costs
// a small fraction of the text however short its lines are.
//
// Size limit: once the text would pass its limit, its oldest lines are dropped (whole blocks
// are freed) down to three quarters of the limit, and a marker line stands first, saying how
// much was dropped. A single line longer than that is cut at a character boundary.
//
// Offsets and line numbers are those of the text as shown, marker line included. No Qt here:
// plain data, one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

class TScreenText {
public:
    static constexpr std::size_t BlockBytes = std::size_t{1} << 20;
    static constexpr std::size_t GroupLines = 128;
    static constexpr std::size_t GroupBytes = 4096;
    // Well below the memory of any machine the window runs on, and far above any report.
    static constexpr std::size_t DefaultSizeLimit = std::size_t{1} << 30;

    explicit TScreenText(std::size_t sizeLimit = DefaultSizeLimit);

    // Appends UTF-8 text, then drops the oldest lines if the limit is passed. When it throws
    // (std::bad_alloc), the text, its lines and the marker are exactly as before the call.
    void Append(std::string_view utf8);
    void Clear() noexcept;

    // Takes effect at the next append. At least BlockBytes.
    void SetSizeLimit(std::size_t bytes) noexcept;
    std::size_t SizeLimit() const noexcept { return Limit; }

    std::size_t Size() const noexcept { return MarkerSize + (End - Begin); }
    std::size_t LineCount() const noexcept;
    std::size_t LineStart(std::size_t line) const noexcept;
    // The offset of the line's "\n", or Size() for the last line.
    std::size_t LineEnd(std::size_t line) const noexcept;
    // The line that holds `offset` (Size() is in the last line).
    std::size_t LineOf(std::size_t offset) const noexcept;
    char At(std::size_t offset) const noexcept;
    // Calls `piece` with consecutive pieces of [from, to); pieces may split a character.
    template <class Piece> void ForEachPiece(std::size_t from, std::size_t to, Piece&& piece) const;
    std::string Copy(std::size_t from, std::size_t to) const;

    // What the limit has dropped since the last Clear().
    std::uint64_t DroppedLines() const noexcept { return Dropped.Lines; }
    std::uint64_t DroppedBytes() const noexcept { return Dropped.Bytes; }
    // Lines dropped for good since the last Clear(), marker aside: tells a view how far
    // the remaining lines moved up.
    std::uint64_t FirstStoredLine() const noexcept { return Checkpoints.front().Line; }
    bool HasMarker() const noexcept { return MarkerSize != 0; }
    // The marker line's bytes, its "\n" included; 0 when nothing was dropped.
    std::size_t MarkerBytes() const noexcept { return MarkerSize; }

private:
    // A line start: its number and offset since the last Clear(), dropped text included.
    struct Checkpoint {
        std::uint64_t Line;
        std::uint64_t Offset;
    };
    struct DropCount {
        std::uint64_t Lines = 0;
        std::uint64_t Bytes = 0;
    };

    char StoredAt(std::uint64_t offset) const noexcept;
    // The first "\n" in [from, to) of the stored text, or `to`.
    std::uint64_t FindNewline(std::uint64_t from, std::uint64_t to) const noexcept;
    std::size_t CheckpointForLine(std::uint64_t line) const noexcept;
    std::size_t CheckpointForOffset(std::uint64_t offset) const noexcept;
    std::uint64_t StoredLineStart(std::uint64_t line) const noexcept;
    std::uint64_t LinesBefore(std::uint64_t offset) const noexcept; // line number at offset
    std::uint64_t LineCountAfter(std::size_t checkpoint) const noexcept;
    void DropToFit() noexcept;
    void WriteMarker() noexcept;

    std::size_t Limit;
    std::deque<std::unique_ptr<char[]>> Blocks;
    std::uint64_t BlocksBase = 0; // offset of the first block's first byte
    std::uint64_t Begin = 0;      // the first byte still kept
    std::uint64_t End = 0;
    std::uint64_t Lines = 1; // line starts since the last Clear(), dropped ones included
    // Front(): the first kept line at Begin. Each group's line starts lie below the next
    // checkpoint and within GroupBytes of its own.
    std::deque<Checkpoint> Checkpoints{Checkpoint{0, 0}};
    DropCount Dropped;
    std::array<char, 120> Marker{};
    std::size_t MarkerSize = 0;
};

template <class Piece>
void TScreenText::ForEachPiece(std::size_t from, std::size_t to, Piece&& piece) const {
    if (from < MarkerSize && from < to) {
        const std::size_t upto = to < MarkerSize ? to : MarkerSize;
        piece(std::string_view(Marker.data() + from, upto - from));
        from = upto;
    }
    if (from >= to)
        return;
    std::uint64_t at = Begin + (from - MarkerSize);
    const std::uint64_t stop = Begin + (to - MarkerSize);
    while (at < stop) {
        const std::uint64_t inBlocks = at - BlocksBase;
        const std::size_t within = static_cast<std::size_t>(inBlocks % BlockBytes);
        const std::uint64_t room = BlockBytes - within;
        const std::size_t size = static_cast<std::size_t>(stop - at < room ? stop - at : room);
        piece(std::string_view(
            Blocks[static_cast<std::size_t>(inBlocks / BlockBytes)].get() + within, size));
        at += size;
    }
}
