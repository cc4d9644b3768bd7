/*
 * Converts between the bytes of a Standard MIDI File and a MidiFile. Reading parses the header for
 * the track count and the offset of the first chunk, then walks the chunks and gives each MTrk
 * body to the track parser with that chunk's end as its limit. Bounds are checked before bytes are
 * read, and a failure throws MidiFileError, so a caller gets a complete result or none. Writing
 * appends the header and the tracks to one growing buffer and fills in a track's length once its
 * events are out.
 */
#include "midifile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace OrvexTool {

namespace {

constexpr uint32_t longestDelta = 0x0FFFFFFF; // four bytes of seven bits
constexpr uint8_t metaStatus = 0xFF;
constexpr uint8_t metaText = 0x01, metaTrackName = 0x03, metaEndOfTrack = 0x2F, metaTempo = 0x51,
                  metaTimeSignature = 0x58;

std::string hexByte(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Reads one file; every failure names the byte at which the reader met it.
class MidiReader {
public:
    MidiReader(const unsigned char* data, size_t length) : data(data), length(length) { }
    MidiFile read();

private:
    [[noreturn]] void fail(size_t at, const std::string& what) const
    {
        throw MidiFileError("byte " + std::to_string(at) + ": " + what);
    }
    // `count` bytes from `at` lie before `end` (the end of the file or of the track chunk).
    void need(size_t at, size_t count, size_t end, const std::string& what) const
    {
        // Comparing the bytes left, rather than at + count, keeps a huge count from wrapping. It
        // relies on at <= end, which callers keep by advancing only over bytes already checked.
        if (end - at < count)
            fail(end, "expected " + what + ", found the end of the " + (end == length ? "file" : "track chunk"));
    }
    // Checks no bounds itself: the caller has made sure of the bytes. The bytes 01 E0 give 0x01E0
    // = 480.
    uint32_t bigEndian(size_t at, int bytes) const
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | data[at + i];
        return value;
    }
    uint32_t variableLength(size_t& at, size_t end, const char* what) const;
    void header(MidiFile& file, size_t& at, uint32_t& trackCount);
    void track(size_t at, size_t end, MidiFile& file);

    const unsigned char* data;
    size_t length;
};

// Each byte adds seven bits, the highest group first, and a set top bit says that another byte
// follows: 81 48 gives 1 × 128 + 72 = 200. `at` is left on the first byte after the number.
uint32_t MidiReader::variableLength(size_t& at, size_t end, const char* what) const
{
    size_t start = at;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        need(at, 1, end, what);
        uint8_t byte = data[at++];
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    // Four bytes all had the top bit set. The error names the number's first byte, since `at` has
    // already moved past them.
    fail(start, std::string("expected ") + what + " of at most 4 bytes (a variable-length number)");
}

void MidiReader::header(MidiFile& file, size_t& at, uint32_t& trackCount)
{
    if (length < 4 || std::memcmp(data, "MThd", 4) != 0)
        fail(0, "expected \"MThd\", the start of a MIDI file");
    // Once this passes, length is at least 8, so length - 8 below cannot wrap.
    need(4, 4, length, "the header chunk's length");
    uint32_t size = bigEndian(4, 4);
    if (size < 6)
        fail(4, "expected a header chunk length of at least 6, found " + std::to_string(size));
    if (size > length - 8)
        fail(4, "the header chunk's length " + std::to_string(size) + " runs past the end of the file (" +
                    std::to_string(length - 8) + " bytes follow)");
    // The fixed offsets 8 to 13 need no further check: the chunk has at least 6 bytes and ends
    // within the file.
    file.format = static_cast<int>(bigEndian(8, 2));
    if (file.format == 2)
        fail(8, "format 2 (independent sequences) is not read: expected format 0 or 1");
    if (file.format > 1)
        fail(8, "expected format 0 or 1, found " + std::to_string(file.format));
    trackCount = bigEndian(10, 2);
    if (trackCount == 0)
        fail(10, "expected at least one track, found 0");
    file.division = static_cast<uint16_t>(bigEndian(12, 2));
    if (file.division & 0x8000) {
        // The high byte is a negative number in two's complement: 0xE7 is -25, which gives a rate
        // of 25.
        int rate = -static_cast<int8_t>(file.division >> 8);
        if (rate != 24 && rate != 25 && rate != 29 && rate != 30)
            fail(12, "expected an SMPTE frame rate of 24, 25, 29 or 30, found " + std::to_string(rate));
        if ((file.division & 0xFF) == 0)
            fail(13, "expected ticks per SMPTE frame above 0, found 0");
    } else if (file.division == 0) {
        fail(12, "expected a division above 0 ticks per quarter note, found 0");
    }
    // Goes by the declared length, so a header longer than 6 bytes has its extra bytes passed
    // over.
    at = 8 + size;
}

// Adds one track to the file, which is also what moves the loop in read() on. Delta times are
// summed into absolute ticks, and only channel messages and tempo changes are kept.
void MidiReader::track(size_t at, size_t end, MidiFile& file)
{
    MidiTrack& track = file.tracks.emplace_back();
    // Each delta has up to 28 bits, so their sum can outgrow 32 bits.
    uint64_t tick = 0;
    uint8_t running = 0; // the status a data byte in place of a status byte continues
    while (at < end) {
        tick += variableLength(at, end, "a delta time");
        need(at, 1, end, "an event");
        uint8_t status = data[at];
        // A data byte here repeats the last channel status. `at` stays on it, so that it is read
        // below as the first data byte: after 90 3C 40, the bytes 00 3E 40 are a delta of 0 and
        // another note on, for key 0x3E.
        if (status < 0x80) {
            if (!running)
                fail(at, "expected a status byte, found the data byte " + hexByte(status) + " without a running status");
            status = running;
        } else {
            ++at;
        }
        if (status < 0xF0) {
            running = status;
            MidiEvent event;
            event.tick = tick;
            event.status = status;
            int count = midiDataBytes(status);
            need(at, count, end, count == 1 ? "a data byte" : "two data bytes");
            for (int i = 0; i < count; ++i)
                if (data[at + i] >= 0x80)
                    fail(at + i, "expected a data byte (below 0x80), found " + hexByte(data[at + i]));
            event.data1 = data[at];
            event.data2 = count == 2 ? data[at + 1] : 0;
            at += count;
            track.events.push_back(event);
            continue;
        }
        // System exclusive and meta events cancel the running status.
        running = 0;
        if (status == 0xF0 || status == 0xF7) {
            // Both forms carry a length in a file, so the data can be stepped over without looking
            // at it.
            uint32_t size = variableLength(at, end, "a system exclusive length");
            need(at, size, end, std::to_string(size) + " bytes of system exclusive data");
            at += size;
            ++file.systemExclusive;
        } else if (status == metaStatus) {
            need(at, 1, end, "a meta event type");
            uint8_t type = data[at++];
            // Kept for the error below, because reading the length moves `at` past it.
            size_t sizeAt = at;
            uint32_t size = variableLength(at, end, "a meta event length");
            need(at, size, end, std::to_string(size) + " bytes of meta event data");
            if (type == metaEndOfTrack)
                return; // what follows in the chunk is not part of the track
            if (type == metaTempo) {
                // The three bytes 07 A1 20 make 500000 microseconds per quarter note. A tempo of 0
                // is refused because ticks would then take no time.
                if (size != 3)
                    fail(sizeAt, "expected a tempo of 3 bytes, found " + std::to_string(size));
                MidiEvent event;
                event.tick = tick;
                event.status = midiTempoStatus;
                event.tempo = bigEndian(at, 3);
                if (event.tempo == 0)
                    fail(at, "expected a tempo above 0 microseconds per quarter note, found 0");
                track.events.push_back(event);
            }
            // Skips the data of every meta event that gets here, the tempo's included, since
            // reading it did not move `at`.
            at += size;
        } else {
            fail(at - 1, "expected a status byte of an event, found " + hexByte(status) +
                             " (a system message, which has no place in a file)");
        }
    }
}

MidiFile MidiReader::read()
{
    MidiFile file;
    size_t at = 0;
    uint32_t trackCount = 0;
    header(file, at, trackCount);
    // Chunks of other types may stand between the tracks; they are passed over.
    while (file.tracks.size() < trackCount) {
        std::string which = "track " + std::to_string(file.tracks.size() + 1) + " of " + std::to_string(trackCount);
        // Names the track still awaited when the file ends early, and makes sure that length - at
        // - 8 below cannot wrap.
        need(at, 8, length, which + " (an \"MTrk\" chunk)");
        uint32_t size = bigEndian(at + 4, 4);
        if (size > length - at - 8)
            fail(at + 4, "the chunk length " + std::to_string(size) + " runs past the end of the file (" +
                             std::to_string(length - at - 8) + " bytes follow)");
        if (std::memcmp(data + at, "MTrk", 4) == 0)
            track(at + 8, at + 8 + size, file);
        // Moves by the declared length wherever the track parser stopped, so bytes after an
        // end-of-track event do not disturb the next chunk.
        at += 8 + size;
    }
    return file;
}

// Builds the file in `out`. Its methods only append, apart from the track length, which is patched
// in afterwards.
class MidiWriter {
public:
    void bigEndian(uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    // Collects groups of seven bits from the lowest up, then sends them in reverse with the top
    // bit set on all but the last: 200 is stored as 48, 01 and sent as 81 48. A value of 0 still
    // gives one byte. The value must not exceed longestDelta, as `bytes` holds four groups.
    void variableLength(uint32_t value)
    {
        unsigned char bytes[4];
        int count = 0;
        do {
            bytes[count++] = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
        } while (value);
        while (count > 1)
            out.push_back(bytes[--count] | 0x80);
        out.push_back(bytes[0]);
    }
    // Writes no delta time: the caller puts one in front, and afterwards has to forget the running
    // status.
    void meta(uint8_t type, const std::vector<uint8_t>& bytes)
    {
        out.push_back(metaStatus);
        out.push_back(type);
        variableLength(static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    void track(const MidiTrack& track, int beatsPerBar);

    std::vector<unsigned char> out;
};

void MidiWriter::track(const MidiTrack& track, int beatsPerBar)
{
    // The four zeros hold the place of the chunk length; `start` is the first byte that the length
    // counts.
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    size_t start = out.size();
    if (!track.name.empty()) {
        variableLength(0);
        meta(metaTrackName, track.name);
    }
    if (beatsPerBar > 0) {
        variableLength(0);
        // beats of a quarter note, 24 clocks a beat, 8 thirty-seconds a quarter
        meta(metaTimeSignature, {static_cast<uint8_t>(beatsPerBar), 2, 24, 8});
    }
    // Ticks must not decrease from event to event, or the unsigned differences below would wrap to
    // enormous gaps.
    uint64_t tick = 0;
    uint8_t running = 0;
    for (const MidiEvent& event : track.events) {
        // A gap longer than one delta can say is carried by empty text events.
        while (event.tick - tick > longestDelta) {
            // A gap of 0x10000000 ticks becomes an empty text event after 0x0FFFFFFF ticks and
            // then a delta of 1.
            variableLength(longestDelta);
            meta(metaText, {});
            tick += longestDelta;
            running = 0;
        }
        variableLength(static_cast<uint32_t>(event.tick - tick));
        tick = event.tick;
        if (event.status == midiTempoStatus) {
            meta(metaTempo, {static_cast<uint8_t>(event.tempo >> 16), static_cast<uint8_t>(event.tempo >> 8),
                             static_cast<uint8_t>(event.tempo)});
            running = 0;
            continue;
        }
        // The status byte is left out when it repeats. The starting value 0 matches no channel
        // status, so the first message, and the first after a meta event, carries its own.
        if (event.status != running)
            out.push_back(event.status);
        running = event.status;
        out.push_back(event.data1);
        if (midiDataBytes(event.status) == 2)
            out.push_back(event.data2);
    }
    variableLength(0);
    meta(metaEndOfTrack, {});
    // The length covers the end-of-track event but not the 8 bytes of the chunk header. A size of
    // 300 is stored as 00 00 01 2C.
    uint32_t size = static_cast<uint32_t>(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start - 4 + i] = static_cast<unsigned char>(size >> (8 * (3 - i)));
}

} // namespace

MidiFile readMidiFile(const unsigned char* data, size_t length) { return MidiReader(data, length).read(); }

std::vector<unsigned char> writeMidiFile(const MidiFile& file)
{
    MidiWriter writer;
    writer.out.insert(writer.out.end(), {'M', 'T', 'h', 'd'});
    writer.bigEndian(6, 4);
    writer.bigEndian(static_cast<uint32_t>(file.format), 2);
    writer.bigEndian(static_cast<uint32_t>(file.tracks.size()), 2);
    writer.bigEndian(file.division, 2);
    // Only the first track gets the time signature; 0 tells the others to write none.
    for (size_t t = 0; t < file.tracks.size(); ++t)
        writer.track(file.tracks[t], t == 0 ? file.beatsPerBar : 0);
    return writer.out;
}

} // namespace OrvexTool
