/*
 * Runs an LV2 instrument without a real host. LilvHost finds the plugin and numbers the URIDs that
 * both sides share; HostedInstrument owns one instance with the memory its ports are connected to.
 * Inputs are forged into an open atom sequence, which run() closes, hands to the plugin and
 * replaces with an empty one. Work the plugin schedules is queued, then worked and answered within
 * the same run() call, after the block itself. Control values live in one array that setControl(),
 * state saving and state restoring all use.
 */
#include "lilvhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lv2/atom/util.h"
#include "lv2/midi/midi.h"
#include "lv2/patch/patch.h"
#include "lv2/time/time.h"

namespace {

constexpr size_t atomBufferBytes = 1 << 16;
constexpr size_t maxJobs = 64;
// Sizes the two audio buffers, so run() must not be asked for more frames than this.
constexpr uint32_t maxBlock = 8192;
const char* const pluginUri = "urn:orvex:lv2";

} // namespace

LilvHost::LilvHost() : world(lilv_world_new())
{
    // Lambdas without captures convert to the C function pointers LV2 expects, so the host travels
    // in the handle. That ties both features to this object's address.
    mapFeature = {this, [](LV2_URID_Map_Handle self, const char* uri) { return static_cast<LilvHost*>(self)->map(uri); }};
    unmapFeature = {this, [](LV2_URID_Unmap_Handle self, LV2_URID urid) {
                        return static_cast<LilvHost*>(self)->unmap(urid);
                    }};
    const std::string bundle = std::string("file://") + ORVEX_LV2_BUNDLE + "/";
    LilvNode* bundleUri = lilv_new_uri(world, bundle.c_str());
    lilv_world_load_specifications(world);
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin)
        throw std::runtime_error("no plugin " + std::string(pluginUri) + " in " + bundle);
}

LilvHost::~LilvHost() { lilv_world_free(world); }

// Numbers URIs in the order they are first seen, starting at 1 because LV2 reserves 0 for no URID.
// The id is the list's size after the push, so the first URI gets 1 and sits at uris[0]; a
// repeated URI gets its earlier id.
LV2_URID LilvHost::map(const char* uri)
{
    auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    uris.push_back(uri);
    const LV2_URID id = static_cast<LV2_URID>(uris.size());
    ids[uri] = id;
    return id;
}

// Undoes map() by indexing with urid - 1; 0 and ids not yet given out yield null.
const char* LilvHost::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// Features and buffers are complete before the plugin is instantiated and its ports connected,
// since the plugin keeps pointers to them. Resizing any of these vectors later would leave the
// plugin with dangling addresses.
HostedInstrument::HostedInstrument(LilvHost& host) : host(host)
{
    scheduleFeature = {this, scheduleWork};
    logFeature = {this, printfLog, printLog};
    features[0] = {LV2_URID__map, &host.mapFeature};
    features[1] = {LV2_URID__unmap, &host.unmapFeature};
    features[2] = {LV2_WORKER__schedule, &scheduleFeature};
    features[3] = {LV2_LOG__log, &logFeature};
    for (int i = 0; i < 4; i++)
        featureList[i] = &features[i];
    // LV2 feature lists end with a null pointer.
    featureList[4] = nullptr;

    requests.resize(maxJobs);
    responses.resize(maxJobs);
    left.resize(maxBlock);
    right.resize(maxBlock);
    controlBuffer.resize(atomBufferBytes);
    notifyBuffer.resize(atomBufferBytes);
    lv2_atom_forge_init(&forge, &host.mapFeature);

    instance = lilv_plugin_instantiate(host.plugin, 44100.0, featureList);
    if (!instance)
        throw std::runtime_error("the plugin did not instantiate");
    worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

    const uint32_t portCount = lilv_plugin_get_num_ports(host.plugin);
    // One slot per port keeps port index and array index equal. Slots of ports that are not
    // control ports stay 0 and unconnected.
    controls.assign(portCount, 0.0f);
    std::vector<float> defaults(portCount);
    lilv_plugin_get_port_ranges_float(host.plugin, nullptr, nullptr, defaults.data());
    LilvNode* controlClass = lilv_new_uri(host.world, LV2_CORE__ControlPort);
    for (uint32_t i = 0; i < portCount; i++) {
        const LilvPort* port = lilv_plugin_get_port_by_index(host.plugin, i);
        if (lilv_port_is_a(host.plugin, port, controlClass)) {
            controls[i] = defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
    }
    lilv_node_free(controlClass);
    lilv_instance_connect_port(instance, 0, controlBuffer.data());
    lilv_instance_connect_port(instance, 1, notifyBuffer.data());
    lilv_instance_connect_port(instance, 2, left.data());
    lilv_instance_connect_port(instance, 3, right.data());
    lilv_instance_activate(instance);
    beginControl();
}

// An activated instance has to be deactivated before it is freed.
HostedInstrument::~HostedInstrument()
{
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Rewinds the forge to the start of the control buffer and opens an empty sequence. It stays open
// between blocks so that midi(), chooseSounds() and position() can append to it.
void HostedInstrument::beginControl()
{
    lv2_atom_forge_set_buffer(&forge, controlBuffer.data(), controlBuffer.size());
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
}

// Events land in call order, and a sequence must be ordered by time, so callers pass frames that
// do not decrease. The final write also pads the three bytes to the 8-byte atom boundary.
void HostedInstrument::midi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t message[3] = {status, data1, data2};
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_atom(&forge, 3, host.map(LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&forge, message, 3);
}

// Sends a patch Set message naming the sounds property, with the path as its value. It is stamped
// frame 0, so it belongs before any later event of the same block.
void HostedInstrument::chooseSounds(const std::string& path)
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &frame, 0, host.map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, host.map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, host.map("urn:orvex:lv2#sounds"));
    lv2_atom_forge_key(&forge, host.map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
    lv2_atom_forge_pop(&forge, &frame);
}

// Also stamped frame 0: a transport position in frames with its speed, where 1 is normal playing.
void HostedInstrument::position(int64_t at, float speed)
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &frame, 0, host.map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, host.map(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, at);
    lv2_atom_forge_key(&forge, host.map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, speed);
    lv2_atom_forge_pop(&forge, &frame);
}

