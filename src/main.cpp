// `tobrix`: the command line, and the way into the window. Commands run here; no argument, or
// files, hand over to the window program, which alone links Qt Quick — a headless run starts
// without loading it.
#include "cli/cli.h"
#include "cli/selftest.h"
#include "core/allocator.h"
#include "core/logging.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace {

bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The hidden command that keeps serving a clipboard text after the command that set it has
// ended: on X11 a selection lives only as long as its owner, so without it what `tobrix run`
// put on the clipboard (and the text it replaced) would be gone at exit. It reads the text on
// standard input, takes the clipboard, says so on standard output, and ends when another
// program takes the clipboard.
constexpr auto kKeepClipboard = "--keep-clipboard";

int keepClipboard(int argc, char **argv) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(in.readAll());
    QGuiApplication app(argc, argv);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    if (!clipboard->ownsClipboard())
        return 1;
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    ::write(STDOUT_FILENO, "1\n", 2);
    ::close(STDOUT_FILENO);
    return app.exec();
}

// When this process owns the clipboard as it ends, a detached keeper takes the text over (in a
// session of its own, so closing the terminal does not end it). Returns once the keeper owns it,
// or after 3 s. A clipboard manager, where one runs, then takes the text from the keeper as usual.
void handOverClipboard() {
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!gui || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard())
        return;
    const QByteArray text = clipboard->text().toUtf8();
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    char *childArgs[] = {const_cast<char *>(self.constData()), const_cast<char *>(kKeepClipboard), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.constData(), &actions, &attributes, childArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned == 0) {
        // A keeper that stops reading cannot hold this process: SIGPIPE is ignored, writes fail.
        ::signal(SIGPIPE, SIG_IGN);
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = ::write(toChild[1], text.constData() + done, size_t(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
    }
    ::close(toChild[1]);
    if (spawned == 0) {
        pollfd ready{fromChild[0], POLLIN, 0};
        char answer[2];
        if (::poll(&ready, 1, 3000) > 0)
            (void)::read(fromChild[0], answer, sizeof answer);
    }
    ::close(fromChild[0]);
}

int runCommand(int argc, char **argv, const QStringList &args) {
    // Standard error carries our French messages, not the libraries' chatter.
    Logging::quietLibraries();
    qCDebug(lcCli) << "command" << args.value(0);
    std::unique_ptr<QCoreApplication> app;
    if (Cli::needsGui(args)) {
        // Headless runs still get fonts and the clipboard through an off-screen platform.
        if (!hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int status = Cli::run(args);
    handOverClipboard();
    return status;
}

// The window program: beside this executable (build tree), or in the libexec folder of the
// installation.
QByteArray windowProgram() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    for (const QString &candidate : QStringList{dir + QStringLiteral("/tobrix-window"),
                                                dir + QStringLiteral("/../" TOBRIX_LIBEXECDIR "/tobrix-window")})
        if (QFileInfo(candidate).isExecutable())
            return QFile::encodeName(QFileInfo(candidate).absoluteFilePath());
    return {};
}

} // namespace

int main(int argc, char **argv) {
    tuneAllocator();
    // The self test is decided before anything else is created, and never opens a window.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        Logging::quietLibraries();
        return SelfTest::runStandalone(argc, argv);
    }

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));
    if (args.value(0) == QLatin1String(kKeepClipboard))
        return keepClipboard(argc, argv);

    // Commands and options go to the command line; no argument, or files, open the window.
    if (Cli::isCommand(args) || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))))
        return runCommand(argc, argv, args);

    const QByteArray window = windowProgram();
    // argv[0] stays "tobrix": the window's class name, which the launcher entry matches.
    if (!window.isEmpty())
        ::execv(window.constData(), argv);
    QTextStream(stderr) << QStringLiteral("Impossible d'ouvrir la fenêtre : programme tobrix-window introuvable.\n");
    return 1;
}
