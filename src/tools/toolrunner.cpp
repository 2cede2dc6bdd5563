#include "toolrunner.h"

#include "core/changejournal.h"
#include "core/toolregistry.h"

#include <QHash>

namespace ToolRunner {

namespace {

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
    ToolRegistry::setSource(source);
}

const QList<ToolDescriptor> &descriptors() {
    return ToolRegistry::descriptors();
}

const ToolDescriptor *descriptor(const QString &id) {
    return index().value(id);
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
    // What the run created is fingerprinted in its journal once it ends, however it ends.
    struct JournalEnd {
        const RunContext &context;
        ~JournalEnd() {
            if (ChangeJournal *journal = context.journal())
                journal->finish();
        }
    } journalEnd{context};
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
