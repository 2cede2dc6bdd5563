// The tools module's one exported function (see toolsmodule.h).
#include "toolsmodule.h"

#include "cli/clipboardkeeper.h"
#include "cli/selftest.h"
#include "tools/microphonedictation.h"
#include "tools/toolfamilies.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Created on the heap and handed over by pointer; its lifetime is left to the caller.
QCoreApplication *guiApplication(int &argc, char **argv) {
    return new QGuiApplication(argc, argv);
}

int selfTest() {
    return SelfTest::run();
}

void keepClipboard() {
    // Only on X11 (xcb) is clipboard text lost when the owning process exits, so only there, and
    // only while this process owns the clipboard, is its text handed to the keeper.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->ownsClipboard() ? clipboard->mimeData() : nullptr;
    if (data && data->hasText())
        ClipboardKeeper::handOver(data->text().toUtf8());
}

// Aggregate initialisation: the order must match Entry's fields, from descriptors through to
// dictate.
const ToolsModule::Entry kEntry{ToolFamilies::descriptors, guiApplication, selfTest,
                                SelfTest::runStandalone,   keepClipboard,  MicrophoneDictation::run};

} // namespace

// C linkage keeps the symbol unmangled, so the loader can resolve it by kEntryName.
extern "C" __attribute__((visibility("default"))) const ToolsModule::Entry *tobrix_tools_module() {
    return &kEntry;
}
