#pragma once

#include "core/tooldescriptor.h"

#include <QList>

#include <functional>

class QCoreApplication;

// The command line's heavier half. The families whose code links Qt GUI, Qt Multimedia,
// libarchive, ZXing, giflib or QtKeychain (images, PDF, AI, audio, web pages, QR codes, archives),
// the GUI application object and the self test live in a module of their own, tobrix_tools.so,
// opened the first time a command needs one of them: `list`, `help`, `history` and the developer,
// file and video tools start with Qt Core and little else. The catalogue of every tool
// (each one's option schema) is compiled into the command line, so options are checked and
// explained without the module. Built beside the executables; installed in the library folder.
// The window links every family directly and never opens the module.
namespace ToolsModule {

// What the module hands the command line: only these functions and the values they take cross
// over. Both share one copy of tobrix_base, tobrix_desktop and tobrix_toolkit; the families the
// module holds exist only in it.
struct Entry {
    // Every family's descriptors, operations included.
    const QList<ToolDescriptor> &(*descriptors)();
    // A GUI application object (fonts, clipboard, icon theme) for the commands that need one.
    QCoreApplication *(*guiApplication)(int &argc, char **argv);
    // SelfTest::run and SelfTest::runStandalone.
    int (*selfTest)();
    int (*selfTestStandalone)(int argc, char **argv);
    // Before the command exits: hands a text it left on the clipboard to a keeper (ClipboardKeeper).
    void (*keepClipboard)();
    // Dictation (speak-to-text, speak-fr-en): records the default microphone until
    // `stopRecording` says so, then transcribes, into English when `translate` is set.
    ToolResult (*dictate)(bool translate, const std::function<bool()> &stopRecording, const RunContext &context);
};

using EntryFunction = const Entry *(*)();
inline constexpr char kEntryName[] = "tobrix_tools_module";
inline constexpr char kModuleName[] = "tobrix_tools.so";

// Command line only: every tool's descriptor from the catalogue compiled in; the light families'
// operations linked, the others' opened from the module at their first run.
const QList<ToolDescriptor> &descriptors();

// Command line only: the module's entry, opened at the first call (beside the executable, in the
// installed library folder, then in the build tree); null when it cannot be found.
const Entry *entry();

// The same, or ToolError::failed naming the missing module.
const Entry &require();

} // namespace ToolsModule
