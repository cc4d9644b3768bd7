// Checks for the end-to-end tests: the WAV files the programs write and the audio captured
// from the sound server.
//
//   audiocheck wav FILE                 a valid 16-bit stereo 44.1 kHz PCM WAV whose sizes add
//                                       up; prints its frame count
//   audiocheck prefix A.wav B.wav N     the first N frames of A and B are equal
//   audiocheck contiguous FILE.wav RAW  the captured raw s16le stereo stream is silence, then a
//                                       contiguous run of the WAV's frames from its first
//                                       frame on, then silence (or the WAV's end)
//   audiocheck gapped FILE.wav RAW      as contiguous, except that the run may stop for a
//                                       while where the server played silence because the
//                                       stream reached it late; prints the gaps
//   audiocheck sound RAW                the capture holds audio other than silence
//   audiocheck resumed FILE.wav RAW     the half second of the capture that ends half a
//                                       second before its sound does is a run of WAV frames
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Frame = std::uint32_t; // left and right 16-bit values, compared as one

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "audiocheck: cannot read %s\n", path);
        std::exit(2);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

unsigned u32At(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}
unsigned u16At(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }

bool fail(const std::string& why)
{
    std::fprintf(stderr, "audiocheck: %s\n", why.c_str());
    return false;
}

// The frames of a 44-byte-header PCM WAV, or an empty result after a message.
bool readWav(const char* path, std::vector<Frame>& frames)
{
    std::vector<unsigned char> b = readFile(path);
    std::string name = path;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8) ||
        std::memcmp(b.data() + 36, "data", 4))
        return fail(name + ": not a RIFF/WAVE file with fmt and data chunks at 12 and 36");
    unsigned dataBytes = u32At(b, 40);
    if (u32At(b, 4) != dataBytes + 36 || b.size() != 44 + static_cast<size_t>(dataBytes))
        return fail(name + ": sizes do not add up (RIFF " + std::to_string(u32At(b, 4)) + ", data " +
                    std::to_string(dataBytes) + ", file " + std::to_string(b.size()) + ")");
    if (u32At(b, 16) != 16 || u16At(b, 20) != 1 || u16At(b, 22) != 2 || u32At(b, 24) != 44100 ||
        u32At(b, 28) != 176400 || u16At(b, 32) != 4 || u16At(b, 34) != 16)
        return fail(name + ": not 16-bit stereo PCM at 44100 Hz");
    if (dataBytes % 4)
        return fail(name + ": data is not whole frames");
    frames.resize(dataBytes / 4);
    std::memcpy(frames.data(), b.data() + 44, dataBytes);
    return true;
}

std::vector<Frame> readRaw(const char* path)
{
    std::vector<unsigned char> b = readFile(path);
    std::vector<Frame> frames(b.size() / 4);
    std::memcpy(frames.data(), b.data(), frames.size() * 4);
    return frames;
}

size_t firstSound(const std::vector<Frame>& frames, size_t from = 0)
{
    while (from < frames.size() && frames[from] == 0)
        from++;
    return from;
}

bool contiguous(const char* wavPath, const char* rawPath)
{
    std::vector<Frame> wav;
    if (!readWav(wavPath, wav))
        return false;
    std::vector<Frame> capture = readRaw(rawPath);
    size_t wavStart = firstSound(wav);
    size_t captureStart = firstSound(capture);
    if (wavStart == wav.size() || captureStart == capture.size())
        return fail("no sound in the WAV or in the capture");
    if (captureStart < wavStart)
        return fail("the capture began after the playback");
    // Capture frame `offset` + i is WAV frame i; before it the capture must be silent.
    const size_t offset = captureStart - wavStart;
    size_t run = 0;
    while (run < wav.size() && offset + run < capture.size() && capture[offset + run] == wav[run])
        run++;
    const size_t end = offset + run;
    if (run < wav.size() && end < capture.size()) {
        size_t resumed = firstSound(capture, end);
        if (resumed < capture.size())
            return fail("the run breaks at WAV frame " + std::to_string(run) + " of " + std::to_string(wav.size()) +
                        ": the capture goes on with other audio at capture frame " + std::to_string(resumed));
    }
    std::printf("silence %zu frames, then WAV frames 0..%zu of %zu in order, then %zu frames to the end of the capture\n",
                offset, run, wav.size(), capture.size() - end);
    return true;
}

