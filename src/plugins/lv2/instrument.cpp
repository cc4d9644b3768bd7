#include "instrument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "lv2/atom/util.h"
#include "lv2/core/lv2_util.h"
#include "lv2/midi/midi.h"
#include "lv2/patch/patch.h"
#include "lv2/time/time.h"

#include "controllerports.h"
#include "midi/midimessage.h"

namespace OrvexPlugin {

namespace {

const char* const soundsUri = "urn:orvex:lv2#sounds";

enum Port : uint32_t { portControl, portNotify, portLeft, portRight, portSong, firstControllerPort };

enum MessageKind : uint32_t {
    loadRequest,    // read, compile and build (the path follows; none: the current track again)
    seekRequest,    // a fresh song engine rendered up to `frame`
    advanceRequest, // `sounds` rendered on up to `frame`
    collectRequest, // free `sounds`
    loadedResponse, // `sounds` of a load (the path follows)
    readyResponse,  // `sounds` of a seek or an advance, at its frame
};

constexpr uint32_t keepPath = 0xFFFFFFFFu;
constexpr uint8_t controllerCommand = 2; // the track's command byte of a controller change
// A song engine caught up to where the host will be a little later: 0.1 s beyond the host,
// and beyond that twice what the host moved on while the worker rendered.
constexpr int64_t seekLead = 4410;

struct Message {
    uint32_t kind;
    uint32_t generation;
    uint32_t seek;
    uint32_t songMode;
    Sounds* sounds;
    int64_t frame;
    uint32_t pathLength;
};

} // namespace

Instrument::Instrument(const LV2_Feature* const* features)
{
    LV2_Log_Log* log = nullptr;
    const char* missing = lv2_features_query(features, LV2_URID__map, &map, true, LV2_WORKER__schedule, &schedule,
                                             true, LV2_LOG__log, &log, false, nullptr);
    if (missing)
        throw std::runtime_error(std::string("the host lacks ") + missing);
    lv2_log_logger_init(&logger, map, log);
    lv2_atom_forge_init(&forge, map);
    auto uri = [this](const char* text) { return map->map(map->handle, text); };
    uris = {uri(LV2_ATOM__Path), uri(LV2_ATOM__Sequence), uri(LV2_ATOM__Object), uri(LV2_ATOM__URID),
            uri(LV2_ATOM__Long), uri(LV2_ATOM__Float), uri(LV2_ATOM__Double), uri(LV2_ATOM__Int),
            uri(LV2_MIDI__MidiEvent), uri(LV2_PATCH__Set), uri(LV2_PATCH__Get), uri(LV2_PATCH__property),
            uri(LV2_PATCH__value), uri(LV2_TIME__Position), uri(LV2_TIME__frame), uri(LV2_TIME__speed),
            uri(soundsUri)};

    controllerValues.assign(controllerPortCount, nullptr);
    sentValues.assign(controllerPortCount, -1);
    request.resize(sizeof(Message) + maxPathBytes);

    std::vector<std::string> warnings;
    source = readSoundSource("", warnings);
    playing = makeSounds(source, songMode).release();
}

Instrument::~Instrument()
{
    delete playing;
    delete caughtUp;
    for (Sounds* sounds : retired)
        delete sounds;
}

void Instrument::connect(uint32_t port, void* data)
{
    switch (port) {
    case portControl:
        control = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case portNotify:
        notify = static_cast<LV2_Atom_Sequence*>(data);
        break;
    case portLeft:
        outLeft = static_cast<float*>(data);
        break;
    case portRight:
        outRight = static_cast<float*>(data);
        break;
    case portSong:
        songPort = static_cast<const float*>(data);
        break;
    default:
        if (port - firstControllerPort < static_cast<uint32_t>(controllerPortCount))
            controllerValues[port - firstControllerPort] = static_cast<const float*>(data);
    }
}

// ---- The audio thread ------------------------------------------------------------------

void Instrument::run(uint32_t frames)
{
    const uint32_t notifyCapacity = notify ? notify->atom.size : 0;
    LV2_Atom_Forge_Frame notifyFrame;
    if (notify) {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify), notifyCapacity);
        lv2_atom_forge_sequence_head(&forge, &notifyFrame, 0);
    }

    const bool songWanted = songPort && *songPort >= 0.5f;
    if (songWanted != songMode) {
        songMode = songWanted;
        requestLoad(nullptr, keepPath);
    }
    eventCount = 0;
    queueControllerPorts();
    readControl(frames);
    if (songMode)
        renderSong(frames);
    else
        renderEngine(0, frames);
    if (rolling)
        hostFrame += frames;

    if (notify) {
        if (pathChanged)
            announcePath();
        lv2_atom_forge_pop(&forge, &notifyFrame);
    }
}

