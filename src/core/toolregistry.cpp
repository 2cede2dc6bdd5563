#include "toolregistry.h"

#include "logging.h"

#include <algorithm>
#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace ToolRegistry {

// Every audio and video type the file inspector names as such, all read by ffmpeg: a dropped file
// whose badge says "Audio" or "Vidéo" gets the tools of its kind.
const QStringList &aud() {
    static const QStringList list{u"mp3"_s, u"wav"_s, u"m4a"_s,  u"aac"_s,  u"aiff"_s, u"aif"_s, u"aifc"_s, u"flac"_s,
                                  u"ogg"_s, u"oga"_s, u"opus"_s, u"weba"_s, u"wma"_s,  u"mka"_s, u"caf"_s};
    return list;
}

const QStringList &vid() {
    static const QStringList list{u"mov"_s, u"mp4"_s, u"m4v"_s,  u"mkv"_s, u"avi"_s, u"webm"_s,
                                  u"mxf"_s, u"mpg"_s, u"mpeg"_s, u"m2v"_s, u"mts"_s, u"m2ts"_s,
                                  u"wmv"_s, u"flv"_s, u"3gp"_s,  u"3g2"_s, u"ogv"_s};
    return list;
}

const QStringList &img() {
    static const QStringList list{u"png"_s, u"jpg"_s,  u"jpeg"_s, u"webp"_s, u"avif"_s, u"tiff"_s,
                                  u"tif"_s, u"heic"_s, u"heif"_s, u"bmp"_s,  u"gif"_s};
    return list;
}

namespace {

std::atomic<DescriptorSource> g_source{nullptr};

} // namespace

void setSource(DescriptorSource source) {
    g_source.store(source);
}

const QList<ToolDescriptor> &descriptors() {
    if (const DescriptorSource source = g_source.load())
        return source();
    qCWarning(lcTools, "No tool declarations: the program set no source");
    static const QList<ToolDescriptor> none;
    return none;
}

const QList<ToolDefinition> &all() {
    // Nothing is kept before a source is set: a catalog read too early stays empty, not forever.
    if (!g_source.load()) {
        qCWarning(lcTools, "No tool catalog: the program set no source");
        static const QList<ToolDefinition> none;
        return none;
    }
    static const QList<ToolDefinition> catalog = [] {
        QList<ToolDefinition> list;
        for (const ToolDescriptor &d : descriptors())
            list << d.definition();
        std::stable_sort(list.begin(), list.end(), [](const ToolDefinition &a, const ToolDefinition &b) {
            return int(a.category) < int(b.category);
        });
        return list;
    }();
    return catalog;
}

const QHash<QString, ToolDefinition> &byID() {
    static const QHash<QString, ToolDefinition> index = [] {
        QHash<QString, ToolDefinition> h;
        for (const auto &t : all())
            h.insert(t.id, t);
        return h;
    }();
    return index;
}

std::optional<ToolDefinition> tool(const QString &id) {
    const auto it = byID().constFind(id);
    if (it == byID().constEnd())
        return std::nullopt;
    return *it;
}

const QList<ToolDefinition> &tools(ToolCategory category) {
    static const QList<QList<ToolDefinition>> lists = [] {
        QList<QList<ToolDefinition>> l;
        for (auto c : ToolCategories::allCases()) {
            QList<ToolDefinition> inCategory;
            for (const auto &t : all())
                if (t.category == c)
                    inCategory << t;
            l << inCategory;
        }
        return l;
    }();
    return lists[static_cast<qsizetype>(category)];
}

} // namespace ToolRegistry
