#include "toolrunner.h"

#include "core/logging.h"

#include <QHash>

#include <atomic>

namespace ToolRunner {

namespace {

std::atomic<DescriptorSource> g_source{nullptr};

const QHash<QString, const ToolDescriptor *> &index() {
    static const QHash<QString, const ToolDescriptor *> map = [] {
        QHash<QString, const ToolDescriptor *> h;
        for (const ToolDescriptor &d : descriptors())
            h.insert(d.id, &d);
        return h;
    }();
    return map;
}

} // namespace

void setDescriptorSource(DescriptorSource source) {
    g_source.store(source);
}

const QList<ToolDescriptor> &descriptors() {
    if (const DescriptorSource source = g_source.load())
        return source();
    qCWarning(lcTools, "No tool descriptors: the program set no source");
    static const QList<ToolDescriptor> none;
    return none;
}

const ToolDescriptor *descriptor(const QString &id) {
    return index().value(id);
}

const QStringList &notBuilt() {
    static const QStringList ids;
    return ids;
}

ToolResult run(const ToolDefinition &tool, const QList<DroppedFile> &files, ToolOptions options,
               const RunContext &context) {
    const ToolDescriptor *d = descriptor(tool.id);
    if (!d || !d->run)
        throw ToolError::notImplemented(tool.name);
    context.checkCancelled();
    {
        QString problem;
        const auto checked = options.withSchema(d->schema(), &problem);
        if (!checked)
            throw ToolError::badInput(problem);
        options = *checked;
    }
    try {
        ToolResult result = d->run(ToolJob{tool, files, options, context});
        context.checkCancelled();
        return result;
    } catch (...) {
        // Whatever a cancelled run ended with (a check, a killed child process, a failed write),
        // the user asked it to stop: what it made goes, and the answer is the cancellation.
        if (!context.isCancelled())
            throw;
        context.removeAdopted();
        throw ToolError::cancelled();
    }
}

ToolOptions optionsFor(const QString &id) {
    const ToolDescriptor *d = descriptor(id);
    return d ? ToolOptions(d->schema()) : ToolOptions();
}

ToolResult transcriptResult(const QString &transcript) {
    return ToolResult::ofText(transcript, QStringLiteral("Transcription YouTube récupérée."), 300.0);
}

bool isWired(const QString &id) {
    const ToolDescriptor *d = descriptor(id);
    return d && d->run;
}

bool needsGui(const QString &id) {
    const ToolDescriptor *d = descriptor(id);
    return d && d->needsGui;
}

} // namespace ToolRunner