void Instrument::queueControllerPorts()
{
    for (int i = 0; i < controllerPortCount; i++) {
        if (!controllerValues[i])
            continue;
        // -1 (or below) leaves the controller where the track's own music puts it.
        const float value = *controllerValues[i];
        if (!(value >= 0.0f))
            continue;
        const int wanted = std::min(127, static_cast<int>(value + 0.5f));
        if (wanted == sentValues[i] || eventCount == maxBlockEvents)
            continue;
        sentValues[i] = wanted;
        events[eventCount++] = {controllerCommand, static_cast<uint8_t>(controllerPorts[i].channel),
                                static_cast<uint8_t>(controllerPorts[i].controller), static_cast<uint8_t>(wanted), 0};
    }
}

void Instrument::readControl(uint32_t frames)
{
    if (!control)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (control, event) {
        const int64_t offset = std::min<int64_t>(std::max<int64_t>(event->time.frames, 0), frames);
        if (event->body.type == uris.midiEvent) {
            OrvexTool::EventRecord mapped;
            const uint8_t* message = reinterpret_cast<const uint8_t*>(event + 1);
            if (eventCount < maxBlockEvents && event->body.size == 3 &&
                OrvexTool::engineEvent(message[0], message[1] & 0x7F, message[2] & 0x7F, mapped))
                events[eventCount++] = {mapped.command, mapped.channel, mapped.key, mapped.value,
                                        static_cast<uint32_t>(offset)};
        } else if (event->body.type == uris.atomObject) {
            readObject(reinterpret_cast<const LV2_Atom_Object*>(&event->body), offset);
        }
    }
}

void Instrument::readObject(const LV2_Atom_Object* object, int64_t offset)
{
    if (object->body.otype == uris.patchSet) {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, uris.patchProperty, &property, uris.patchValue, &value, 0);
        if (property && property->type == uris.atomUrid &&
            reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris.sounds && value &&
            value->type == uris.atomPath && value->size < maxPathBytes) {
            const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
            requestLoad(text, static_cast<uint32_t>(strnlen(text, value->size)));
        }
    } else if (object->body.otype == uris.patchGet) {
        pathChanged = true;
    } else if (object->body.otype == uris.timePosition) {
        transportKnown = true;
        const LV2_Atom* frame = nullptr;
        const LV2_Atom* speed = nullptr;
        lv2_atom_object_get(object, uris.timeFrame, &frame, uris.timeSpeed, &speed, 0);
        if (speed && speed->type == uris.atomFloat)
            rolling = reinterpret_cast<const LV2_Atom_Float*>(speed)->body != 0.0f;
        if (frame && frame->type == uris.atomLong) {
            // Positions take effect at the block's start.
            const int64_t at = reinterpret_cast<const LV2_Atom_Long*>(frame)->body - offset;
            if (at != hostFrame) {
                hostFrame = at;
                // A jump: whatever a seek was making for the old position is of no use.
                seek++;
                seekPending = false;
                discard(caughtUp);
                caughtUp = nullptr;
            }
        }
    }
}

void Instrument::renderSong(uint32_t frames)
{
    const int64_t start = hostFrame;
    if (rolling && playing->frame == start) {
        renderEngine(0, frames);
        playing->frame += frames;
        return;
    }
    silence(0, frames);
    if (!rolling)
        return;
    if (caughtUp) {
        const int64_t at = caughtUp->frame;
        if (at >= start && at < start + frames) {
            discard(playing);
            playing = caughtUp;
            caughtUp = nullptr;
            sentValues.assign(sentValues.size(), -1); // same size: no allocation
            renderEngine(static_cast<uint32_t>(at - start), static_cast<uint32_t>(start + frames - at));
            playing->frame = start + frames;
        } else if (at < start) {
            Sounds* behind = caughtUp;
            caughtUp = nullptr;
            requestSeek(advanceRequest, behind, start + 2 * (start - at) + seekLead);
        }
    } else if (!seekPending) {
        requestSeek(seekRequest, nullptr, start + seekLead);
    }
}

void Instrument::renderEngine(uint32_t offset, uint32_t frames)
{
    int next = 0;
    for (uint32_t done = 0; done < frames;) {
        const int count = static_cast<int>(std::min<uint32_t>(engineBlockFrames, frames - done));
        const uint32_t end = offset + done + count;
        // Events before `offset` (a song engine that starts inside the block) land at its start.
        for (; next < eventCount && (events[next].frame < end || done + count == frames); next++) {
            const LiveEvent& e = events[next];
            const int frame = e.frame > offset + done ? static_cast<int>(e.frame - offset - done) : 0;
            playing->engine->queueLiveEvent(e.command, e.channel, e.key, e.value, frame);
        }
        playing->engine->render(interleaved, count);
        for (int j = 0; j < count; j++) {
            outLeft[offset + done + j] = interleaved[2 * j];
            outRight[offset + done + j] = interleaved[2 * j + 1];
        }
        done += count;
    }
}

