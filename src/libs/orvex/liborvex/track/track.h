#pragma once
// The track loader: turns a track block into engine state in one pass. It gives each
// instrument channel named in the header its patch and routing and disables the others,
// builds the 22 chains (creating the effect nodes), connects the nodes' inputs, hands each
// instrument channel its own event list and has the engine rebuild its controller table.
#include <stddef.h>

#include "liborvex/track/eventlist.h"
#include "liborvex/playback/synth.h"

ORVEX_BEGIN

class TrackReader;
struct NodeDescription;

class Track {
public:
    // Loads the `length` bytes at `data` into `synth`. The block carries no length of its
    // own: for the embedded copy it is the u32 that follows it, for a file its size. Every
    // read is checked against it. A block that is refused leaves nothing allocated behind.
    Track(const void* data, size_t length, Synth& synth);
    // Takes the loaded chains out of the engine (it renders silence from then on), then
    // frees the effect nodes the track created. Call it only once rendering has stopped.
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    Event* events; // the global list, every event of the block in file order
    int eventCount;
    Synth& synth;

private:
    explicit Track(Synth& synth); // loads nothing
    // Keeps a node just made, before anything can fail, so the destructor frees it.
    template <typename Node>
    Node* adopt(Node* node);
    void loadPatch(TrackReader& reader, Channel& channel);
    void loadChain(TrackReader& reader, int k);
    EffectBase* readNode(TrackReader& reader, int k, int n);
    // Reads a parameter block into `node` (node n of chain k) through its description.
    void readParameters(TrackReader& reader, EffectBase& node, const NodeDescription& record, int k, int n);
    void loadEvents(TrackReader& reader);

    // Every effect node the track created, whatever chain holds it.
    FixedSizeList<EffectBase*> effects;
};

ORVEX_END
