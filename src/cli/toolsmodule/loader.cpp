// The command line's side of the tools module (see toolsmodule.h): the catalogue it reads at
// start-up, the families it links directly, and the module it opens when a command needs more.
// Linked into the `tobrix` executable only, which hands ToolsModule::descriptors() to the runner.
// The program links neither tobrix_families nor tobrix_selftest, so these are its only definitions
// of MicrophoneDictation::run and SelfTest's entry points; the window and the tests link the full
// ones (microphonedictation.cpp, selftest.cpp) instead.
#include "toolsmodule.h"

#include "cli/selftest.h"
#include "core/dynamiclibrary.h"
#include "tools/audiorecipes.h"
#include "tools/devtools.h"
#include "tools/filetools.h"
#include "tools/microphonedictation.h"
#include "tools/toolcatalogue.h"
#include "tools/toolrunner.h"
#include "tools/videotools.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <cstddef>

namespace ToolCatalogue {
// Written at build time by tobrix-catalogue.
extern const unsigned char kBuiltIn[];
extern const std::size_t kBuiltInSize;
} // namespace ToolCatalogue

namespace ToolsModule {

namespace {

QStringList moduleCandidates() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    const QString name = QString::fromLatin1(kModuleName);
    return {dir + u'/' + name, dir + QStringLiteral("/../" TOBRIX_MODULE_LIBDIR "/") + name,
            QStringLiteral(TOBRIX_MODULE_BUILD_DIR "/") + name};
}

QString missingText() {
    return QStringLiteral("Outil indisponible : le module %1 est introuvable.").arg(QString::fromLatin1(kModuleName));
}

// A catalogue operation: the module's own, looked up when the tool first runs.
ToolOperation fromModule(const QString &id) {
    return [id](const ToolJob &job) {
        for (const ToolDescriptor &d : require().descriptors())
            if (d.id == id && d.run)
                return d.run(job);
        throw ToolError::notImplemented(job.tool.name);
    };
}

} // namespace

const Entry *entry() {
    static const Entry *const loaded = []() -> const Entry * {
        for (const QString &path : moduleCandidates()) {
            if (!QFileInfo::exists(path))
                continue;
            void *module = DynamicLibrary::open(QFile::encodeName(path).constData());
            EntryFunction function = nullptr;
            if (DynamicLibrary::resolve(module, function, kEntryName))
                return function();
        }
        return nullptr;
    }();
    return loaded;
}

const Entry &require() {
    if (const Entry *e = entry())
        return *e;
    throw ToolError::failed(missingText());
}

} // namespace ToolsModule

// The families light enough for every start (Qt Core, xxHash; helpers run as child processes)
// run from here; the others' operations come from the module.
const QList<ToolDescriptor> &ToolsModule::descriptors() {
    static const QList<ToolDescriptor> all = [] {
        QHash<QString, ToolDescriptor> linked;
        for (auto family :
             {AudioRecipes::descriptors, VideoTools::descriptors, FileTools::descriptors, DevTools::descriptors})
            for (const ToolDescriptor &d : family())
                linked.insert(d.id, d);
        const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(ToolCatalogue::kBuiltIn),
                                                   qsizetype(ToolCatalogue::kBuiltInSize));
        QList<ToolDescriptor> list = ToolCatalogue::read(bytes, ToolsModule::fromModule);
        for (ToolDescriptor &d : list)
            d = linked.value(d.id, d);
        return list;
    }();
    return all;
}

ToolResult MicrophoneDictation::run(bool translate, const std::function<bool()> &stopRecording,
                                    const RunContext &context) {
    return ToolsModule::require().dictate(translate, stopRecording, context);
}

namespace {

int moduleMissing() {
    QTextStream(stderr) << ToolsModule::missingText() << '\n';
    return 1;
}

} // namespace

int SelfTest::run() {
    const ToolsModule::Entry *module = ToolsModule::entry();
    return module ? module->selfTest() : moduleMissing();
}

int SelfTest::runStandalone(int argc, char **argv) {
    const ToolsModule::Entry *module = ToolsModule::entry();
    return module ? module->selfTestStandalone(argc, argv) : moduleMissing();
}