void Instrument::silence(uint32_t offset, uint32_t frames)
{
    std::memset(outLeft + offset, 0, sizeof(float) * frames);
    std::memset(outRight + offset, 0, sizeof(float) * frames);
}

void Instrument::requestLoad(const char* newPath, uint32_t pathLength)
{
    Message message{loadRequest, generation + 1, seek, songMode, nullptr, 0, pathLength};
    const uint32_t pathBytes = pathLength == keepPath ? 0 : pathLength;
    std::memcpy(request.data(), &message, sizeof message);
    if (pathBytes)
        std::memcpy(request.data() + sizeof message, newPath, pathBytes);
    // Only a load on its way outdates the one before.
    if (schedule->schedule_work(schedule->handle, sizeof message + pathBytes, request.data()) == LV2_WORKER_SUCCESS)
        generation++;
}

void Instrument::requestSeek(int kind, Sounds* sounds, int64_t frame)
{
    Message message{static_cast<uint32_t>(kind), generation, seek, true, sounds, frame, 0};
    if (schedule->schedule_work(schedule->handle, sizeof message, &message) == LV2_WORKER_SUCCESS)
        seekPending = true;
    else
        caughtUp = sounds; // asked again at the next block
}

void Instrument::discard(Sounds* sounds)
{
    if (!sounds)
        return;
    // The sounds stay the instance's (cleanup frees what the worker has not), so a request
    // that a host drops as it shuts down leaks nothing. The worker empties the slots between
    // blocks; were all of them taken, these sounds would stay until the instance goes.
    for (Sounds*& slot : retired) {
        Sounds* empty = nullptr;
        if (__atomic_compare_exchange_n(&slot, &empty, sounds, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
            Message message{collectRequest, 0, 0, 0, nullptr, 0, 0};
            schedule->schedule_work(schedule->handle, sizeof message, &message);
            return;
        }
    }
}

void Instrument::announcePath()
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&forge, 0);
    if (!lv2_atom_forge_object(&forge, &frame, 0, uris.patchSet))
        return;
    lv2_atom_forge_key(&forge, uris.patchProperty);
    lv2_atom_forge_urid(&forge, uris.sounds);
    lv2_atom_forge_key(&forge, uris.patchValue);
    lv2_atom_forge_path(&forge, path, static_cast<uint32_t>(strnlen(path, maxPathBytes)));
    lv2_atom_forge_pop(&forge, &frame);
    pathChanged = false;
}

LV2_Worker_Status Instrument::workResponse(uint32_t size, const void* data)
{
    if (size < sizeof(Message))
        return LV2_WORKER_ERR_UNKNOWN;
    Message message;
    std::memcpy(&message, data, sizeof message);
    if (message.kind == loadedResponse && message.generation == generation) {
        discard(playing);
        discard(caughtUp);
        caughtUp = nullptr;
        seekPending = false;
        playing = message.sounds;
        if (!transportKnown)
            hostFrame = 0; // without a transport, a song starts when its sounds arrive
        sentValues.assign(sentValues.size(), -1);
        const uint32_t length = std::min<uint32_t>(message.pathLength, maxPathBytes - 1);
        std::memcpy(path, static_cast<const char*>(data) + sizeof message, length);
        path[length] = 0;
        pathChanged = true;
    } else if (message.kind == readyResponse && message.generation == generation && message.seek == seek) {
        discard(caughtUp);
        caughtUp = message.sounds;
        seekPending = false;
    } else {
        discard(message.sounds);
    }
    return LV2_WORKER_SUCCESS;
}

// ---- The worker ------------------------------------------------------------------------

