#pragma once
// The speed offsets of a tape echo's cells, held as spans of neighbouring cells that carry
// the same offset. The write head gives every cell it records the offset 0, and a re-timing
// multiplies the step of every cell from a start up to the write head; cells recorded
// between two re-timings share their offset for as long as they are on the tape, so a
// re-timing costs one step per span in flight rather than one per cell.
#include "liborvex/math/floatbits.h"
#include "liborvex/variant.h"

ORVEX_BEGIN

constexpr int tapeCellCount = 441000; // 10 s

struct TapeSpan {
    int start; // first cell
    int length;
    float speedOffset;
};

class TapeSpeeds {
public:
    // Every cell at 0; the write head at `writeHead`.
    explicit TapeSpeeds(int writeHead);
    // Moves the write head to `writeHead`; the offsets stay with their cells.
    void moveWriteHead(int writeHead);
    // The cell at the write head is recorded with offset 0 and the head moves on by one.
    void record()
    {
        TapeSpan& oldest = span(0);
        oldest.start = oldest.start + 1 == tapeCellCount ? 0 : oldest.start + 1;
        oldest.length--;
        if (oldest.length == 0)
            dropOldest();
        // The newest span grows while it still carries the offset of a fresh recording (+0).
        TapeSpan& newest = span(count - 1);
        if (newest.speedOffset == 0.0f && !__builtin_signbit(newest.speedOffset))
            newest.length++;
        else
            span(count++) = TapeSpan{writeHead, 1, 0.0f};
        writeHead = writeHead + 1 == tapeCellCount ? 0 : writeHead + 1;
    }
    // Whether every cell carries +0, the offset of a fresh recording: one span covers the tape.
    bool allFresh() const { return count == 1 && bitsOf(spans[first].speedOffset) == 0; }
    // `n` records (at most a tape length) while allFresh() holds: the one span keeps covering
    // the tape and only its start moves on with the write head.
    void recordFresh(int n)
    {
        writeHead = advanced(writeHead, n);
        spans[first].start = writeHead;
    }
    // For every cell from `from` up to the cell before the write head (none when `from` is
    // the write head): step = offset + 1, step x ratio, offset = step - 1, each in float.
    void retime(int from, float ratio);
    // The offset of `cell`.
    float at(int cell)
    {
        if (!(recent < count && holds(recent, cell)))
            recent = find(cell);
        return span(recent).speedOffset;
    }

    int spanCount() const { return count; }

private:
    TapeSpan& span(int k) { return spans[slot(k)]; }
    int slot(int k) const
    {
        int s = first + k;
        if (s >= tapeCellCount)
            s -= tapeCellCount;
        if (s >= tapeCellCount) // only while the write head moves: k may then reach twice the tape
            s -= tapeCellCount;
        return s;
    }
    static int advanced(int cell, int n)
    {
        const int c = cell + n;
        return c >= tapeCellCount ? c - tapeCellCount : c;
    }
    static int distance(int from, int to)
    {
        int d = to - from;
        return d < 0 ? d + tapeCellCount : d;
    }
    bool holds(int k, int cell) { return distance(span(k).start, cell) < span(k).length; }
    void dropOldest();
    // The span that holds `cell`.
    int find(int cell);
    // The span that starts at `cell`, made by splitting the span that holds it.
    int split(int cell);

    // Spans in tape order from the one that starts at the write head; they cover the tape.
    TapeSpan spans[tapeCellCount];
    int first; // the slot of span 0
    int count;
    int writeHead;
    int recent; // the span of the last look-up: the read head moves on by about a cell a sample
};

ORVEX_END
