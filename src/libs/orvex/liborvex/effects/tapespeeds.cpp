#include "liborvex/effects/tapespeeds.h"

ORVEX_BEGIN

TapeSpeeds::TapeSpeeds(int writeHead) : first(0), count(1), writeHead(writeHead), recent(0)
{
    spans[0] = TapeSpan{writeHead, tapeCellCount, 0.0f};
}

void TapeSpeeds::moveWriteHead(int newWriteHead)
{
    // One span gives the whole tape one offset: it only starts at the new head.
    if (count == 1) {
        span(0).start = newWriteHead;
        writeHead = newWriteHead;
        recent = 0;
        return;
    }
    const int k = split(newWriteHead);
    // Spans 0..k-1 go behind the others, so that the span at the new head comes first.
    for (int m = 0; m < k; m++)
        span(count + m) = span(m);
    first = slot(k);
    writeHead = newWriteHead;
    recent = 0;
}

void TapeSpeeds::dropOldest()
{
    first = slot(1);
    count--;
    if (recent > 0)
        recent--;
}

void TapeSpeeds::retime(int from, float ratio)
{
    if (from == writeHead)
        return;
    // The cells from `from` to the write head are the spans from there to the last.
    for (int k = split(from); k < count; k++) {
        float step = span(k).speedOffset + 1.0f;
        step = step * ratio;
        span(k).speedOffset = step - 1.0f;
    }
}

int TapeSpeeds::find(int cell)
{
    if (recent + 1 < count && holds(recent + 1, cell))
        return recent + 1;
    // Spans start in ascending distance from the write head: the last one that starts at or
    // before the cell holds it.
    const int target = distance(writeHead, cell);
    int low = 0;
    int high = count - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (distance(writeHead, span(middle).start) <= target)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

int TapeSpeeds::split(int cell)
{
    const int k = find(cell);
    TapeSpan& holder = span(k);
    if (holder.start == cell)
        return k;
    const int before = distance(holder.start, cell);
    const TapeSpan rest{cell, holder.length - before, holder.speedOffset};
    holder.length = before;
    for (int m = count; m > k + 1; m--)
        span(m) = span(m - 1);
    span(k + 1) = rest;
    count++;
    recent = k + 1;
    return k + 1;
}

ORVEX_END