LV2_Worker_Status Instrument::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                   uint32_t size, const void* data)
{
    if (size < sizeof(Message))
        return LV2_WORKER_ERR_UNKNOWN;
    Message message;
    std::memcpy(&message, data, sizeof message);
    try {
        switch (message.kind) {
        case loadRequest: {
            SoundSource next;
            if (message.pathLength == keepPath) {
                std::lock_guard<std::mutex> lock(sourceMutex);
                next = source;
            } else {
                const char* text = static_cast<const char*>(data) + sizeof message;
                std::vector<std::string> warnings;
                next = readSoundSource(std::string(text, std::min<uint32_t>(message.pathLength, size - sizeof message)),
                                       warnings);
                for (const std::string& warning : warnings)
                    lv2_log_warning(&logger, "orvex: %s\n", warning.c_str());
            }
            Sounds* sounds = makeSounds(next, message.songMode != 0).release();
            const std::string loadedPath = next.path;
            {
                std::lock_guard<std::mutex> lock(sourceMutex);
                source = std::move(next);
            }
            respondWith(respond, handle, loadedResponse, message.generation, sounds, loadedPath);
            break;
        }
        case seekRequest: {
            SoundSource song;
            {
                std::lock_guard<std::mutex> lock(sourceMutex);
                song = source;
            }
            std::unique_ptr<Sounds> sounds = makeSounds(song, true);
            advanceTo(*sounds, message.frame);
            message.kind = readyResponse;
            message.sounds = sounds.get();
            if (respond(handle, sizeof message, &message) == LV2_WORKER_SUCCESS)
                sounds.release();
            break;
        }
        case advanceRequest:
            advanceTo(*message.sounds, message.frame);
            message.kind = readyResponse;
            if (respond(handle, sizeof message, &message) != LV2_WORKER_SUCCESS)
                delete message.sounds;
            break;
        case collectRequest:
            for (Sounds*& slot : retired)
                delete __atomic_exchange_n(&slot, nullptr, __ATOMIC_ACQUIRE);
            break;
        default:
            return LV2_WORKER_ERR_UNKNOWN;
        }
    } catch (const std::exception& fault) {
        // The sounds playing stay.
        logError(fault.what());
    }
    return LV2_WORKER_SUCCESS;
}

void Instrument::respondWith(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, int kind,
                             uint32_t generation, Sounds* sounds, const std::string& loadedPath)
{
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(loadedPath.size(), maxPathBytes - 1));
    Message message{static_cast<uint32_t>(kind), generation, 0, 0, sounds, 0, length};
    std::vector<unsigned char> bytes(sizeof message + length);
    std::memcpy(bytes.data(), &message, sizeof message);
    std::memcpy(bytes.data() + sizeof message, loadedPath.data(), length);
    if (respond(handle, static_cast<uint32_t>(bytes.size()), bytes.data()) != LV2_WORKER_SUCCESS)
        delete sounds;
}

void Instrument::logError(const char* what) { lv2_log_error(&logger, "orvex: %s\n", what); }

// ---- State -----------------------------------------------------------------------------

LV2_State_Status Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                  const LV2_Feature* const* features)
{
    std::string saved;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        saved = source.path;
    }
    if (saved.empty())
        return LV2_STATE_SUCCESS; // the embedded track: nothing to keep
    auto* mapPath = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
    auto* freePath = static_cast<LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
    char* abstract = mapPath ? mapPath->abstract_path(mapPath->handle, saved.c_str()) : nullptr;
    const char* value = abstract ? abstract : saved.c_str();
    const LV2_State_Status status = store(handle, uris.sounds, value, std::strlen(value) + 1, uris.atomPath,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (abstract) {
        if (freePath)
            freePath->free_path(freePath->handle, abstract);
        else
            std::free(abstract);
    }
    return status;
}

LV2_State_Status Instrument::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                     const LV2_Feature* const* features)
{
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* value = retrieve(handle, uris.sounds, &size, &type, &flags);
    std::string restored;
    if (value && type == uris.atomPath) {
        restored.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
        auto* mapPath = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
        auto* freePath = static_cast<LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
        if (char* absolute = mapPath ? mapPath->absolute_path(mapPath->handle, restored.c_str()) : nullptr) {
            restored = absolute;
            if (freePath)
                freePath->free_path(freePath->handle, absolute);
            else
                std::free(absolute);
        }
    }
    // A restore never runs beside run(): the sounds are swapped here.
    try {
        std::vector<std::string> warnings;
        SoundSource next = readSoundSource(restored, warnings);
        for (const std::string& warning : warnings)
            lv2_log_warning(&logger, "orvex: %s\n", warning.c_str());
        std::unique_ptr<Sounds> sounds = makeSounds(next, songMode);
        delete playing;
        delete caughtUp;
        caughtUp = nullptr;
        playing = sounds.release();
        generation++; // a load still in the worker is outdated
        seekPending = false;
        sentValues.assign(sentValues.size(), -1);
        std::snprintf(path, sizeof path, "%s", next.path.c_str());
        pathChanged = true;
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = std::move(next);
    } catch (const std::exception& fault) {
        logError(fault.what());
        return LV2_STATE_ERR_UNKNOWN;
    }
    return LV2_STATE_SUCCESS;
}

} // namespace OrvexPlugin
