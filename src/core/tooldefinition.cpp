/*
 * Hashes a tool definition from every field its defaulted equality compares, so equal definitions
 * always hash alike.
 */
#include "tooldefinition.h"

size_t qHash(const ToolDefinition &t, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, t.id);
    seed = combine(seed, t.name);
    seed = combine(seed, rawValue(t.category));
    seed = combine(seed, t.summary);
    seed = combine(seed, t.systemImage);
    // Each list's size is hashed after its items, so {"mp3","wav"} followed by {} hashes
    // differently from {"mp3"} followed by {"wav"}.
    for (const auto &e : t.acceptedExtensions)
        seed = combine(seed, e);
    seed = combine(seed, t.acceptedExtensions.size());
    for (const auto &e : t.outputExtensions)
        seed = combine(seed, e);
    seed = combine(seed, t.outputExtensions.size());
    seed = combine(seed, rawValue(t.execution));
    seed = combine(seed, rawValue(t.status));
    seed = combine(seed, t.isNew);
    seed = combine(seed, rawValue(t.source));
    return seed;
}