bool gapped(const char* wavPath, const char* rawPath)
{
    std::vector<Frame> wav;
    if (!readWav(wavPath, wav))
        return false;
    std::vector<Frame> capture = readRaw(rawPath);
    size_t w = firstSound(wav);
    size_t c = firstSound(capture);
    if (w == wav.size() || c == capture.size())
        return fail("no sound in the WAV or in the capture");
    if (c < w)
        return fail("the capture began after the playback");
    const size_t offset = c - w;
    size_t gaps = 0, gapFrames = 0, longest = 0;
    while (w < wav.size() && c < capture.size()) {
        if (capture[c] == wav[w]) {
            w++;
            c++;
            continue;
        }
        if (capture[c] != 0)
            return fail("the run breaks at WAV frame " + std::to_string(w) + " of " + std::to_string(wav.size()) +
                        ": capture frame " + std::to_string(c) + " is other audio");
        size_t silent = firstSound(capture, c) - c;
        c += silent;
        if (c == capture.size())
            break; // the capture ended in silence: no gap, the end
        gaps++;
        gapFrames += silent;
        if (silent > longest)
            longest = silent;
    }
    std::printf("silence %zu frames, then WAV frames 0..%zu of %zu in order with %zu gap(s) of silence (%zu frames, "
                "the longest %zu), then %zu frames to the end of the capture\n",
                offset, w, wav.size(), gaps, gapFrames, longest, capture.size() - c);
    return true;
}

bool resumed(const char* wavPath, const char* rawPath)
{
    std::vector<Frame> wav;
    if (!readWav(wavPath, wav))
        return false;
    std::vector<Frame> capture = readRaw(rawPath);
    size_t end = capture.size();
    while (end > 0 && capture[end - 1] == 0)
        end--;
    const size_t half = 22050;
    if (end < 2 * half)
        return fail("less than a second of sound in the capture");
    const Frame* window = capture.data() + end - 2 * half;
    for (size_t at = 0; at + half <= wav.size(); at++) {
        if (wav[at] == window[0] && std::memcmp(wav.data() + at, window, half * sizeof(Frame)) == 0) {
            std::printf("capture frames %zu..%zu are WAV frames %zu..%zu\n", end - 2 * half, end - half, at, at + half);
            return true;
        }
    }
    return fail("the end of the capture is nowhere in the WAV");
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "wav" && argc == 3) {
        std::vector<Frame> frames;
        if (!readWav(argv[2], frames))
            return 1;
        std::printf("%zu\n", frames.size());
        return 0;
    }
    if (command == "prefix" && argc == 5) {
        std::vector<Frame> a, b;
        if (!readWav(argv[2], a) || !readWav(argv[3], b))
            return 1;
        size_t n = std::stoul(argv[4]);
        if (a.size() < n || b.size() < n)
            return fail("fewer than " + std::to_string(n) + " frames") ? 0 : 1;
        for (size_t i = 0; i < n; i++)
            if (a[i] != b[i])
                return fail("frame " + std::to_string(i) + " differs") ? 0 : 1;
        return 0;
    }
    if (command == "contiguous" && argc == 4)
        return contiguous(argv[2], argv[3]) ? 0 : 1;
    if (command == "gapped" && argc == 4)
        return gapped(argv[2], argv[3]) ? 0 : 1;
    if (command == "resumed" && argc == 4)
        return resumed(argv[2], argv[3]) ? 0 : 1;
    if (command == "sound" && argc == 3) {
        std::vector<Frame> capture = readRaw(argv[2]);
        return firstSound(capture) < capture.size() ? 0 : (fail("the capture is silent"), 1);
    }
    std::fprintf(stderr, "usage: audiocheck wav FILE | prefix A B N | contiguous WAV RAW | gapped WAV RAW | resumed WAV RAW | sound RAW\n");
    return 2;
}
