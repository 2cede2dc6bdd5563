// The tools module's one exported function (see toolsmodule.h).
#include "toolsmodule.h"

#include "cli/selftest.h"
#include "tools/toolrunner.h"

#include <QGuiApplication>

namespace {

QCoreApplication *guiApplication(int &argc, char **argv) {
    return new QGuiApplication(argc, argv);
}

int selfTest() {
    return SelfTest::run();
}

const ToolsModule::Entry kEntry{ToolRunner::descriptors, guiApplication, selfTest, SelfTest::runStandalone};

} // namespace

extern "C" __attribute__((visibility("default"))) const ToolsModule::Entry *tobrix_tools_module() {
    return &kEntry;
}
