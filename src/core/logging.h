#pragma once

#include <QLoggingCategory>

// One logging category per area, quiet by default: only warnings and above are shown unless
// QT_LOGGING_RULES (or a logging configuration file) asks for more, e.g.
// QT_LOGGING_RULES="tobrix.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcTools)    // tobrix.tools: the runner and shared loops
Q_DECLARE_LOGGING_CATEGORY(lcImage)    // tobrix.image
Q_DECLARE_LOGGING_CATEGORY(lcFiles)    // tobrix.files: folder walks, duplicates, renames
Q_DECLARE_LOGGING_CATEGORY(lcArchive)  // tobrix.archive: ZIP creation and extraction
Q_DECLARE_LOGGING_CATEGORY(lcCli)      // tobrix.cli
Q_DECLARE_LOGGING_CATEGORY(lcStores)   // tobrix.stores: the stores' database
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)  // tobrix.desktop: the session bus services of the window
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)  // tobrix.network: transfers through libcurl
Q_DECLARE_LOGGING_CATEGORY(lcAi)       // tobrix.ai: the chat providers
Q_DECLARE_LOGGING_CATEGORY(lcFfmpeg)   // tobrix.ffmpeg: ffmpeg and ffprobe runs
Q_DECLARE_LOGGING_CATEGORY(lcKeychain) // tobrix.keychain: the desktop's secret store
Q_DECLARE_LOGGING_CATEGORY(lcSync)     // tobrix.sync: the maker's documents (extras, news)

namespace Logging {

// Every category above, in order (src/tobrix.categories describes the same list).
QList<const QLoggingCategory *> categories();

// For the command line: only our French messages reach standard error. Library chatter that
// says nothing to the user (libpng's colour-profile warnings relayed by Qt's image readers,
// QStandardPaths' complaints about the runtime folder) is dropped; everything else goes to the
// handler that was in place. QT_LOGGING_RULES still turns the image reader's messages back on.
void quietLibraries();

// True for a message quietLibraries() drops (exposed for its test).
bool isLibraryNoise(QtMsgType type, const char *category, const QString &message);

} // namespace Logging
