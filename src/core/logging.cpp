#include "logging.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcTools, "tobrix.tools", QtWarningMsg)
Q_LOGGING_CATEGORY(lcImage, "tobrix.image", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFiles, "tobrix.files", QtWarningMsg)
Q_LOGGING_CATEGORY(lcArchive, "tobrix.archive", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCli, "tobrix.cli", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStores, "tobrix.stores", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktop, "tobrix.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNetwork, "tobrix.network", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAi, "tobrix.ai", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFfmpeg, "tobrix.ffmpeg", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeychain, "tobrix.keychain", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSync, "tobrix.sync", QtWarningMsg)

QList<const QLoggingCategory *> Logging::categories() {
    return {&lcTools(),   &lcImage(),   &lcFiles(), &lcArchive(), &lcCli(),      &lcStores(),
            &lcDesktop(), &lcNetwork(), &lcAi(),    &lcFfmpeg(),  &lcKeychain(), &lcSync()};
}

namespace Logging {

namespace {

QtMessageHandler g_previous = nullptr;

void filteringHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (isLibraryNoise(type, context.category, message))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

bool isLibraryNoise(QtMsgType type, const char *category, const QString &message) {
    // QStandardPaths reports a missing or badly set up XDG_RUNTIME_DIR with plain warnings of the
    // default category, at the first lookup of any standard folder; it falls back on its own.
    const bool defaultCategory = !category || std::strcmp(category, "default") == 0;
    return type == QtWarningMsg && defaultCategory && message.startsWith(QLatin1String("QStandardPaths: ")) &&
           (message.contains(QLatin1String("XDG_RUNTIME_DIR")) || message.contains(QLatin1String("runtime directory")));
}

void quietLibraries() {
    // libpng's warnings ("iCCP: known incorrect sRGB profile"…) arrive as informational messages
    // of the image reader's category, and Qt's colour-profile parser warns in its own: a rule
    // rather than the handler, so that QT_LOGGING_RULES can still bring them back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.info=false\n"
                                                    "qt.gui.icc.warning=false"));
    g_previous = qInstallMessageHandler(filteringHandler);
}

} // namespace Logging