// The port is connected to this array element, so the plugin sees the value at its next run
// without reconnecting.
void HostedInstrument::setControl(const char* symbol, float value)
{
    LilvNode* name = lilv_new_string(host.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(host.plugin, name);
    lilv_node_free(name);
    if (!port)
        throw std::runtime_error(std::string("no port ") + symbol);
    controls[lilv_port_get_index(host.plugin, port)] = value;
}

void HostedInstrument::run(uint32_t frames, std::vector<float>& out)
{
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    auto* notify = reinterpret_cast<LV2_Atom*>(notifyBuffer.data());
    // An output atom port tells the plugin its capacity in the size field, here 65536 - 8 = 65528
    // bytes. The plugin overwrites this header, so it is set again for each block.
    notify->size = static_cast<uint32_t>(notifyBuffer.size() - sizeof(LV2_Atom));
    notify->type = host.map(LV2_ATOM__Chunk);

    if (audioThread)
        audioThread(true);
    lilv_instance_run(instance, frames);
    if (audioThread)
        audioThread(false);

    // The worker, between this block and the next.
    for (size_t i = 0; i < requestCount; i++)
        worker->work(lilv_instance_get_handle(instance), respond, this, requests[i].size, requests[i].data);
    // Cleared before the answers are delivered, so a request scheduled from work_response stays
    // queued for the next run().
    requestCount = 0;
    if (audioThread)
        audioThread(true);
    for (size_t i = 0; i < responseCount; i++)
        worker->work_response(lilv_instance_get_handle(instance), responses[i].size, responses[i].data);
    if (audioThread)
        audioThread(false);
    responseCount = 0;

    // Reading the notifications and appending the output may allocate, so both come after the
    // audio thread's part has ended.
    readNotify();
    for (uint32_t j = 0; j < frames; j++) {
        out.push_back(left[j]);
        out.push_back(right[j]);
    }
    beginControl();
}

// Collects the path from each patch Set object and skips other events. A Set without a value
// leaves the pointer null, and one whose value is not a path is passed over.
void HostedInstrument::readNotify()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data());
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (event->body.type != host.map(LV2_ATOM__Object) || object->body.otype != host.map(LV2_PATCH__Set))
            continue;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, host.map(LV2_PATCH__value), &value, 0);
        if (value && value->type == host.map(LV2_ATOM__Path))
            notified.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
    }
}

// Called by the plugin to queue work. The data is copied because it need not outlive the call; a
// full queue or a request over 8192 bytes is refused without changing the queue.
LV2_Worker_Status HostedInstrument::scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    auto* self = static_cast<HostedInstrument*>(handle);
    if (self->requestCount == maxJobs || size > sizeof(Job::data))
        return LV2_WORKER_ERR_NO_SPACE;
    Job& job = self->requests[self->requestCount++];
    job.size = size;
    std::memcpy(job.data, data, size);
    return LV2_WORKER_SUCCESS;
}

// Called from within work() to queue an answer, under the same limits. run() delivers the answers
// once every queued request has been worked.
LV2_Worker_Status HostedInstrument::respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    auto* self = static_cast<HostedInstrument*>(handle);
    if (self->responseCount == maxJobs || size > sizeof(Job::data))
        return LV2_WORKER_ERR_NO_SPACE;
    Job& job = self->responses[self->responseCount++];
    job.size = size;
    std::memcpy(job.data, data, size);
    return LV2_WORKER_SUCCESS;
}

// Keeps at most 2047 characters of a message but returns the full formatted length, as vsnprintf
// does.
int HostedInstrument::printLog(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args)
{
    char text[2048];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    static_cast<HostedInstrument*>(handle)->log.emplace_back(text);
    return length;
}

int HostedInstrument::printfLog(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = printLog(handle, type, format, args);
    va_end(args);
    return length;
}

// Gives lilv the current value of a port while state is saved. The pointer leads into the controls
// array, and an unknown symbol gives null.
const void* HostedInstrument::portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto* instrument = static_cast<HostedInstrument*>(self);
    LilvNode* name = lilv_new_string(instrument->host.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(instrument->host.plugin, name);
    lilv_node_free(name);
    if (!port)
        return nullptr;
    *size = sizeof(float);
    *type = instrument->host.map(LV2_ATOM__Float);
    return &instrument->controls[lilv_port_get_index(instrument->host.plugin, port)];
}

// Applies a restored value only when both its size and its type say float; others are ignored.
void HostedInstrument::setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto* instrument = static_cast<HostedInstrument*>(self);
    if (size == sizeof(float) && type == instrument->host.map(LV2_ATOM__Float))
        instrument->setControl(symbol, *static_cast<const float*>(value));
}

// The caller owns the returned state. Port values come from portValue(), the rest from the
// plugin's own state interface.
LilvState* HostedInstrument::saveState()
{
    return lilv_state_new_from_instance(host.plugin, instance, &host.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                        portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList);
}

// Restored port values land in the controls array and reach the plugin at the next run(). The
// features include the scheduler, so work scheduled during the restore also waits for that run().
void HostedInstrument::restoreState(const LilvState* state)
{
    lilv_state_restore(state, instance, setPortValue, this, 0, featureList);
}
