/*
 * Recognises a music statement by its first word and passes it to the pattern compiler, or reads
 * it here when it is an events block. Timed events enter the shared timeline as their lines are
 * read, while sequences are merely stored until events() plays them into it. So events() belongs
 * after the last statement, and runs once: a second call would add the sequences' events again.
 */
#include "compiler/music.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "format/didyoumean.h"
#include "format/floattext.h"

namespace OrvexTool {

bool MusicCompiler::statement(const std::vector<Line>& lines, size_t& i)
{
    // The line must have at least one token.
    const std::string& word = lines[i].tokens[0].text;
    if (word == "tempo") {
        patterns.tempoStatement(lines[i]);
    } else if (word == "rowsPerBeat") {
        patterns.rowsPerBeatStatement(lines[i]);
    } else if (word == "beatsPerBar") {
        patterns.beatsPerBarStatement(lines[i]);
    } else if (word == "sequence") {
        patterns.sequence(lines[i]);
    } else if (word == "pattern" || word == "events") {
        size_t end = source.blockEnd(lines, i);
        if (word == "pattern")
            patterns.pattern(lines, i, end);
        else
            timedEvents(lines, i, end);
        i = end;
    } else {
        return false;
    }
    return true;
}

std::vector<EventRecord> MusicCompiler::events()
{
    // Playing comes before sorting, since it is what puts the sequences' events into the timeline.
    // Patterns are looked up at this point, so a sequence may stand above the pattern it names.
    patterns.play();
    return timeline.events();
}

void MusicCompiler::nodeControllers(const std::string& label, const NodeKind& kind, int firstController)
{
    // Names are looked up while a line is read, so a node has to be registered before the first
    // music line that uses its LABEL.PARAMETER.
    controllers.addNode(label, kind, firstController);
}

void MusicCompiler::eventBody(SourceText::Cursor& in, EventRecord& event)
{
    const Line& line = in.line;
    // Any channel byte: the engine passes over events for channels above 15.
    const Token& channel = in.next("a channel 0..255");
    event.channel = static_cast<uint8_t>(source.channel(line, channel, 255, "channel"));
    const Token& command = in.next("on, off, cc or cmd");
    const Token* controller = nullptr;
    if (command.text == "on") {
        event.command = 0;
        event.key = static_cast<uint8_t>(source.key(line, in.next("a key")));
        event.value = static_cast<uint8_t>(source.integer(line, in.next("a velocity 0..255"), 0, 255, "velocity"));
    } else if (command.text == "off") {
        event.command = 1;
        event.key = static_cast<uint8_t>(source.key(line, in.next("a key")));
        // The value may be left out after off; the event then keeps the value it was created with.
        if (!in.atEnd())
            event.value = static_cast<uint8_t>(source.integer(line, in.next(""), 0, 255, "value"));
    } else if (command.text == "cc") {
        event.command = 2;
        controller = &in.next("a controller");
        int named = controllers.number(line, *controller, controller->text);
        // A word that is neither a known name nor starts with a digit fails here, where similar
        // names can be suggested, and not in the integer reader below.
        if (named < 0 && !std::isdigit(static_cast<unsigned char>(controller->text[0])))
            source.fail(line, *controller,
                        "unknown controller \"" + controller->text +
                            "\" (a number, a patch controller such as filter1Cutoff, or LABEL.PARAMETER)" +
                            didYouMean(controller->text, controllers.names()));
        event.key =
            static_cast<uint8_t>(named >= 0 ? named : source.integer(line, *controller, 0, 255, "controller"));
        event.value = static_cast<uint8_t>(source.integer(line, in.next("a value 0..255"), 0, 255, "value"));
    } else if (command.text == "cmd") {
        // The three bytes are stored as given. Command 2 written this way is a controller event
        // too, so controller is set here as well for the warning at the end.
        event.command = static_cast<uint8_t>(source.integer(line, in.next("a command byte"), 0, 255, "command"));
        controller = &in.next("a key byte");
        event.key = static_cast<uint8_t>(source.integer(line, *controller, 0, 255, "key"));
        event.value = static_cast<uint8_t>(source.integer(line, in.next("a value byte"), 0, 255, "value"));
    } else {
        source.fail(line, command, "expected on, off, cc or cmd, found \"" + command.text + "\"");
    }
    in.finish();
    // One warning at most: an event on channel 20 for controller 200 is reported for its channel
    // alone.
    if (event.channel >= instrumentChannels)
        source.warn(line, channel,
                    "channel " + std::to_string(event.channel) +
                        " is not an instrument channel; the engine ignores the event");
    else if (event.command == 2 && event.key >= controllerCount)
        source.warn(line, *controller,
                    "controller " + std::to_string(event.key) + " is above 159; the engine ignores the event");
}

void MusicCompiler::timedEvents(const std::vector<Line>& lines, size_t start, size_t end)
{
    SourceText::Cursor top{source, lines[start], 1};
    top.finish();
    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        SourceText::Cursor in{source, line, 0};
        const Token& time = in.next("");
        EventRecord event;
        int64_t at;
        // A lone "s" has no number before it and goes to the integer reader, which reports it.
        if (time.text.size() > 1 && time.text.back() == 's') {
            uint32_t bits;
            std::string seconds = time.text.substr(0, time.text.size() - 1);
            if (!parseFloatText(seconds, bits) || !std::isfinite(bitsFloat(bits)))
                source.fail(line, time,
                            "expected a time (samples, or seconds as in 1.5s), found \"" + time.text + "\"");
            // Seconds are read in double precision so that long times stay on the sample.
            at = std::llround(std::strtod(seconds.c_str(), nullptr) * 44100.0);
        } else {
            at = source.integer(line, time, -(int64_t(1) << 62), int64_t(1) << 62, "time in samples");
        }
        eventBody(in, event);
        timeline.claim(1, line.number, time.column);
        // Channels above 15 are left out of the used channels, as their events never sound. Token
        // 0 is the time, so token 1 is the channel.
        if (event.channel < instrumentChannels)
            timeline.noteChannel(event.channel, line.number, in.line.tokens[1].column);
        // Rank 1 places the event after the rank 0 note offs that patterns put on the same sample.
        timeline.add(at, 1, event, {line.number, time.column});
    }
}

} // namespace OrvexTool
